/*
 * Answers questions about the system and its distribution by rereading the release files when
 * asked, with no state kept between calls. getOSReleaseText picks the first of three files that
 * exists, and getOSIDValue takes one key from that text; the distribution and version queries rest
 * on one or both of them. The platform tests go through GetOsVersion, which sets the Linux type
 * and leaves the numeric version at 0, so tests for another platform type come out false.
 */
#include "Common/Foundation/Utility/OsVersionInfo.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Utility/SafeString.h"

namespace
{

bool readWhole(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
    {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool readFirstLine(const char* path, std::string& text)
{
    std::ifstream in(path);
    if (!in.is_open())
    {
        return false;
    }
    // An empty file gives true with an empty text, since getline then sets the eof and fail bits
    // but not bad.
    std::getline(in, text);
    return !in.bad();
}

// The word must be given in lower case, because the text is lowered before the search. It may
// occur anywhere, so a distribution that mentions "ubuntu" just in its ID_LIKE line matches too.
bool releaseTextContains(const char* word)
{
    std::string text;
    return getOSReleaseText(text) && CStringUtils::toLower(text).find(word) != std::string::npos;
}

// Stands for "no version"; GetFriendlyOSInfo recognises it with compare.
Version emptyVersion()
{
    return Version("", ".");
}

} // namespace

bool getOSReleaseText(std::string& text)
{
    text.clear();
    // Existence alone decides the choice: if this file exists but cannot be read, the result is
    // false and the later ones are not tried.
    if (fileExists("/etc/os-release"))
    {
        return readWhole("/etc/os-release", text);
    }
    if (fileExists("/proc/version"))
    {
        return readFirstLine("/proc/version", text);
    }
    if (fileExists("/etc/issue"))
    {
        return readFirstLine("/etc/issue", text);
    }
    return false;
}

bool getOSIDValue(const std::string& text, const std::string& key, std::string& value)
{
    // This return leaves value as it was; the failures further down leave it empty.
    if (text.empty() || key.empty())
    {
        return false;
    }
    value.clear();
    const std::string assignment = key + "=";
    size_t found = text.find(assignment);
    // Skips hits inside a longer key. In "PRETTY_NAME=x\nNAME=y" the key NAME is first found at 7,
    // after '_', and then at 14, after the line feed, which gives "y".
    while (found != std::string::npos && found != 0 && text[found - 1] != '\n')
    {
        found = text.find(assignment, found + 1);
    }
    if (found == std::string::npos)
    {
        return false;
    }
    const size_t start = found + assignment.size();
    // A key that ends the text counts as not found, while "KEY=" followed by a line feed gives
    // true with an empty value.
    if (start >= text.size())
    {
        return false;
    }
    if (text[start] == '"')
    {
        // The next quote closes the value, with no treatment of backslash escapes; a pair of
        // quotes with nothing between gives true and an empty value.
        const size_t close = text.find('"', start + 1);
        if (close == std::string::npos)
        {
            return false;
        }
        value = text.substr(start + 1, close - start - 1);
        return true;
    }
    size_t end = start;
    // Blanks are printable and stay in the value; the line feed ends it. The cast is needed
    // because isprint is undefined for negative char values.
    while (end < text.size() && std::isprint(static_cast<unsigned char>(text[end])))
    {
        ++end;
    }
    value = text.substr(start, end - start);
    return true;
}

OsVersionInfo GetOsVersion()
{
    // Zeroes the whole record; majorVersion and minorVersion are not set afterwards and stay 0.
    OsVersionInfo info{};
    info.platformType = OS_PLATFORM_LINUX;
    safe_strlcpyA(info.platformTypeText, "Linux", sizeof(info.platformTypeText));
    std::string release;
    std::string name;
    std::string version;
    // Both keys are required. A release text without a VERSION line, or one taken from
    // "/proc/version", normally ends up at the kernel's description below.
    if (getOSReleaseText(release) && getOSIDValue(release, "NAME", name) && getOSIDValue(release, "VERSION", version))
    {
        // Cut to the field if too long; NAME="Ubuntu" and VERSION="22.04 LTS" give "Ubuntu 22.04
        // LTS".
        snprintf(info.versionText, sizeof(info.versionText), "%s %s", name.c_str(), version.c_str());
        return info;
    }
    struct utsname kernel
    {
    };
    if (uname(&kernel) == 0)
    {
        const std::string description =
            std::string(kernel.sysname) + " " + kernel.release + " " + kernel.version + " " + kernel.machine;
        safe_strlcpyA(info.versionText, description.c_str(), sizeof(info.versionText));
    }
    else
    {
        safe_strlcpyA(info.versionText, "Unknown", sizeof(info.versionText));
    }
    return info;
}

Version GetOsVersionID()
{
    std::string release;
    std::string id;
    // The text is lowered so that the usual VERSION_ID key matches "version_id"; the value comes
    // out lowered as well.
    if (getOSReleaseText(release) && getOSIDValue(CStringUtils::toLower(release), "version_id", id))
    {
        return Version(id, ".,");
    }
    return emptyVersion();
}

void GetOs_PlatformTypeString(char* buffer, unsigned size)
{
    if (buffer != nullptr && size != 0)
    {
        // The temporary record lives until the end of this statement, so its text can be copied
        // straight from it.
        safe_strlcpyA(buffer, GetOsVersion().platformTypeText, size);
    }
}

void GetOs_PlatformVersionString(char* buffer, unsigned size)
{
    if (buffer != nullptr && size != 0)
    {
        safe_strlcpyA(buffer, GetOsVersion().versionText, size);
    }
}

std::string GetFriendlyOSInfo(const bool& useOsVersion, const Version& version)
{
    Version chosen = emptyVersion();
    if (version.compare(emptyVersion()) != 0)
    {
        chosen = version;
    }
    else if (useOsVersion)
    {
        chosen = GetOsVersionID();
    }
    // Ubuntu is tested first, so a release text that mentions both names is shown as "Ubuntu".
    std::string text = IsOs_LINUX_Ubuntu() ? "Ubuntu" : IsOs_LINUX_RedHat() ? "RHEL" : "Linux";
    if (chosen.compare(emptyVersion()) != 0)
    {
        text += " " + chosen.ToString(0, ".");
    }
    return text;
}

bool IsOs_UNKNOWN()
{
    return GetOsVersion().platformType == OS_PLATFORM_UNKNOWN;
}

bool IsOs_WIN32()
{
    const unsigned type = GetOsVersion().platformType;
    // The range takes in OS_PLATFORM_WINNT (3) and excludes the Linux type (6) that GetOsVersion
    // sets.
    return type >= 1 && type <= 4;
}

bool IsOs_WINNT_2000()
{
    const OsVersionInfo info = GetOsVersion();
    return info.platformType == OS_PLATFORM_WINNT && info.majorVersion > 4;
}

bool IsOs_WINNT_2000_Only()
{
    const OsVersionInfo info = GetOsVersion();
    return info.platformType == OS_PLATFORM_WINNT && info.majorVersion == 5 && info.minorVersion == 0;
}

bool IsOs_LINUX()
{
    return GetOsVersion().platformType == OS_PLATFORM_LINUX;
}

bool IsOs_SOLARIS()
{
    return GetOsVersion().platformType == OS_PLATFORM_SOLARIS;
}

bool IsOs_PalmWebOS()
{
    struct stat info
    {
    };
    // The entry's existence decides; its content is not read.
    return IsOs_LINUX() && stat("/proc/nduid", &info) == 0;
}

bool IsOsType_Mobile()
{
    return IsOs_PalmWebOS();
}

bool IsOs_LINUX_RedHat()
{
    return releaseTextContains("red hat");
}

bool IsOs_LINUX_SUSE()
{
    return releaseTextContains("suse");
}

bool IsOs_LINUX_Ubuntu()
{
    return releaseTextContains("ubuntu");
}

bool IsOs_LINUX_RedHat_7_Only()
{
    return IsOs_LINUX_RedHat() && GetOsVersionID().HaveCommonPrefix(Version("7", "."));
}

bool IsOs_LINUX_Ubuntu_1804_OrGreater()
{
    // The distribution is tested first, so another distribution's version number is not compared
    // with 18.04.
    return IsOs_LINUX_Ubuntu() && GetOsVersionID().compare(Version("18.04", ".")) >= 0;
}

// The parameters are unnamed because the answer does not depend on them.
bool CheckOsVersion(unsigned char, unsigned char)
{
    return false;
}

// Defines a complete function, closing brace included, so the uses below take no semicolon.
#define NEVER_ON_THIS_PLATFORM(name)                                                                                   \
    bool name()                                                                                                        \
    {                                                                                                                  \
        return false;                                                                                                  \
    }

// These give the declared tests for other platforms a body, so callers can link without
// conditional compilation.
NEVER_ON_THIS_PLATFORM(IsOs_WINNT_XP)
NEVER_ON_THIS_PLATFORM(IsOs_WINNT_XP_Only)
NEVER_ON_THIS_PLATFORM(IsOs_WINNT_XP_HomeEdition)
NEVER_ON_THIS_PLATFORM(IsOs_WINNT_2K3_Only)
NEVER_ON_THIS_PLATFORM(IsOs_Wow64)
NEVER_ON_THIS_PLATFORM(IsOs_Wow64_ARM64)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_VISTA)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_VISTA_Only)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_7)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_7_Only)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_7_SP1)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_8)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_8_Only)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_8Point10)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_8Point10_Only)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_10)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_10_Only)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_11)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_11_Only)
NEVER_ON_THIS_PLATFORM(IsOs_WIN_Server)
NEVER_ON_THIS_PLATFORM(IsOs_MAC)
NEVER_ON_THIS_PLATFORM(IsOS_MacOSX_10_10_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOSX_10_11_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOSX_10_12_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOSX_10_13_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOSX_10_15_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOS_11_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOS_13_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOS_13_2_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOS_15_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_MacOS_26_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOs_AppleIOS)
NEVER_ON_THIS_PLATFORM(IsOs_WindowsPhone)
NEVER_ON_THIS_PLATFORM(IsOS_AppleIOS_7_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_AppleIOS_10_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOS_AppleIOS_12_OrGreater)
NEVER_ON_THIS_PLATFORM(IsOs_Android)
NEVER_ON_THIS_PLATFORM(IsOs_ChromeOS)
