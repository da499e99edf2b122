// The pieces of the NSS store that work without a database: locating the
// libraries, the browser profile, the token password, NSS error names, and the
// cipher check of PKCS#12 containers.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/CNSSCertUtils.h"
#include "CommonCrypt/Certificates/CNSSDatabasePath.h"
#include "CommonCrypt/Certificates/CPKCS12CipherCheck.h"
#include "StatusCodes.h"
#include "TestPki.h"

namespace
{
namespace fs = std::filesystem;

// A temporary folder removed with the object.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vqc-nss-XXXXXX").string();
        // mkdtemp fills in the X's inside pattern itself, so the string is handed over as a
        // mutable buffer and then holds the real name. The trailing slash lets the tests append
        // relative names directly; an empty path marks that no folder was made.
        m_path = ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : "";
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, as a destructor must not
        // throw. remove_all deletes a symbolic link itself and leaves its target alone.
        fs::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    void touch(const std::string& relative) const
    {
        // ofstream does not create folders, so the parents come first. The stream is a temporary,
        // closed at the end of its statement, so the file is complete when touch returns.
        fs::create_directories(fs::path(m_path + relative).parent_path());
        std::ofstream(m_path + relative) << "x";
    }

private:
    std::string m_path;
};

TEST(NssLibraryLookup, NamesInOrderPerDirectoryAndKnownDirectoriesFirst)
{
    TempDir root;
    const std::string lib = root.path() + "lib/";
    const std::string lib64 = root.path() + "lib64/";
    // lib64 holds both libraries, lib only PLC, only1d only the second NSS name, and later only
    // the first. Each lookup below depends on one of these gaps.
    root.touch("lib64/libnss3.so");
    root.touch("lib64/libplc4.so");
    root.touch("lib/libplc4.so");
    root.touch("only1d/libnss3.so.1d");
    root.touch("later/libnss3.so");
    const std::vector<std::string> nss = {"libnss3.so", "libnss3.so.1d"};
    const std::vector<std::string> plc = {"libplc4.so", "libplc4.so.0d"};

    // PLC is taken from where NSS was found, though another directory comes first.
    std::list<std::string> known;
    std::string path;
    // lib is tried first but has no NSS, so lib64 answers and is added to known, trailing slash
    // included.
    ASSERT_EQ(CNSSCertUtils::LocateFile(nss, known, {lib, lib64}, path), 0);
    EXPECT_EQ(path, lib64 + "libnss3.so");
    EXPECT_EQ(known, std::list<std::string>{lib64});
    // lib is listed first and does hold libplc4.so, so getting lib64 shows that known is searched
    // before the given directories.
    ASSERT_EQ(CNSSCertUtils::LocateFile(plc, known, {lib, lib64}, path), 0);
    EXPECT_EQ(path, lib64 + "libplc4.so");

    // Every name of a directory is tried before the next directory.
    known.clear();
    // If the loop went over names first, libnss3.so in later would win; the expected result is the
    // second name in the first directory.
    ASSERT_EQ(CNSSCertUtils::LocateFile(nss, known, {root.path() + "only1d/", root.path() + "later/"}, path), 0);
    EXPECT_EQ(path, root.path() + "only1d/libnss3.so.1d");

    known.clear();
    // path still holds the result of the previous lookup here, so the checks after the call show
    // that a failed search empties it and records no directory.
    EXPECT_EQ(CNSSCertUtils::LocateFile({"libsmime3.so"}, known, {lib, lib64}, path),
              CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(known.empty());
}

TEST(NssLibraryLookup, WildcardEntrySearchesTheFoldersBelowLastWithoutFollowingLinks)
{
    TempDir root;
    root.touch("plain/libnssckbi.so");
    // A near miss: the name begins with libnssckbi.so but goes on with a letter, not with a dot
    // and a version, so the search must pass over it.
    root.touch("wild/a/libnssckbi.sox");
    root.touch("wild/b/c/libnssckbi.so.1");
    root.touch("elsewhere/libnssckbi.so");
    fs::create_directories(root.path() + "empty");
    // The link leads to a folder with an exact match. A search that followed links could return
    // wild/link/libnssckbi.so instead of the versioned file under wild/b/c.
    fs::create_directory_symlink(root.path() + "elsewhere", root.path() + "wild/link");
    const std::vector<std::string> names = {"libnssckbi.so"};
    const std::string wild = root.path() + "wild/*";

    // The first row lists the wildcard before the plain directory and still expects the plain one,
    // so wildcard entries wait until the plain entries are exhausted.
    const struct
    {
        const char* what;
        std::vector<std::string> searchDirs;
        long status;
        std::string path;
    } cases[] = {
        {"plain directory before the wildcard", {wild, root.path() + "plain/"}, 0, root.path() + "plain/libnssckbi.so"},
        {"versioned name in a folder below", {wild}, 0, root.path() + "wild/b/c/libnssckbi.so.1"},
        {"nothing below",
         {root.path() + "empty/*", root.path() + "missing/*"},
         CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND,
         ""},
    };
    for (const auto& c : cases)
    {
        // A fresh list for each case, because a folder remembered from one row would be searched
        // first in the next.
        std::list<std::string> known;
        std::string path;
        EXPECT_EQ(CNSSCertUtils::LocateFile(names, known, c.searchDirs, path), c.status) << c.what;
        EXPECT_EQ(path, c.path) << c.what;
        // The folder a file was found in is searched first next time.
        const auto folder = c.path.substr(0, c.path.rfind('/') + 1);
        // What is remembered is the real folder, such as wild/b/c/, and not the wildcard entry.
        // For an empty path rfind gives npos, which plus 1 wraps to 0, so folder is empty; the
        // expected list must then have no element rather than one empty string.
        EXPECT_EQ(known, c.path.empty() ? std::list<std::string>{} : std::list<std::string>{folder}) << c.what;
    }
}

TEST(NssLibraries, TokenPasswordIsOfferedOnceAndErrorsAreNamed)
{
    long status = 0;
    CNSSCertUtils utils(status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(CNSSCertUtils::IsApiInitialized());
    // A second object made while the first is alive must succeed as well.
    CNSSCertUtils second(status);
    EXPECT_EQ(status, 0);

    EXPECT_EQ(utils.SetPassword(nullptr), CERTSTORE_ERROR_NULL_POINTER);
    ASSERT_EQ(utils.SetPassword("first"), 0);
    // The password is set through the second object but read through a static callback, so the
    // objects share it and the latest value replaces "first".
    ASSERT_EQ(second.SetPassword("s3cret"), 0);
    char* offered = CNSSCertUtils::PasswordCallback(nullptr, PR_FALSE, nullptr);
    ASSERT_NE(offered, nullptr);
    EXPECT_STREQ(offered, "s3cret");
    // The caller owns the returned string and releases it with NSPR's own function, not with free
    // or delete.
    CNSSCertUtils::sm_pfPL_strfree(offered);
    // PR_TRUE tells the callback that this is a retry. Returning null ends the attempts instead of
    // offering a refused password again.
    EXPECT_EQ(CNSSCertUtils::PasswordCallback(nullptr, PR_TRUE, nullptr), nullptr);

    // The table is checked at two separate codes, and 0, which is no error, still gives a
    // printable string and not null.
    EXPECT_STREQ(CNSSCertUtils::GetErrorAsString(-8177), "SEC_ERROR_BAD_PASSWORD");
    EXPECT_STREQ(CNSSCertUtils::GetErrorAsString(-8100), "SEC_ERROR_CERT_ADDR_MISMATCH");
    EXPECT_STREQ(CNSSCertUtils::GetErrorAsString(0), "Unknown");
}

TEST(NssDatabasePath, BrowserProfileSelection)
{
    // Several rows put a competing profile first, so file order alone cannot give the answer: in
    // the first row Default=1 loses to the name default-release, and in the locked row Profile0
    // loses to the install section's path.
    const struct
    {
        const char* what;
        const char* ini; // null: no profiles.ini
        std::vector<std::string> folders;
        long status;
        std::string profile; // relative to the root, or absolute when it starts with "/"
    } cases[] = {
        {"default-release wins",
         "[Profile0]\nName=default\nDefault=1\nIsRelative=1\nPath=Profiles/a.default\n"
         "[Profile1]\nName=default-release\nIsRelative=1\nPath=Profiles/b.default-release\n",
         {},
         0,
         "Profiles/b.default-release"},
        {"the default profile",
         "[Profile0]\nName=work\nIsRelative=1\nPath=Profiles/w\n"
         "[Profile1]\nName=home\nDefault=1\nIsRelative=1\nPath=Profiles/abc.default\n",
         {},
         0,
         "Profiles/abc.default"},
        {"an absolute path replaces the root",
         "[Profile0]\nName=home\nDefault=1\nIsRelative=0\nPath=/srv/profiles/abc\n",
         {},
         0,
         "/srv/profiles/abc"},
        {"the locked install default",
         "[Install4F96D1932A9F858E]\nDefault=Profiles/l.locked\nLocked=1\n"
         "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a\n"
         "[Profile1]\nName=l\nIsRelative=1\nPath=Profiles/l.locked\n",
         {},
         0,
         "Profiles/l.locked"},
        {"the first profile with a path",
         "[General]\nStartWithLastProfile=1\n[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/first\n",
         {},
         0,
         "Profiles/first"},
        {"a folder named like a default profile", nullptr, {"cache", "x1y2.default"}, 0, "x1y2.default"},
        {"an ini without profiles falls back to the folders",
         "[General]\nStartWithLastProfile=1\n",
         {"q9.default-release"},
         0,
         "q9.default-release"},
        {"nothing to choose", nullptr, {"cache"}, CERTSTORE_ERROR_BAD_HANDLE, ""},
    };
    for (const auto& c : cases)
    {
        TempDir root;
        for (const auto& folder : c.folders)
        {
            fs::create_directories(root.path() + folder);
        }
        // A null ini leaves the file out altogether, while a row with only a General section
        // writes one that names no profile. Both end in the search by folder name.
        if (c.ini != nullptr)
        {
            std::ofstream(root.path() + "profiles.ini") << c.ini;
        }
        // dir goes in as the root to search and comes out as the chosen profile.
        std::string dir = root.path();
        EXPECT_EQ(CNSSDatabasePath::FindFirefoxProfile(dir), c.status) << c.what;
        if (c.status == 0)
        {
            // Rows with status 0 have a non-empty profile, which front() requires. The profile
            // folders named in an ini are not created here, so the choice must not depend on their
            // existence.
            EXPECT_EQ(dir, c.profile.front() == '/' ? c.profile : root.path() + c.profile) << c.what;
        }
    }
    std::string missing = "/nonexistent-profile-root/";
    // A root that does not exist has its own error, distinct from the bad handle returned for an
    // existing root with nothing to choose.
    EXPECT_EQ(CNSSDatabasePath::FindFirefoxProfile(missing), CERTSTORE_ERROR_CERTSTORE_NOT_FOUND);
}

TEST(PKCS12CipherCheck, WeakLayersAreFound)
{
    vqc_test::TestPki pki;
    // certpbe sets the cipher of the certificates and keypbe that of the key. The refused rows
    // pair a weak layer with an accepted one, so one weak layer on either side is enough. The
    // -legacy option gives OpenSSL 3 access to old ciphers such as RC2 and RC4.
    const struct
    {
        const char* what;
        const char* options;
        long status;
    } cases[] = {
        {"the default (AES-256)", "", 0},
        {"triple DES throughout", "-legacy -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES", 0},
        {"certificates under 40-bit RC2", "-legacy -certpbe PBE-SHA1-RC2-40 -keypbe AES-256-CBC",
         CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED},
        {"certificates under 40-bit RC4", "-legacy -certpbe PBE-SHA1-RC4-40 -keypbe PBE-SHA1-3DES",
         CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED},
        {"certificates under DES in PBES2", "-legacy -certpbe DES-CBC -keypbe AES-256-CBC",
         CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED},
        {"the key under 40-bit RC2", "-legacy -certpbe AES-256-CBC -keypbe PBE-SHA1-RC2-40",
         CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED},
        {"the key under MD5 and DES", "-legacy -certpbe AES-256-CBC -keypbe PBE-MD5-DES",
         CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string file = "check-" + std::to_string(index++) + ".p12";
        // The export password must be the one given to CheckCiphers below.
        pki.shell(std::string("openssl pkcs12 -export ") + c.options +
                  " -in client-ec.pem -inkey client-ec.key -passout pass:secret -out " + file);
        const auto der = pki.bytes(file);
        // Unparsable input yields status 0, so without this stop a failed export could pass as an
        // accepted container.
        ASSERT_FALSE(der.empty()) << c.what;
        EXPECT_EQ(CPKCS12CipherCheck::CheckCiphers(der.data(), static_cast<unsigned int>(der.size()), "secret"),
                  c.status)
            << c.what;
    }
    // What cannot be parsed is left to the importer.
    const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01, 0x03};
    // Status 0 therefore means that no weak cipher was found, not that the container is readable.
    EXPECT_EQ(CPKCS12CipherCheck::CheckCiphers(garbage, sizeof(garbage), "secret"), 0);
}
} // namespace
