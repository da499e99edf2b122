// The NSS store over a real NSS database of a throwaway user, made with certutil
// and pk12util inside a private mount and network namespace: client
// certificates, chains and signatures checked with "openssl pkeyutl", trust
// flags, imports, revocation, the collective store with NSS, and the fall-back
// to the file stores without NSS or without a database.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/CCertHelper.h"
#include "CommonCrypt/Certificates/CNSSCertStore.h"
#include "CommonCrypt/Certificates/CNSSCertUtils.h"
#include "CommonCrypt/Certificates/CNSSCertificate.h"
#include "CommonCrypt/Certificates/CNSSDatabasePath.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "LogCapture.h"
#include "OcspResponder.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"
#include "TestPki.h"

namespace
{
constexpr const char* kUser = "nssuser";
// Differs from the uid 0 that owns newly created directories in the namespace, so the ownership
// checks can tell whether a directory was really handed over to the user.
constexpr uid_t kUid = 4242;
constexpr const char* kHome = "/opt/home/nssuser";
// The answer of CCertHelper, which combines the stores. A single store reports the same situation
// with the other status below, so the two constants can't be exchanged.
constexpr long kAskUser = CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER;
// What a single store answers when the user may accept the certificate.
constexpr long kStoreAskUser = CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED_ASKUSER;
// Ends with a slash: file names are appended directly, and the test that puts a link in its place
// has to cut the last character off.
const std::string kDbDir = std::string(kHome) + CNSSDatabasePath::kNssDbDir;

// Runs body in a forked child inside the namespace after adding the throwaway
// user; GoogleTest failures in the child fail it, and its log is shown.
void expectInNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void(vqc_test::LogCapture&)>& body)
{
    // Results recorded by GoogleTest in the child stay in the child's memory. The function
    // therefore turns them into its exit status, the one thing besides the printed output that the
    // parent checks.
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            // /etc/passwd is the namespace's own copy.
            std::ofstream("/etc/passwd", std::ios::app)
                << kUser << ":x:" << kUid << ":" << kUid << "::" << kHome << ":/bin/sh\n";
            vqc_test::LogCapture log;
            // A failed ASSERT inside body returns from body alone, so the failure check and the
            // log output below still run. A failure recorded before the fork is copied into the
            // child and counts as well.
            body(log);
            if (!::testing::Test::HasFailure())
            {
                return 0;
            }
            // The captured log would be lost with the child. Printed to standard output, it
            // reaches the parent in result.out and appears in the failure message.
            for (const auto& line : log.lines())
            {
                std::printf("log: %s\n", line.c_str());
            }
            return 1;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// Returns an empty string for a null certificate or unreadable properties. Tests can therefore
// compare the result of a failed import directly, without a null check of their own.
std::string commonName(CCertificate* cert)
{
    CERT_PROPERTIES* props = nullptr;
    if (cert == nullptr || cert->GetProperties(props) != 0)
    {
        return "";
    }
    // Copies the name before FreeProperties releases the structure it belongs to.
    std::string name = props->commonName;
    (void)cert->FreeProperties(props);
    return name;
}

// The names are sorted because the order in which a store lists its certificates isn't part of
// what the tests check. Where order matters, as in a chain, the names are collected without this
// function.
std::vector<std::string> commonNames(const std::list<CCertificate*>& certs)
{
    std::vector<std::string> names;
    for (CCertificate* cert : certs)
    {
        names.push_back(commonName(cert));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether a loaded token holds the root-certificate module's list.
bool someTokenHoldsRoots()
{
    // NSS is reached through the function pointers that CNSSCertUtils holds, so a store must have
    // loaded the libraries before this is called. The token list belongs to the caller and is
    // freed below.
    PK11SlotList* slots =
        CNSSCertUtils::sm_pfPK11_GetAllTokens(static_cast<CK_MECHANISM_TYPE>(0xFFFFFFFF), PR_FALSE, PR_FALSE, nullptr);
    bool roots = false;
    // A null list is treated as having no tokens. The loop goes on after a match, which is
    // harmless as roots can't become false again.
    for (PK11SlotListElement* element = slots != nullptr ? slots->head : nullptr; element != nullptr;
         element = element->next)
    {
        roots = roots || CNSSCertUtils::sm_pfPK11_HasRootCerts(element->slot) == PR_TRUE;
    }
    if (slots != nullptr)
    {
        CNSSCertUtils::sm_pfPK11_FreeSlotList(slots);
    }
    return roots;
}

// The user's module database as NSS wrote it.
std::string readModuleDatabase()
{
    // A missing file gives an empty string, so a check for an entry then fails with no text to
    // show, while a check that an entry is absent passes.
    std::ifstream modules(kDbDir + "pkcs11.txt");
    return std::string((std::istreambuf_iterator<char>(modules)), std::istreambuf_iterator<char>());
}

// Replaces dir, in this process's mount namespace, by a folder of links to each
// of its entries but hidden; returns where the original entries stay visible.
std::string replaceByLinks(const std::string& dir, const std::string& hidden)
{
    // The original path is built by prefixing the directory, so /lib64 stays reachable as
    // /opt/original/lib64.
    const std::string original = "/opt/original" + dir;
    std::filesystem::create_directories(original);
    // The bind mount has to come first. Once the tmpfs covers dir, its old entries can't be
    // reached under their own path, and both the links and the returned path depend on this second
    // view.
    EXPECT_EQ(mount(dir.c_str(), original.c_str(), nullptr, MS_BIND, nullptr), 0) << dir;
    EXPECT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755"), 0) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(original))
    {
        // Compares the bare file name, so an empty hidden matches no entry and all of them are
        // linked. The links keep the other libraries loadable while one of them is missing.
        if (entry.path().filename() != hidden)
        {
            std::filesystem::create_symlink(entry.path(), std::filesystem::path(dir) / entry.path().filename());
        }
    }
    return original;
}

// The certificate interfaces take lengths as unsigned int. The test data is small enough for the
// narrowing to lose nothing.
unsigned int size(const std::vector<unsigned char>& bytes)
{
    return static_cast<unsigned int>(bytes.size());
}

// Shares one PKI between the tests, while the namespaces are made in the tests themselves. Changes
// to databases, mounts and the password file end with a namespace, but files written into the PKI
// directory remain for later tests.
class NssStoreIntegration : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sm_pki = new vqc_test::TestPki();
        // Packs one EC certificate and key into three containers that differ in their ciphers: the
        // defaults, 40-bit RC2 and 3DES. The import test needs them to tell a refused cipher from
        // an accepted one. The last two commands write the public keys that openssl uses to check
        // signatures.
        const char* exports[] = {
            "openssl pkcs12 -export -in client-ec.pem -inkey client-ec.key -passout pass:ec-secret -out client-ec.p12",
            "openssl pkcs12 -export -legacy -certpbe PBE-SHA1-RC2-40 -keypbe PBE-SHA1-RC2-40 -in client-ec.pem"
            " -inkey client-ec.key -passout pass:ec-secret -out client-ec-rc2-40.p12",
            "openssl pkcs12 -export -legacy -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -in client-ec.pem"
            " -inkey client-ec.key -passout pass:ec-secret -out client-ec-3des.p12",
            "openssl x509 -pubkey -noout -in client-rsa.pem > client-rsa.pub",
            "openssl x509 -pubkey -noout -in client-ec.pem > client-ec.pub",
        };
        for (const char* command : exports)
        {
            sm_pki->shell(command);
        }
    }
    static void TearDownTestSuite()
    {
        delete sm_pki;
        sm_pki = nullptr;
    }

    // A namespace whose throwaway user has an NSS database with the root
    // certificate under rootTrust (certutil's trust letters; none: not added) and,
    // with clients, both client certificates with their keys and the
    // intermediate without trust (as pk12util imports them).
    static std::unique_ptr<vqc_test::PrivateNamespace> withDatabase(const std::string& rootTrust, bool clients)
    {
        auto ns = std::make_unique<vqc_test::PrivateNamespace>();
        // Writing a file is what creates the database directory, because certutil -N expects the
        // directory to exist.
        ns->writeFile(kDbDir + ".keep", "");
        // certutil runs outside the namespace, so it gets the path under which the host sees the
        // directory. The sql: prefix selects the SQLite format, the one with cert9.db and
        // pkcs11.txt.
        const std::string db = "sql:'" + ns->hostPath(kDbDir) + "'";
        std::vector<std::string> commands = {"certutil -N -d " + db + " --empty-password"};
        // Without trust letters the root isn't added by certutil. The clients can be imported all
        // the same, which gives a chain whose root nobody vouches for.
        if (!rootTrust.empty())
        {
            commands.push_back("certutil -A -d " + db + " -n root -t '" + rootTrust + "' -i root.pem");
        }
        if (clients)
        {
            // The container of the RSA client also holds its CA certificates, and pk12util imports
            // those too. This is how the intermediate gets into the database, and why tests that
            // need a complete chain ask for the clients.
            commands.push_back("pk12util -d " + db + " -i client-rsa.p12 -W p12-secret");
            commands.push_back("pk12util -d " + db + " -i client-ec.p12 -W ec-secret");
        }
        for (const auto& command : commands)
        {
            // The PKI directory becomes the working directory since the commands name their input
            // files without a path. The paths are quoted for the shell.
            const std::string full = "cd '" + sm_pki->dir() + "' && " + command + " >/dev/null 2>&1";
            EXPECT_EQ(std::system(full.c_str()), 0) << command;
        }
        return ns;
    }

    // Verifies a leaf against an NSS store, the intermediate coming from the database.
    static long verify(CCertStore& store, const std::string& leafName, eCertContextID context, const char* server,
                       unsigned int& reasons, eCertVerifyRevocationType revocation = CERT_VERIFY_REVOCATION_NONE)
    {
        // Passes the leaf alone. Whatever else the chain needs has to be found by the store,
        // either in the database or among the certificates held for verification.
        const auto leaf = sm_pki->der(leafName);
        // Cleared before the call, so that a caller reusing its variable for several checks
        // doesn't see reasons from the previous one.
        reasons = 0;
        return store.VerifyServerCertificate(size(leaf), leaf.data(), context, server, reasons, revocation, false);
    }

    // The valid server chain through the helper, every store asked.
    static long verifyValidChain(CCertHelper& helper, unsigned int mask = 0xC08,
                                 eCertVerifyRevocationType revocation = CERT_VERIFY_REVOCATION_NONE,
                                 unsigned int* reasonsOut = nullptr)
    {
        // The stack takes over the references that x509() returns, and sk_X509_pop_free releases
        // them together with the stack. The root is left out on purpose of the check: it has to
        // come from a store that trusts it.
        STACK_OF(X509)* chain = sk_X509_new_null();
        sk_X509_push(chain, sm_pki->x509("server-valid.pem"));
        sk_X509_push(chain, sm_pki->x509("inter.pem"));
        unsigned int reasons = 0;
        const long result = helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                           revocation, true, mask);
        sk_X509_pop_free(chain, X509_free);
        // Callers interested in the status alone pass no pointer, so the reasons go to a local
        // variable first.
        if (reasonsOut != nullptr)
        {
            *reasonsOut = reasons;
        }
        return result;
    }

    static vqc_test::TestPki* sm_pki;
};
vqc_test::TestPki* NssStoreIntegration::sm_pki = nullptr;

TEST_F(NssStoreIntegration, ClientCertificatesAreEnumeratedChainedAndSign)
{
    const auto ns = withDatabase("C,,", true);
    expectInNamespace(
        *ns,
        [](vqc_test::LogCapture& log)
        {
            long status = 0;
            CNSSCertStore store(status, kUser);
            ASSERT_EQ(status, 0);
            std::list<CCertificate*> certs;
            // The trusted root and the intermediate are in the database, yet asking for CA
            // certificates ends with "not found". The list must stay empty in that case.
            EXPECT_EQ(store.Enumerate(CERT_TYPE_CA, certs), CERTSTORE_ERROR_CERT_NOT_FOUND);
            EXPECT_TRUE(certs.empty());
            ASSERT_EQ(store.Enumerate(CERT_TYPE_USER, certs), 0);
            EXPECT_EQ(commonNames(certs), (std::vector<std::string>{"Client EC", "Client RSA"}));
            // Making the store opened the database and gave its directory to the user.
            struct stat info = {};
            ASSERT_EQ(stat(kDbDir.c_str(), &info), 0);
            // The directory was made by the test process and not by the user, so this uid can come
            // from the store alone.
            EXPECT_EQ(info.st_uid, kUid);
            // The mask 07777 also covers the set-uid, set-gid and sticky bits, so the check
            // demands that none of them is set.
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            // No token held root certificates, so the root-certificate module from
            // the distribution's library directory was added to the user's module
            // database.
            const std::string moduleText = readModuleDatabase();
            // Expects the library line and the name line directly after each other, which ties the
            // name to exactly this library.
            EXPECT_NE(moduleText.find("library=/usr/lib/x86_64-linux-gnu/libnssckbi.so\nname=Root Certs\n"),
                      std::string::npos)
                << moduleText;
            EXPECT_TRUE(someTokenHoldsRoots());
            CCertificate* rsa = nullptr;
            CCertificate* ec = nullptr;
            // Picks the certificates by name, as their order isn't fixed. Everything not called
            // "Client RSA" is stored as the EC one, which the name check above makes correct.
            for (CCertificate* cert : certs)
            {
                (commonName(cert) == "Client RSA" ? rsa : ec) = cert;
            }
            ASSERT_NE(rsa, nullptr);
            ASSERT_NE(ec, nullptr);
            EXPECT_EQ(rsa->GetStoreType(), static_cast<unsigned int>(CERT_STORE_NSS));

            std::list<CCertificate*> chain;
            ASSERT_EQ(store.GetCertChain(rsa, chain), 0);
            std::vector<std::string> chainNames;
            for (CCertificate* member : chain)
            {
                chainNames.push_back(commonName(member));
            }
            // Not sorted, because a chain has to run from the leaf over the intermediate to the
            // root.
            EXPECT_EQ(chainNames, (std::vector<std::string>{"Client RSA", "Test Intermediate CA", "Test Root CA"}));
            store.FreeCertList(chain);

            std::string sigalgs;
            bool tls13 = false;
            eRSADigestFormat format = RSA_DIGEST_FORMAT_NONE;
            // The three outputs tell TLS code what the key can sign and in which form it wants the
            // digest. The two certificates share the variables, so the values for the RSA key are
            // checked before the call for the EC key overwrites them.
            ASSERT_EQ(rsa->GetClientSignCapabilities(sigalgs, tls13, format), 0);
            EXPECT_EQ(format, RSA_DIGEST_FORMAT_BARE);
            EXPECT_TRUE(tls13);
            ASSERT_EQ(ec->GetClientSignCapabilities(sigalgs, tls13, format), 0);
            EXPECT_EQ(sigalgs, "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512");

            // Each signature is checked by the openssl command with the public key.
            const struct
            {
                const char* what;
                CCertificate* cert;
                const char* publicKey;
                eHashAlg alg;
                unsigned int hashLen;
                eRSAPaddingType padding;
                const char* options;
            } signings[] = {
                {"RSA PKCS#1 SHA-256", rsa, "client-rsa.pub", HASH_ALG_SHA256, 32, RSA_PADDING_PKCS1,
                 "-pkeyopt digest:sha256"},
                {"RSA PKCS#1 SHA-1", rsa, "client-rsa.pub", HASH_ALG_SHA1, 20, RSA_PADDING_PKCS1,
                 "-pkeyopt digest:sha1"},
                {"RSA PSS SHA-256", rsa, "client-rsa.pub", HASH_ALG_SHA256, 32, RSA_PADDING_PSS,
                 "-pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32 -pkeyopt digest:sha256"},
                {"RSA PSS SHA-512", rsa, "client-rsa.pub", HASH_ALG_SHA512, 64, RSA_PADDING_PSS,
                 "-pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:64 -pkeyopt digest:sha512"},
                {"ECDSA", ec, "client-ec.pub", HASH_ALG_SHA256, 32, RSA_PADDING_NONE, ""},
            };
            for (const auto& s : signings)
            {
                std::vector<unsigned char> hash(s.hashLen);
                // Fills the hash with the pattern 1, 8, 15 and so on; at index 37 the value 260
                // wraps to 4. It needn't be the digest of anything, since signing and verifying
                // both work on the given bytes.
                for (unsigned int i = 0; i < s.hashLen; ++i)
                {
                    hash[i] = static_cast<unsigned char>(i * 7 + 1);
                }
                std::vector<unsigned char> signature(512);
                // Holds the buffer size on entry and the signature length on return. The vector is
                // cut to that length before it is written, or openssl would see trailing zeros.
                unsigned int sigLen = size(signature);
                ASSERT_EQ(s.cert->SignHash(hash.data(), s.hashLen, signature.data(), sigLen, s.alg, s.padding), 0)
                    << s.what;
                signature.resize(sigLen);
                if (s.cert == ec)
                {
                    // The raw form is two numbers of 32 bytes each. openssl reads ECDSA signatures
                    // as a DER sequence, so they are converted first.
                    ASSERT_EQ(sigLen, 64u);
                    std::vector<unsigned char> der;
                    ASSERT_EQ(COpenSSLCertUtils::GetECDSASigFromRawSig(signature, der), 0);
                    signature = der;
                }
                // The stream is a temporary and closes at the end of the statement, so the openssl
                // command below reads a complete file.
                std::ofstream(sm_pki->path("hash.bin"), std::ios::binary)
                    .write(reinterpret_cast<const char*>(hash.data()), hash.size());
                std::ofstream(sm_pki->path("sig.bin"), std::ios::binary)
                    .write(reinterpret_cast<const char*>(signature.data()), signature.size());
                const std::string verdict = sm_pki->shell(std::string("openssl pkeyutl -verify -pubin -inkey ") +
                                                          s.publicKey + " -in hash.bin -sigfile sig.bin " + s.options);
                EXPECT_NE(verdict.find("Signature Verified Successfully"), std::string::npos) << s.what;
            }

            // Size query, and requests NSS cannot sign.
            const std::vector<unsigned char> hash(32, 0x5A);
            unsigned int sigLen = 0;
            // A null buffer of length 0 asks for the size. The status is the insufficient-buffer
            // error, and sigLen receives 256 for the 2048-bit key.
            EXPECT_EQ(rsa->SignHash(hash.data(), 32, nullptr, sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1),
                      CERTIFICATE_ERROR_INSUFFICIENT_BUFFER);
            EXPECT_EQ(sigLen, 256u);
            std::vector<unsigned char> signature(256);
            // Neither request is inherently malformed for RSA in general; they are combinations
            // this certificate class doesn't pass to NSS. The log text tells which of the two
            // reasons applied, as the status is the same.
            const struct
            {
                eHashAlg alg;
                eRSAPaddingType padding;
                const char* logged;
            } refused[] = {
                {HASH_ALG_SHA1, RSA_PADDING_PSS, "Unsupported hash type"},
                {HASH_ALG_SHA256, RSA_PADDING_NONE, "Unsupported padding type"},
            };
            for (const auto& r : refused)
            {
                // Set again for every row, because a call may change the length and the next one
                // has to be offered the full buffer.
                sigLen = 256;
                EXPECT_EQ(rsa->SignHash(hash.data(), 32, signature.data(), sigLen, r.alg, r.padding),
                          CERTIFICATE_ERROR_SIGN_FAILED);
                EXPECT_EQ(log.count(r.logged), 1u) << r.logged;
            }
            // Deletes the objects that rsa and ec point to, so it has to come after their last
            // use.
            store.FreeCertList(certs);
        });
}

TEST_F(NssStoreIntegration, RootModuleIsAddedOnlyWhenNoTokenHoldsRootCertificates)
{
    // Leaves out the root-certificate module alone; the other libraries in that directory, NSS
    // among them, stay available through links. The result is the path under which the hidden
    // module can still be read.
    const auto hideDistributionModule = [] { return replaceByLinks("/usr/lib/x86_64-linux-gnu", "libnssckbi.so"); };
    const struct
    {
        const char* what;
        // The database already lists a root-certificate module of its own.
        bool listsRootModule;
        // Runs in the child, inside the namespace, and before the store is made. Its mounts
        // therefore disappear with the namespace and don't affect the next row or the machine.
        std::function<void()> arrange;
        long status;
        // The entry made in the module database, none when empty.
        std::string added;
    } cases[] = {
        {"a token already holds root certificates", true, [] {}, 0, ""},
        {"no root-certificate module anywhere", false, [&] { hideDistributionModule(); },
         CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND, ""},
        // Found by the search of the folders below /lib64, under a versioned name.
        {"module in a folder below /lib64", false,
         [&]
         {
             // Hides the module first and keeps the path to the original, which is where the copy
             // below is taken from.
             const std::string original = hideDistributionModule();
             // An empty second argument hides nothing. The call is needed so that /lib64 becomes a
             // writable tmpfs, in which a folder can be created without changing the real one.
             replaceByLinks("/lib64", "");
             std::filesystem::create_directories("/lib64/roots");
             std::filesystem::copy_file(original + "/libnssckbi.so", "/lib64/roots/libnssckbi.so.1");
         },
         0, "library=/lib64/roots/libnssckbi.so.1\nname=Root Certs\n"},
    };
    for (const auto& c : cases)
    {
        const auto ns = withDatabase("C,,", false);
        if (c.listsRootModule)
        {
            // Registers the module under a name other than "Root Certs". An entry with that name
            // can then have come from the store alone, which is how the test recognizes an
            // unwanted second registration.
            const std::string add = "modutil -dbdir sql:'" + ns->hostPath(kDbDir) +
                                    "' -add 'Builtin Roots' -libfile /usr/lib/x86_64-linux-gnu/libnssckbi.so -force";
            ASSERT_EQ(std::system((add + " >/dev/null 2>&1").c_str()), 0);
        }
        expectInNamespace(*ns,
                          [&c](vqc_test::LogCapture& log)
                          {
                              c.arrange();
                              long status = 0;
                              CNSSCertStore store(status, kUser);
                              EXPECT_EQ(status, c.status) << c.what;
                              const std::string moduleText = readModuleDatabase();
                              if (c.added.empty())
                              {
                                  // Covers both the row where nothing had to be added and the one
                                  // where nothing could be found.
                                  EXPECT_EQ(moduleText.find("name=Root Certs"), std::string::npos)
                                      << c.what << moduleText;
                              }
                              else
                              {
                                  EXPECT_NE(moduleText.find(c.added), std::string::npos) << c.what << moduleText;
                              }
                              // Ties the two results together: the store opens exactly in those
                              // rows in which some token ends up with root certificates.
                              EXPECT_EQ(someTokenHoldsRoots(), c.status == 0) << c.what;
                              // A module that is not found is not logged as such; the store logs the failure.
                              EXPECT_EQ(log.count("Could not locate NSS library"), 0u) << c.what;
                              // A failed initialization logs one line and a successful one none,
                              // so an arrangement that fails in a different way would show up here
                              // too.
                              EXPECT_EQ(log.count("CNSSCertUtils::InitNSS"), c.status == 0 ? 0u : 1u) << c.what;
                          });
    }
}

TEST_F(NssStoreIntegration, OnlyTheTrustedCAFlagMakesARootOfTrust)
{
    // The trust letters are three comma-separated groups, for SSL, e-mail and object signing.
    // "C,," therefore trusts the root for servers and ",,C" for code signing, and the rows show
    // that neither group stands in for the other. A refused row names the exact reasons, so
    // distrust is kept apart from mere lack of trust.
    const struct
    {
        const char* rootTrust;
        const char* leaf;
        eCertContextID context;
        long status;
        unsigned int reasons;
    } cases[] = {
        {"C,,", "server-valid.pem", CERT_CONTEXT_SERVER, 0, 0},
        // A valid CA may issue, but nothing makes it trusted.
        {"c,,", "server-valid.pem", CERT_CONTEXT_SERVER, kStoreAskUser, CERT_CONFIRM_UNTRUSTED},
        // A terminal record trusted neither as peer nor as CA is distrust.
        {"p,,", "server-valid.pem", CERT_CONTEXT_SERVER, kStoreAskUser,
         CERT_CONFIRM_DISTRUSTED | CERT_CONFIRM_UNTRUSTED},
        {"", "server-valid.pem", CERT_CONTEXT_SERVER, kStoreAskUser, CERT_CONFIRM_UNTRUSTED},
        // Code signing reads the object-signing flags only.
        {"C,,", "codesign.pem", CERT_CONTEXT_CODE_SIGNING, kStoreAskUser, CERT_CONFIRM_UNTRUSTED},
        {",,C", "codesign.pem", CERT_CONTEXT_CODE_SIGNING, 0, 0},
        {",,C", "server-valid.pem", CERT_CONTEXT_SERVER, kStoreAskUser, CERT_CONFIRM_UNTRUSTED},
        {"p,,C", "codesign.pem", CERT_CONTEXT_CODE_SIGNING, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.rootTrust) + " " + c.leaf);
        // The clients are imported for the sake of the intermediate that comes with them. Without
        // it the chain would end below the root, and the rows couldn't show the effect of the
        // root's trust letters.
        const auto ns = withDatabase(c.rootTrust, true);
        expectInNamespace(*ns,
                          [&c](vqc_test::LogCapture&)
                          {
                              long status = 0;
                              CNSSCertStore store(status, kUser);
                              ASSERT_EQ(status, 0);
                              unsigned int reasons = 0;
                              EXPECT_EQ(verify(store, c.leaf, c.context, "gw.corp.example", reasons), c.status);
                              EXPECT_EQ(reasons, c.reasons);
                          });
    }
}

TEST_F(NssStoreIntegration, VerificationCertificatesImportsAndSearches)
{
    // The root is trusted, but the intermediate is missing from the database. That gap is what the
    // first half of the test opens and closes.
    const auto ns = withDatabase("C,,", false);
    expectInNamespace(
        *ns,
        [](vqc_test::LogCapture& log)
        {
            long status = 0;
            CNSSCertStore store(status, kUser);
            ASSERT_EQ(status, 0);
            std::list<CCertificate*> none;
            EXPECT_EQ(store.Enumerate(CERT_TYPE_USER, none), CERTSTORE_ERROR_CERT_NOT_FOUND);

            // The intermediate is known only while it is held for verification.
            const auto inter = sm_pki->der("inter.pem");
            unsigned int reasons = 0;
            // Run before the intermediate is added, to prove that the later success is due to
            // AddVerificationCertificate and to nothing in the database.
            EXPECT_EQ(verify(store, "server-valid.pem", CERT_CONTEXT_SERVER, "gw.corp.example", reasons),
                      kStoreAskUser);
            EXPECT_EQ(reasons, static_cast<unsigned int>(CERT_CONFIRM_UNTRUSTED));
            ASSERT_EQ(store.AddVerificationCertificate(size(inter), inter.data()), 0);
            EXPECT_EQ(verify(store, "server-valid.pem", CERT_CONTEXT_SERVER, "gw.corp.example", reasons), 0);
            EXPECT_EQ(reasons, 0u);
            // An expired but otherwise trusted certificate: ask the user, no error line.
            const std::size_t errorsBefore = log.count("CNSSCertificate::Verify");
            EXPECT_EQ(verify(store, "server-expired.pem", CERT_CONTEXT_SERVER, "gw.corp.example", reasons),
                      kStoreAskUser);
            EXPECT_EQ(reasons, static_cast<unsigned int>(CERT_CONFIRM_EXPIRED));
            EXPECT_EQ(log.count("CNSSCertificate::Verify"), errorsBefore);
            EXPECT_EQ(store.ClearVerificationCertificates(), 0);
            // Repeats the first check. The untrusted result returns, so the intermediate was held
            // in memory and not written to the database.
            EXPECT_EQ(verify(store, "server-valid.pem", CERT_CONTEXT_SERVER, "gw.corp.example", reasons),
                      kStoreAskUser);
            EXPECT_EQ(reasons, static_cast<unsigned int>(CERT_CONFIRM_UNTRUSTED));

            // Permanent and temporary certificates.
            EXPECT_TRUE(store.FindCertInStore(sm_pki->der("root.pem"), CERT_TYPE_CA));
            const auto leaf = sm_pki->der("server-valid.pem");
            CCertificate* opened = nullptr;
            ASSERT_EQ(store.OpenCertificate(size(leaf), leaf.data(), opened), 0);
            // Opening a certificate from its bytes makes it usable but doesn't import it, so the
            // search must not report it as stored.
            EXPECT_FALSE(store.FindCertInStore(leaf, CERT_TYPE_SERVER));
            // Its issuer is not in the database: the certificate is its own chain.
            std::list<CCertificate*> chain;
            EXPECT_EQ(store.GetCertChain(opened, chain), 0);
            // The expected 1 matches a chain that consists of the opened certificate and nothing
            // else. The list is freed separately from opened, which is deleted below.
            EXPECT_EQ(store.FreeCertList(chain), 1);
            delete opened;
            const auto selfSigned = sm_pki->der("server-selfsigned.pem");
            CCertificate* imported = nullptr;
            ASSERT_EQ(store.ImportCertificate(selfSigned, "", CERT_TYPE_SERVER, &imported), 0);
            ASSERT_NE(imported, nullptr);
            EXPECT_TRUE(store.FindCertInStore(selfSigned, CERT_TYPE_SERVER));
            // Removing the certificate from the database and deleting the object are separate
            // steps. The removal needs the object, so it comes first.
            EXPECT_EQ(imported->DeleteFromStore(), 0);
            delete imported;
            EXPECT_FALSE(store.FindCertInStore(selfSigned, CERT_TYPE_SERVER));

            // PKCS#12 containers.
            const struct
            {
                const char* file;
                std::string password;
                long status;
                const char* importedName;
            } containers[] = {
                {"client-ec.p12", "wrong", CERTSTORE_ERROR_PROVIDER_ERROR, ""},
                {"client-ec.p12", std::string(512, 'x'), CERTSTORE_ERROR_BAD_PARAMETER, ""},
                {"client-ec-rc2-40.p12", "ec-secret", CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED, ""},
                {"client-ec.p12", "ec-secret", 0, "Client EC"},
                // The same certificate and key again, in another container and in the same one.
                {"client-ec-3des.p12", "ec-secret", 0, "Client EC"},
                {"client-ec.p12", "ec-secret", 0, "Client EC"},
            };
            for (const auto& c : containers)
            {
                const auto der = sm_pki->bytes(c.file);
                CCertificate* cert = nullptr;
                EXPECT_EQ(store.ImportPKCS12(size(der), der.data(), c.password, "", cert), c.status) << c.file;
                // After a refused import cert is null, for which commonName returns the empty
                // string that the row expects. Deleting the null pointer below has no effect.
                EXPECT_EQ(commonName(cert), c.importedName) << c.file;
                delete cert;
            }
            std::list<CCertificate*> certs;
            ASSERT_EQ(store.Enumerate(CERT_TYPE_USER, certs), 0);
            // Three successful imports leave a single entry, so repeating an import doesn't create
            // duplicates.
            EXPECT_EQ(commonNames(certs), std::vector<std::string>{"Client EC"});
            store.FreeCertList(certs);
        });
}

TEST_F(NssStoreIntegration, PasswordProtectedDatabase)
{
    auto ns = std::make_unique<vqc_test::PrivateNamespace>();
    ns->writeFile(kDbDir + ".keep", "");
    // Both tools read the database password from this file and so don't prompt for it, which would
    // block the test. It lies in the namespace but outside the database directory.
    ns->writeFile("/opt/db-password", "db-secret\n");
    const std::string db = "sql:'" + ns->hostPath(kDbDir) + "'";
    const std::string passwordFile = "'" + ns->hostPath("/opt/db-password") + "'";
    // The first command creates the database with the password, the second needs it to store a
    // private key. The password for the container is a separate option.
    for (const std::string& command :
         {"certutil -N -d " + db + " -f " + passwordFile,
          "pk12util -d " + db + " -k " + passwordFile + " -i client-rsa.p12 -W p12-secret"})
    {
        const std::string full = "cd '" + sm_pki->dir() + "' && " + command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(full.c_str()), 0) << command;
    }
    expectInNamespace(
        *ns,
        [](vqc_test::LogCapture&)
        {
            long status = 0;
            CNSSCertStore store(status, kUser);
            ASSERT_EQ(status, 0);
            const auto p12 = sm_pki->bytes("client-ec.p12");
            CCertificate* imported = nullptr;
            // The third argument protects the container and the fourth the database. The container
            // password is right here, so the bad-password status refers to the database.
            EXPECT_EQ(store.ImportPKCS12(size(p12), p12.data(), "ec-secret", "wrong", imported),
                      CERTSTORE_ERROR_BAD_PASSWORD);
            EXPECT_EQ(imported, nullptr);

            // The certificate is known; its key needs the database password.
            const auto der = sm_pki->der("client-rsa.pem");
            CCertificate* cert = nullptr;
            ASSERT_EQ(store.OpenCertificate(size(der), der.data(), cert), 0);
            // Takes over the certificate so that it is deleted even if an ASSERT below leaves the
            // function. It is declared after the store and is therefore destroyed before it.
            const std::unique_ptr<CCertificate> owned(cert);
            const std::vector<unsigned char> hash(32, 0x11);
            std::vector<unsigned char> signature(256);
            unsigned int sigLen = 256;
            EXPECT_EQ(cert->SignHash(hash.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1),
                      CERTIFICATE_ERROR_BAD_PASSWORD);
            // Supplies the database password to the certificate object, and the same request that
            // failed above succeeds.
            ASSERT_EQ(cert->SetPassword("db-secret"), 0);
            sigLen = 256;
            EXPECT_EQ(cert->SignHash(hash.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1), 0);
            EXPECT_EQ(sigLen, 256u);

            // Uses the container of the refused attempt again, so the database password is the
            // sole difference between failure and success.
            EXPECT_EQ(store.ImportPKCS12(size(p12), p12.data(), "ec-secret", "db-secret", imported), 0);
            EXPECT_EQ(commonName(imported), "Client EC");
            delete imported;
        });
}

TEST_F(NssStoreIntegration, CertificatesThatIssuedEachOtherEndTheWalk)
{
    // Two CAs, each certified by the other and neither by itself, and a leaf of the first.
    const char* commands[] = {
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out loop-a.key",
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out loop-b.key",
        "openssl req -new -x509 -key loop-a.key -subj '/CN=Loop A' -days 30 -out loop-a-self.pem",
        "openssl req -new -x509 -key loop-b.key -subj '/CN=Loop B' -days 30 -out loop-b-self.pem",
        "openssl req -new -key loop-a.key -subj '/CN=Loop A' -out loop-a.csr",
        "openssl req -new -key loop-b.key -subj '/CN=Loop B' -out loop-b.csr",
        "openssl x509 -req -in loop-a.csr -CA loop-b-self.pem -CAkey loop-b.key -CAcreateserial -days 30"
        " -extfile ca.cnf -extensions root_ext -out loop-a.pem",
        "openssl x509 -req -in loop-b.csr -CA loop-a-self.pem -CAkey loop-a.key -CAcreateserial -days 30"
        " -extfile ca.cnf -extensions root_ext -out loop-b.pem",
        "openssl req -new -key server-valid.key -subj '/CN=gw.corp.example' -out loop-leaf.csr",
        "openssl x509 -req -in loop-leaf.csr -CA loop-a-self.pem -CAkey loop-a.key -CAcreateserial -days 30"
        " -extfile ca.cnf -extensions server_ext -out loop-leaf.pem",
    };
    for (const char* command : commands)
    {
        sm_pki->shell(command);
    }
    const auto ns = withDatabase("", false);
    const std::string db = "sql:'" + ns->hostPath(kDbDir) + "'";
    for (const char* name : {"loop-a", "loop-b"})
    {
        // Empty trust letters add both CAs without any trust, so trust can't end the walk early
        // either.
        const std::string full = "cd '" + sm_pki->dir() + "' && certutil -A -d " + db + " -n " + name + " -t ',,' -i " +
                                 name + ".pem >/dev/null 2>&1";
        ASSERT_EQ(std::system(full.c_str()), 0) << name;
    }
    expectInNamespace(*ns,
                      [](vqc_test::LogCapture&)
                      {
                          long status = 0;
                          CNSSCertStore store(status, kUser);
                          ASSERT_EQ(status, 0);
                          unsigned int reasons = 0;
                          // That this call returns at all is the main point, since a walk that
                          // didn't notice the repetition would go on forever. The chain then
                          // counts as untrusted.
                          EXPECT_EQ(verify(store, "loop-leaf.pem", CERT_CONTEXT_SERVER, "gw.corp.example", reasons),
                                    kStoreAskUser);
                          EXPECT_EQ(reasons, static_cast<unsigned int>(CERT_CONFIRM_UNTRUSTED));
                      });
}

TEST_F(NssStoreIntegration, FipsPolicyCoversTheChainFoundInTheDatabase)
{
    // A CA with a 1024-bit key, in the database, and a leaf it issued.
    const char* commands[] = {
        "openssl req -new -x509 -newkey rsa:1024 -nodes -keyout weak-ca.key -subj '/CN=Weak CA' -days 30"
        " -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign -out weak-ca.pem",
        "openssl req -new -key client-ec.key -subj '/CN=Weak Leaf' -out weak-leaf.csr",
        "openssl x509 -req -in weak-leaf.csr -CA weak-ca.pem -CAkey weak-ca.key -set_serial 7 -days 30"
        " -out weak-leaf.pem",
    };
    for (const char* command : commands)
    {
        sm_pki->shell(command);
    }
    // Includes the clients so that the chain of the compliant case, from the RSA client to the
    // root, can be completed from the database.
    const auto ns = withDatabase("C,,", true);
    // The weak CA is trusted like the proper root. Any complaint about its leaf is therefore about
    // the key and not about trust.
    const std::string add = "cd '" + sm_pki->dir() + "' && certutil -A -d sql:'" + ns->hostPath(kDbDir) +
                            "' -n weak -t 'C,,' -i weak-ca.pem >/dev/null 2>&1";
    ASSERT_EQ(std::system(add.c_str()), 0);
    expectInNamespace(*ns,
                      [](vqc_test::LogCapture&)
                      {
                          long status = 0;
                          CNSSCertStore store(status, kUser);
                          ASSERT_EQ(status, 0);
                          const struct
                          {
                              const char* leaf;
                              unsigned int reasons;
                          } cases[] = {
                              // Client RSA, Test Intermediate CA and Test Root CA: all compliant.
                              {"client-rsa.pem", 0},
                              // The leaf's own key is EC, its issuer's RSA key is too short.
                              {"weak-leaf.pem", CERT_CONFIRM_NOT_FIPS | CERT_CONFIRM_KEY_TOO_SHORT},
                          };
                          for (const auto& c : cases)
                          {
                              const auto der = sm_pki->der(c.leaf);
                              CCertificate* opened = nullptr;
                              ASSERT_EQ(store.OpenCertificate(size(der), der.data(), opened), 0) << c.leaf;
                              // verifyFIPSPolicy is called on the NSS class, so the base pointer
                              // from the store has to be converted. The null check also confirms
                              // which class the store created.
                              auto* nss = dynamic_cast<CNSSCertificate*>(opened);
                              ASSERT_NE(nss, nullptr);
                              unsigned int reasons = 0;
                              // The status just says that the check could be carried out. It is 0
                              // for the weak chain too; the verdict is in reasons, and callers
                              // have to look there.
                              EXPECT_EQ(nss->verifyFIPSPolicy(reasons), 0) << c.leaf;
                              EXPECT_EQ(reasons, c.reasons) << c.leaf;
                              delete opened;
                          }
                          long rc = 0;
                          // Made without a certificate, so there is no chain to examine. Here the
                          // status itself is an error.
                          CNSSCertificate unopened(rc);
                          unsigned int reasons = 0;
                          EXPECT_EQ(unopened.verifyFIPSPolicy(reasons), CERTIFICATE_ERROR_NULL_POINTER);
                      });
}

// A copy of the intermediate's database in which the certificate is revoked.
std::string revokedIndex(const vqc_test::TestPki& pki, const std::string& certName)
{
    // openssl prints "serial=" followed by hex and a newline. The next two lines keep what follows
    // the equals sign and strip the line end, so "serial=0A1B" gives "0A1B".
    std::string serial = pki.shell("openssl x509 -noout -serial -in " + certName);
    serial = serial.substr(serial.find('=') + 1);
    serial.erase(serial.find_last_not_of("\r\n") + 1);
    std::ifstream in(pki.path("index.txt"));
    const std::string name = "index-nss-revoked.txt";
    // This companion file lets the openssl database contain several entries with the same subject,
    // which would otherwise be rejected when it is loaded.
    std::ofstream(pki.path(name + ".attr")) << "unique_subject = no\n";
    std::ofstream out(pki.path(name));
    std::string line;
    while (std::getline(in, line))
    {
        // The serial is searched with the tabs around it. A serial such as 1A then doesn't match
        // inside 11A or in the subject text.
        if (line.find("\t" + serial + "\t") == std::string::npos)
        {
            out << line << "\n";
            continue;
        }
        // The search starts at index 2, behind the status letter and its tab, and so finds the tab
        // that ends the expiry time. For a 13-character time that is index 15.
        const std::size_t expiryEnd = line.find('\t', 2);
        // Builds a revoked entry from a valid one. With expiryEnd at 15, the first part takes 15
        // characters from index 1, the expiry with a tab on both sides. The revocation time goes
        // into the field that was empty, and the rest, starting at index 16, brings its own tab
        // before the serial.
        out << "R" << line.substr(1, expiryEnd) << "251201000000Z" << line.substr(expiryEnd + 1) << "\n";
    }
    return name;
}

TEST_F(NssStoreIntegration, CollectiveStoreCombinesNssWithTheFileStores)
{
    // Made before the fork, in the PKI directory. index.txt itself isn't changed, so the second
    // responder can still report the certificate as good.
    const std::string revoked = revokedIndex(*sm_pki, "server-valid.pem");
    const auto ns = withDatabase("C,,", true);
    expectInNamespace(
        *ns,
        [&revoked](vqc_test::LogCapture&)
        {
            long status = 0;
            CCertHelper helper(status, CERT_STORE_NSS | CERT_STORE_FILE_USER | CERT_STORE_FILE_MACHINE, kUser);
            ASSERT_EQ(status, 0);
            // Reduces a check to what varies here: which stores are asked and whether revocation
            // is looked up.
            const auto check = [&helper](unsigned int mask, eCertVerifyRevocationType revocation, unsigned int& reasons)
            { return verifyValidChain(helper, mask, revocation, &reasons); };
            // The file stores know no CA; the root trusted in NSS clears "untrusted".
            unsigned int reasons = 0;
            EXPECT_EQ(check(0xC00, CERT_VERIFY_REVOCATION_NONE, reasons), kAskUser);
            EXPECT_EQ(reasons, static_cast<unsigned int>(CERT_CONFIRM_UNTRUSTED));
            // This mask differs from the previous one by 0x8, which brings in the NSS store. One
            // store that trusts the root is enough to lift the doubt the file stores raised.
            EXPECT_EQ(check(0xC08, CERT_VERIFY_REVOCATION_NONE, reasons), 0);
            EXPECT_EQ(reasons, 0u);

            // Revocation checking applies to the chain NSS verified.
            {
                // The responder lives in a block of its own and is gone before the next one starts
                // with the other index, so the two can't answer for each other.
                vqc_test::OcspResponder responder(sm_pki->dir(), revoked, "ocsp-signer");
                ASSERT_TRUE(responder.listening());
                // The chain is the one that just passed without revocation checking. The revoked
                // entry alone turns the result into a hard failure that the user can't accept.
                EXPECT_EQ(check(CERT_STORE_NSS, CERT_VERIFY_REVOCATION_OCSP, reasons),
                          CERTIFICATE_ERROR_VERIFY_REVOKED);
                EXPECT_EQ(reasons, static_cast<unsigned int>(CERT_CONFIRM_REVOKED));
            }
            {
                vqc_test::OcspResponder responder(sm_pki->dir(), "index.txt", "ocsp-signer");
                ASSERT_TRUE(responder.listening());
                // The same request against the unchanged index succeeds, which shows that the
                // failure above came from the responder's answer and not from the checking as
                // such.
                EXPECT_EQ(check(CERT_STORE_NSS, CERT_VERIFY_REVOCATION_OCSP, reasons), 0);
                EXPECT_EQ(reasons, 0u);
            }

            // Client certificates come from NSS too.
            CERT_ENTRY entry;
            // strncpy fills the rest of the range with zeros, so this short name is terminated.
            // The limit leaves the last byte of the array out.
            std::strncpy(entry.distName, "CN=Client RSA", sizeof(entry.distName) - 1);
            std::list<CCertificate*> found;
            EXPECT_EQ(helper.GetClientCertificates(&entry, nullptr, found, CERT_STORE_NSS), 0);
            // The database has two client certificates, so a single result shows that the name in
            // the entry was used as a filter.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found.front()->GetStoreType(), static_cast<unsigned int>(CERT_STORE_NSS));
            helper.FreeCertificates(found);
        });
}

TEST_F(NssStoreIntegration, WithoutNssTheFileStoresServe)
{
    vqc_test::PrivateNamespace ns;
    // Puts the root into the machine-wide file store. No NSS database is prepared, so trust can
    // come from this file alone.
    ns.writeFile("/opt/.varek/certificates/ca/root.pem", sm_pki->text("root.pem"));
    expectInNamespace(ns,
                      [](vqc_test::LogCapture& log)
                      {
                          // The libraries are hidden from this process only; what it runs on is loaded.
                          ASSERT_EQ(mount("tmpfs", "/usr/lib/x86_64-linux-gnu", "tmpfs", 0, "mode=0755"), 0);
                          long status = 0;
                          {
                              // The blocks end the life of these objects before the next attempt,
                              // so every attempt has to look for the libraries by itself.
                              CNSSCertUtils utils(status);
                              EXPECT_EQ(status, CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND);
                              EXPECT_FALSE(CNSSCertUtils::IsApiInitialized());
                          }
                          {
                              // With NSS as the one requested store its failure becomes the
                              // result. With a file store added, below, the same failure is just
                              // logged and the helper is usable.
                              CCertHelper nssOnly(status, CERT_STORE_NSS, kUser);
                              EXPECT_EQ(status, CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND);
                          }
                          CCertHelper helper(status, CERT_STORE_NSS | CERT_STORE_FILE_MACHINE, kUser);
                          ASSERT_EQ(status, 0);
                          EXPECT_GE(log.count("The Firefox Certificate store was not found"), 1u);
                          // The default mask still asks for the NSS store. Its absence must not
                          // spoil the answer of the file store that knows the root.
                          EXPECT_EQ(verifyValidChain(helper), 0);
                      });
}

TEST_F(NssStoreIntegration, WithoutADatabaseTheFileStoresServe)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile("/opt/.varek/certificates/ca/root.pem", sm_pki->text("root.pem"));
    // Where the database directory would go there is a file, and there is no browser profile.
    ns.writeFile(std::string(kHome) + "/.varek/certificates/nssdb", "not a directory");
    expectInNamespace(ns,
                      [](vqc_test::LogCapture& log)
                      {
                          long status = 0;
                          // The two failures have different causes. The first user has a home, but
                          // a file occupies the place of the database directory; the second has no
                          // entry in the password file, so no home can be found.
                          for (const auto& [user, opened] : {std::pair{kUser, CERTSTORE_ERROR_UNEXPECTED},
                                                             std::pair{"no-such-user", CERTSTORE_ERROR_NULL_POINTER}})
                          {
                              CNSSCertStore store(status, user);
                              EXPECT_EQ(status, opened) << user;
                          }
                          // One line for each of the two stores tried above. It is checked here
                          // because the helpers that follow try to open NSS again.
                          EXPECT_EQ(log.count("CNSSCertUtils::InitNSS"), 2u);
                          // The NSS store alone: acquiring the collective store fails as the database did.
                          {
                              CCertHelper nssOnly(status, CERT_STORE_NSS, kUser);
                              EXPECT_EQ(status, CERTSTORE_ERROR_UNEXPECTED);
                          }
                          CCertHelper helper(status, CERT_STORE_NSS | CERT_STORE_FILE_MACHINE, kUser);
                          ASSERT_EQ(status, 0);
                          // The failure of the NSS store has to leave a trace in the log, as the
                          // status of the helper no longer shows it.
                          EXPECT_GE(log.count("CCollectiveCertStore::addNSSStore"), 1u);
                          EXPECT_EQ(verifyValidChain(helper), 0);
                      });
}

TEST_F(NssStoreIntegration, DatabaseDirectoryIsChosenWithoutFollowingLinks)
{
    const std::string certificates = std::string(kHome) + "/.varek/certificates";
    const std::string profileRoot = std::string(kHome) + CNSSDatabasePath::kFirefoxProfileRoot;
    // A row arranges the home directory in one way and names the path to be chosen. The last two
    // put a symbolic link at or above the database directory: an answer there would let a user
    // redirect a change of owner to a foreign directory, so the call has to fail with an empty
    // path.
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        long status;
        std::string path;
    } cases[] = {
        {"existing directory is given to the user", [&] { std::filesystem::create_directories(kDbDir); }, 0, kDbDir},
        {"created when missing", [] {}, 0, kDbDir},
        {"browser profile when there is no directory",
         [&]
         {
             std::filesystem::create_directories(profileRoot + "Profiles/abc.default");
             // IsRelative=1 means that Path is counted from the folder of profiles.ini, which
             // gives the expected path below.
             std::ofstream(profileRoot + "profiles.ini")
                 << "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/abc.default\nDefault=1\n";
         },
         0, profileRoot + "Profiles/abc.default"},
        {"directory wins over the browser profile",
         [&]
         {
             std::filesystem::create_directories(kDbDir);
             // The profile is present as well, so the row would return it if the order of
             // preference were the other way round.
             std::filesystem::create_directories(profileRoot + "x1y2.default");
         },
         0, kDbDir},
        {"link as the database directory",
         [&]
         {
             std::filesystem::create_directories(certificates);
             // The trailing slash is cut off because a link can't be created under a name that
             // ends with one. Its parent directories are made in the line before, as
             // create_symlink doesn't create them.
             std::filesystem::create_symlink("/opt/victim", kDbDir.substr(0, kDbDir.size() - 1));
         },
         CERTSTORE_ERROR_UNEXPECTED, ""},
        {"link above the database directory",
         [&]
         {
             // The target contains a real certificates/nssdb, so following the link would find a
             // suitable directory. The refusal is thus due to the link and not to a missing path.
             std::filesystem::create_directories("/opt/victim/certificates/nssdb");
             std::filesystem::create_directories(kHome);
             std::filesystem::create_symlink("/opt/victim", std::string(kHome) + "/.varek");
         },
         CERTSTORE_ERROR_UNEXPECTED, ""},
    };
    for (const auto& c : cases)
    {
        vqc_test::PrivateNamespace ns;
        expectInNamespace(ns,
                          [&c](vqc_test::LogCapture&)
                          {
                              std::filesystem::create_directories(kHome);
                              std::filesystem::create_directories("/opt/victim");
                              // Sets the mode explicitly, since the one from create_directories
                              // depends on the umask and the comparison below needs an exact
                              // value.
                              ASSERT_EQ(chmod("/opt/victim", 0755), 0);
                              c.arrange();
                              std::string path;
                              EXPECT_EQ(CNSSDatabasePath::GetCertDBPath(kUser, path), c.status) << c.what;
                              EXPECT_EQ(path, c.path) << c.what;
                              struct stat info = {};
                              ASSERT_EQ(stat("/opt/victim", &info), 0);
                              // The link target has to keep its owner and mode in all rows. A call
                              // that returned an error after already changing the target would be
                              // caught here.
                              EXPECT_EQ(info.st_uid, 0u) << c.what;
                              EXPECT_EQ(info.st_mode & 07777, 0755u) << c.what;
                              EXPECT_FALSE(std::filesystem::exists("/opt/victim/certificates/nssdb/cert9.db"));
                              // Owner and mode are checked where the database directory was
                              // chosen. The browser profile is exempt, and the refused rows return
                              // no path.
                              if (c.path == kDbDir)
                              {
                                  ASSERT_EQ(stat(kDbDir.c_str(), &info), 0);
                                  EXPECT_EQ(info.st_uid, kUid) << c.what;
                                  EXPECT_EQ(info.st_mode & 07777, 0700u) << c.what;
                              }
                          });
    }
}

// The database is opened, and made when the user has none, as soon as a mask
// with the NSS store is acquired, before any certificate is asked for.
TEST_F(NssStoreIntegration, AcquiringTheNssStoreMakesTheDatabase)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [](vqc_test::LogCapture&)
                      {
                          // Creates nothing but the home directory. The folders below it and the
                          // database therefore have to come from acquiring the store.
                          std::filesystem::create_directories(kHome);
                          long status = 0;
                          // The helper isn't asked for anything after this, so what the checks
                          // below find was done by its constructor.
                          CCertHelper helper(status, CERT_STORE_ALL, kUser);
                          ASSERT_EQ(status, 0);
                          EXPECT_TRUE(CNSSCertUtils::IsApiInitialized());
                          // cert9.db is the file in which NSS keeps certificates in its SQLite
                          // format. Its presence shows that a database was made and not just a
                          // directory.
                          EXPECT_TRUE(std::filesystem::exists(kDbDir + "cert9.db"));
                          struct stat info = {};
                          ASSERT_EQ(stat(kDbDir.c_str(), &info), 0);
                          EXPECT_EQ(info.st_uid, kUid);
                          EXPECT_EQ(info.st_mode & 07777, 0700u);
                      });
}
} // namespace
