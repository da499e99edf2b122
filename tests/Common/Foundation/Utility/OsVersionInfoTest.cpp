/*
 * Checks the lookup of a key in release-file text, the platform facts built on it, and the reading
 * of the machine serial number. The lookup runs on strings in memory and the first platform test
 * on the host as it is. Tests that need other system files run a function through
 * PrivateNamespace::runFunction, which replaces or hides those files. Such a function prints what
 * it found, and the test compares the captured text with one expected line. A non-zero exit status
 * means the set-up failed, so it is checked along with the text.
 */
#include "Common/Foundation/Utility/OsVersionInfo.h"

#include <sys/mount.h>
#include <sys/utsname.h>

#include <cstdio>

#include "Common/Foundation/Utility/MachineIDInfo.h"
#include "PrivateFolder.h"
#include "PrivateNamespace.h"
#include "SysUtilsTestSupport.h"

namespace
{

// The order of the lines matters: PRETTY_NAME and VERSION_ID stand before the shorter keys they
// contain. The last line has no line feed, so HOME_URL also covers a quoted value that ends with
// the text.
const char kDebianRelease[] = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                              "NAME=\"Debian GNU/Linux\"\n"
                              "VERSION_ID=\"12\"\n"
                              "VERSION=\"12 (bookworm)\"\n"
                              "ID=debian\n"
                              "HOME_URL=\"https://www.debian.org/\"";

TEST(GetOSIDValue, MatchesKeysAtTheStartOfALineOnly)
{
    struct Case
    {
        const char* key;
        bool found;
        std::string value;
    };
    // VERSION is also the start of the VERSION_ID line, so a key matches just when the equals sign
    // follows it directly. D= occurs inside ID=debian but not at the start of a line, so D is not
    // found.
    const Case cases[] = {
        {"ID", true, "debian"},             // VERSION_ID comes first and must not match
        {"NAME", true, "Debian GNU/Linux"}, // PRETTY_NAME comes first and must not match
        {"PRETTY_NAME", true, "Debian GNU/Linux 12 (bookworm)"},
        {"VERSION", true, "12 (bookworm)"},
        {"HOME_URL", true, "https://www.debian.org/"},
        {"BUILD_ID", false, ""},
        {"D", false, ""},
    };
    for (const Case& c : cases)
    {
        // A non-empty start value shows that a failed lookup clears the output: BUILD_ID must turn
        // "stale" into an empty string.
        std::string value = "stale";
        EXPECT_EQ(getOSIDValue(kDebianRelease, c.key, value), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}

TEST(GetOSIDValue, ValueShapes)
{
    struct Case
    {
        std::string text;
        bool found;
        std::string value;
    };
    // An empty value and a missing one differ. "ID=" followed by a line feed, or by a pair of
    // quotes, is found with an empty value, while "ID=" at the very end of the text and a quote
    // that is never closed are not found.
    const Case cases[] = {
        {"ID=ubuntu", true, "ubuntu"},        // at the very end, no line feed
        {"ID=ubuntu\r\nX=1", true, "ubuntu"}, // stops at the first unprintable character
        {"ID=two words\n", true, "two words"},
        {"ID=\"open quote\n", false, ""},
        {"ID=", false, ""},
        {"ID=\n", true, ""},
        {"X=1\nID=\"\"\n", true, ""},
    };
    for (const Case& c : cases)
    {
        std::string value;
        EXPECT_EQ(getOSIDValue(c.text, "ID", value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    std::string value = "kept";
    // Empty text and an empty key both count as not found, the latter even though the text holds a
    // well-formed line.
    EXPECT_FALSE(getOSIDValue("", "ID", value));
    EXPECT_FALSE(getOSIDValue("ID=x", "", value));
}

TEST(OsVersion, ThisSystemIsLinux)
{
    const OsVersionInfo info = GetOsVersion();
    EXPECT_EQ(info.platformType, 6u);
    EXPECT_EQ(info.majorVersion, 0u);
    EXPECT_STREQ(info.platformTypeText, "Linux");
    EXPECT_NE(info.versionText[0], '\0');
    EXPECT_TRUE(IsOs_LINUX());
    EXPECT_FALSE(IsOs_UNKNOWN() || IsOs_WIN32() || IsOs_WINNT_2000() || IsOs_SOLARIS());

    // Four bytes leave room for three characters and the terminator, so "Linux" is cut to "Lin".
    char small[4];
    GetOs_PlatformTypeString(small, sizeof(small));
    EXPECT_STREQ(small, "Lin");
    char version[256];
    GetOs_PlatformVersionString(version, sizeof(version));
    EXPECT_STREQ(version, info.versionText);
}

// Runs body inside a private mount namespace with the release file replaced by
// release (or, for a null release, with neither "/etc/os-release" nor
// "/etc/issue"); body prints what it found.
std::string withReleaseFile(const char* release, const std::function<void()>& body)
{
    vqc_test::PrivateNamespace ns;
    // A null release still writes an empty file here, but that file is not mounted in that case.
    ns.writeFile("/opt/os-release", release != nullptr ? release : "");
    const vqc_test::RunResult result = ns.runFunction(
        [&]()
        {
            if (release == nullptr)
            {
                vqc_test::PrivateFolder::MakePrivate("/etc", {"os-release", "issue"});
            }
            else if (::mount("/opt/os-release", "/etc/os-release", nullptr, MS_BIND, nullptr) != 0)
            {
                // Status 2 makes the check below fail when the bind mount did, so text read from
                // the host's own release file cannot pass for a result.
                return 2;
            }
            body();
            // Printed text may still sit in the stdio buffer; without the flush it could be
            // missing from the captured output.
            std::fflush(stdout);
            return 0;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

TEST(OsVersion, DistributionFactsComeFromTheReleaseFile)
{
    const char ubuntu[] = "NAME=\"Ubuntu\"\nVERSION=\"18.04.6 LTS (Bionic Beaver)\"\nID=ubuntu\n"
                          "PRETTY_NAME=\"Ubuntu 18.04.6 LTS\"\nVERSION_ID=\"18.04\"\n";
    EXPECT_EQ(withReleaseFile(ubuntu,
                              []()
                              {
                                  // The version text joins NAME and VERSION and does not use
                                  // PRETTY_NAME. VERSION_ID 18.04 becomes 18.4 because its parts
                                  // are kept as numbers. The flags 110 mean Ubuntu, at least
                                  // 18.04, and not Red Hat.
                                  std::printf("%s|%s|%d%d%d|%s|%s\n", GetOsVersion().versionText,
                                              GetOsVersionID().ToString(0, ".").c_str(), IsOs_LINUX_Ubuntu(),
                                              IsOs_LINUX_Ubuntu_1804_OrGreater(), IsOs_LINUX_RedHat(),
                                              GetFriendlyOSInfo(true, Version("", ".")).c_str(),
                                              GetFriendlyOSInfo(false, Version("", ".")).c_str());
                              }),
              "Ubuntu 18.04.6 LTS (Bionic Beaver)|18.4|110|Ubuntu 18.4|Ubuntu\n");

    const char redHat[] = "NAME=\"Red Hat Enterprise Linux Server\"\nVERSION=\"7.9 (Maipo)\"\nVERSION_ID=\"7.9\"\n";
    EXPECT_EQ(withReleaseFile(redHat,
                              []()
                              {
                                  // The version passed in is the one shown: 8.2 appears although
                                  // the file says 7.9 and the first argument is false, which gave
                                  // a bare "Ubuntu" above when the version was empty.
                                  std::printf("%d%d%d|%s\n", IsOs_LINUX_RedHat(), IsOs_LINUX_RedHat_7_Only(),
                                              IsOs_LINUX_Ubuntu_1804_OrGreater(),
                                              GetFriendlyOSInfo(false, Version("8.2", ".")).c_str());
                              }),
              "110|RHEL 8.2\n");
}

TEST(OsVersion, WithoutAReleaseFileTheKernelDescribesTheSystem)
{
    // The empty braces zero a variable named kernel; no new type is defined here.
    struct utsname kernel
    {
    };
    ASSERT_EQ(uname(&kernel), 0);
    // The middle field is empty because there is no VERSION_ID to read, so two bars stand side by
    // side.
    const std::string expected = std::string(kernel.sysname) + " " + kernel.release + " " + kernel.version + " " +
                                 kernel.machine + "|" + "|Linux\n";
    EXPECT_EQ(withReleaseFile(nullptr,
                              []()
                              {
                                  std::printf("%s|%s|%s\n", GetOsVersion().versionText,
                                              GetOsVersionID().compare(Version("", ".")) == 0 ? "" : "version",
                                              GetFriendlyOSInfo(true, Version("", ".")).c_str());
                              }),
              expected);
}

TEST(MachineID, SerialLosesExactlyOneTrailingLineFeed)
{
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        []()
        {
            // Hiding the folder makes the first call run without a serial file, whatever the host
            // has.
            vqc_test::PrivateFolder::MakePrivate("/sys/devices/virtual", {"dmi"});
            std::string serial = "stale";
            const bool missing = MachineIDInfo::GetMachineID(serial);
            std::printf("%d[%s]", missing, serial.c_str());
            std::filesystem::create_directories("/sys/devices/virtual/dmi/id");
            for (const char* content : {"ABC123\n\n", "XYZ", ""})
            {
                // The stream is a temporary, destroyed at the end of the statement, so the content
                // is written and the file closed before it is read.
                std::ofstream("/sys/devices/virtual/dmi/id/product_serial", std::ios::trunc) << content;
                const bool found = MachineIDInfo::GetMachineID(serial);
                std::printf("%d[%s]", found, serial.c_str());
            }
            std::fflush(stdout);
            return 0;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // In order: no file gives 0 and clears "stale"; two line feeds lose one; "XYZ" stays as it is;
    // an empty file gives 0 and clears "XYZ".
    EXPECT_EQ(result.out, "0[]1[ABC123\n]1[XYZ]0[]");
}

} // namespace
