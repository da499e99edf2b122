// The certificate stores on their real paths ("/opt/.varek/certificates/" and the
// user's home), inside a private mount and network namespace: server
// verification with the confirm reasons of every test-PKI case and the
// importance its failures are logged at, OCSP against
// "openssl ocsp" on loopback, and PKCS#12 import by a user without root (legacy
// containers included) with the profile's criteria over what was imported.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "CommonCrypt/Certificates/CCertHelper.h"
#include "CommonCrypt/Certificates/CFileCertStore.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLOCSPClient.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "InMemoryCrypt.h"
#include "LogCapture.h"
#include "OcspResponder.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"
#include "TestPki.h"

namespace
{
// Ends in a slash because the tests append bare file names to it, such as "root.pem".
// PrivateNamespace::writeFile is given the result as an absolute path, before the child that reads
// it is run.
constexpr const char* kMachineCA = "/opt/.varek/certificates/ca/";
// The verdict that leaves the decision to the user. In the tables below it comes with a non-zero
// reasons value telling what has to be confirmed, such as 0x10 for a missing intermediate.
constexpr long kAskUser = CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER;
// The verdict that is not put to the user: the hidden NUL case expects it together with reasons of
// 0, so there is nothing a caller could offer for confirmation.
constexpr long kThreat = CERTIFICATE_ERROR_SECURITY_THREAT_DETECTED;

// Runs body in a forked child inside the namespace with the log captured;
// GoogleTest failures in the child fail it, and its output and log are shown.
void expectInNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void(vqc_test::LogCapture&)>& body)
{
    // The callback's return value becomes the child's exit status, which is the one channel that
    // tells the parent about a failed check. A GoogleTest failure recorded in the child's copy of
    // the test state would otherwise be lost with that process.
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            // Created inside the child and before body runs, so that it captures what the child
            // logs, from the first store that body constructs.
            vqc_test::LogCapture log;
            body(log);
            // A failed ASSERT inside body returns from the lambda it stands in and nothing more,
            // so control still arrives here. HasFailure covers both kinds of failure: the
            // remaining steps of body may have been skipped, yet the child still reports 1.
            if (!::testing::Test::HasFailure())
            {
                return 0;
            }
            // Printed to stdout so that the lines land in result.out, which the parent shows when
            // the exit status is not 0. A passing child prints none of them.
            for (const auto& line : log.lines())
            {
                std::printf("log: %s\n", line.c_str());
            }
            return 1;
        });
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// For bodies that do not look at the log. The two overloads do not compete for a lambda:
// std::function accepts only what can be called with its signature, so a lambda without parameters
// fits this one and a lambda taking LogCapture& fits the other.
void expectInNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    expectInNamespace(ns, [&body](vqc_test::LogCapture&) { body(); });
}

// Gives the name for the user id at the moment of the call, so the moment matters: the PKCS#12
// test takes it before it changes its user id. An id without a passwd entry yields "root" instead
// of dereferencing null.
std::string userName()
{
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

// The store methods take lengths as unsigned int while a vector counts in size_t. The cast makes
// the narrowing explicit; the inputs here are single certificates, far below the limit of the
// narrower type.
unsigned int size(const std::vector<unsigned char>& bytes)
{
    return static_cast<unsigned int>(bytes.size());
}

class CertStoreIntegration : public testing::Test
{
protected:
    // The PKI is built once and shared by the tests of this suite, as it takes many openssl runs'
    // worth of files to set up. Tests therefore must not alter its existing files; indexVariant
    // follows this by writing its databases under new names.
    static void SetUpTestSuite() { sm_pki = new vqc_test::TestPki(); }
    static void TearDownTestSuite()
    {
        // Deleted after the last test of the suite and set to null, so that the static pointer
        // does not outlive the object. The forked children use their own copy of this pointer
        // while the parent's object is still alive.
        delete sm_pki;
        sm_pki = nullptr;
    }

    // The server certificate and the chain the gateway would send with it.
    static STACK_OF(X509) * chainOf(const std::vector<std::string>& names)
    {
        // The order of names is the order of the chain, with the server certificate first, as the
        // verification takes element 0 for the leaf. The stack owns its elements as the callers
        // use it: each releases it with sk_X509_pop_free and X509_free, which drops the
        // certificates and the stack together.
        STACK_OF(X509)* stack = sk_X509_new_null();
        for (const auto& name : names)
        {
            sk_X509_push(stack, sm_pki->x509(name));
        }
        return stack;
    }

    // Parses the DER form of a PKI file into a certificate object. A failed Open is recorded as a
    // test failure but the object is still returned, so callers get a non-null pointer in any
    // case. They must keep the unique_ptr alive for as long as they pass the raw pointer around.
    static std::unique_ptr<COpenSSLCertificate> open(const std::string& name)
    {
        long status = 0;
        auto cert = std::make_unique<COpenSSLCertificate>(status);
        const auto der = sm_pki->der(name);
        EXPECT_EQ(cert->Open(static_cast<unsigned int>(der.size()), der.data()), 0);
        return cert;
    }

    // A copy of the intermediate's database in which the certificate's line is
    // revoked or left out.
    static std::string indexVariant(const std::string& certName, bool revoke)
    {
        // The command prints "serial=1001" and a line end. Cutting after '=' and trimming the line
        // end leaves "1001", the form in which the database holds the serial. The trim is needed
        // because the search below wants a tab directly behind the number.
        std::string serial = sm_pki->shell("openssl x509 -noout -serial -in " + certName);
        serial = serial.substr(serial.find('=') + 1);
        serial.erase(serial.find_last_not_of("\r\n") + 1);
        std::ifstream in(sm_pki->path("index.txt"));
        // The name depends only on the certificate and the kind of change, so a second call with
        // the same arguments, as two tests make for "server-valid.pem", rewrites the same file
        // with the same content.
        const std::string name = std::string(revoke ? "index-revoked-" : "index-unknown-") + certName + ".txt";
        // OpenSSL looks for a database's attributes in a file of the same name with ".attr" added.
        // With unique_subject set to no, it accepts a database in which several certificates share
        // one subject.
        std::ofstream(sm_pki->path(name + ".attr")) << "unique_subject = no\n";
        std::ofstream out(sm_pki->path(name));
        std::string line;
        while (std::getline(in, line))
        {
            // The tabs on both sides make this a match of the whole serial field: serial 10 is not
            // found in a line for 1001. Lines of other certificates are copied unchanged, and the
            // certificate's own line is dropped unless it is to be revoked.
            if (line.find("\t" + serial + "\t") == std::string::npos)
            {
                out << line << "\n";
            }
            else if (revoke)
            {
                // A valid entry reads "V", tab, expiry, tab, an empty revocation field, tab,
                // serial and so on. The search starts at index 2, the first character of the
                // expiry, to skip the tab at index 1 and find the one that ends the expiry.
                const std::size_t expiryEnd = line.find('\t', 2);
                // The second argument of substr is a count, so it copies indexes 1 to expiryEnd,
                // both tabs included. "V\t350101000000Z\t\t1001\t..." has expiryEnd 15 and becomes
                // "R\t350101000000Z\t251201000000Z\t1001\t...": the state changes, the empty field
                // receives a revocation time, and the number of fields stays the same, which the
                // database parser insists on.
                out << "R" << line.substr(1, expiryEnd) << "251201000000Z" << line.substr(expiryEnd + 1) << "\n";
            }
        }
        return name;
    }

    // Static, so that SetUpTestSuite can fill it before any fixture object exists and the lambdas
    // run in children can reach it without capturing it.
    static vqc_test::TestPki* sm_pki;
};
vqc_test::TestPki* CertStoreIntegration::sm_pki = nullptr;

// One row for the verification of a server certificate. The chain starts with the server
// certificate, server is the name or address the user wanted to reach, and status and reasons are
// checked separately, because the same status, kAskUser, covers several reasons.
struct VerifyCase
{
    const char* name;
    std::vector<std::string> chain;
    const char* server;
    long status;
    // A set of bits. The rows give each defect its own value: 0x2 for the name, 0x4 for expired,
    // 0x8 for not yet valid, 0x10 for an issuer that leads to no trusted root, and 0x20 for the
    // purpose.
    unsigned int reasons;
};

TEST_F(CertStoreIntegration, ConfirmReasonsOfEachServerCertificate)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(std::string(kMachineCA) + "root.pem", sm_pki->text("root.pem"));
    // Puts a self-signed server certificate itself among the machine's CA files. This is what
    // makes the row "self-signed, in a CA file" succeed without any issuer, while the rogue chain,
    // absent from the directory, ends in 0x10. It has the ".crt" ending, so both endings are read
    // here.
    ns.writeFile(std::string(kMachineCA) + "pinned-leaf.crt", sm_pki->text("server-selfsigned.pem"));
    // The rows differ from the valid one in a single respect where possible, so that exactly one
    // bit is expected. "vpn.corp.example" and "a.b.corp.example" show the wildcard's reach: it
    // stands for one label, so the second name has one label too many and gives 0x2.
    const std::vector<VerifyCase> cases = {
        {"valid", {"server-valid.pem", "inter.pem"}, "gw.corp.example", 0, 0},
        {"valid by wildcard", {"server-valid.pem", "inter.pem"}, "vpn.corp.example", 0, 0},
        {"valid by address", {"server-valid.pem", "inter.pem"}, "10.1.2.3", 0, 0},
        {"wildcard one label only", {"server-valid.pem", "inter.pem"}, "a.b.corp.example", kAskUser, 0x2},
        {"expired", {"server-expired.pem", "inter.pem"}, "gw.corp.example", kAskUser, 0x4},
        {"not yet valid", {"server-notyet.pem", "inter.pem"}, "gw.corp.example", kAskUser, 0x8},
        {"wrong name", {"server-wrongname.pem", "inter.pem"}, "gw.corp.example", kAskUser, 0x2},
        {"wrong purpose", {"server-wrongpurpose.pem", "inter.pem"}, "gw.corp.example", kAskUser, 0x20},
        {"missing intermediate", {"server-valid.pem"}, "gw.corp.example", kAskUser, 0x10},
        {"self-signed, not trusted", {"server-wrongname.pem", "rogue-ca.pem"}, "other.example", kAskUser, 0x10},
        {"self-signed, in a CA file", {"server-selfsigned.pem"}, "gw.corp.example", 0, 0},
        {"client certificate offered as server", {"client-rsa.pem", "inter.pem"}, "Client RSA", kAskUser, 0x20},
        // "gw.corp.example", a NUL, ".rogue.example": refused before any name is compared.
        {"hidden NUL in the name", {"server-nul.pem", "inter.pem"}, "gw.corp.example", kThreat, 0},
    };
    expectInNamespace(ns,
                      [&cases]
                      {
                          long status = 0;
                          // One helper serves all rows, so a row that failed must leave nothing
                          // behind that changes the verdict of the next one.
                          CCertHelper helper(status, CERT_STORE_FILE_MACHINE, userName());
                          ASSERT_EQ(status, 0);
                          for (const auto& c : cases)
                          {
                              STACK_OF(X509)* chain = chainOf(c.chain);
                              // A value no row expects. If a verification returned without writing
                              // its reasons, the comparison below would fail, also in the rows
                              // that expect 0, where an initial 0 would hide the omission.
                              unsigned int reasons = 0xDEAD;
                              EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, c.server, reasons,
                                                                       CERT_VERIFY_REVOCATION_NONE, true, 0xC08),
                                        c.status)
                                  << c.name;
                              EXPECT_EQ(reasons, c.reasons) << c.name;
                              // Freed after both checks and in each round: the verification has
                              // only been lent the stack.
                              sk_X509_pop_free(chain, X509_free);
                          }
                          // Without collect-all the first check decides and no store is asked.
                          STACK_OF(X509)* chain = chainOf({"server-wrongname.pem", "inter.pem"});
                          // The same defect as in the "wrong name" row, now with false for
                          // collect-all. The reasons are again 0x2, but the status is the specific
                          // CERTIFICATE_ERROR_VERIFY_NAME_FAILED in place of kAskUser, so a
                          // caller's handling of the status depends on that flag.
                          unsigned int reasons = 0;
                          EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, "gw.corp.example",
                                                                   reasons, CERT_VERIFY_REVOCATION_NONE, false, 0xC08),
                                    CERTIFICATE_ERROR_VERIFY_NAME_FAILED);
                          EXPECT_EQ(reasons, 0x2u);
                          // A server verification needs the server context. CERT_CONTEXT_ANY is
                          // turned down as a bad parameter, even with collect-all on, rather than
                          // read as a wider permission. The chain is the one of the call before,
                          // so it is released once, after both.
                          EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_ANY, "gw.corp.example", reasons,
                                                                   CERT_VERIFY_REVOCATION_NONE, true, 0xC08),
                                    CERTIFICATE_ERROR_BAD_PARAMETER);
                          sk_X509_pop_free(chain, X509_free);
                      });
}

// One row for a verification that must fail and leave exactly one log line. Two defects, one that
// lets the user decide and one that does not, are each run through both forms, which shows that
// the importance follows the form and not the defect.
struct LoggedFailureCase
{
    const char* name;
    bool storeContext; // the form of the TLS callback; else the stack form
    std::vector<std::string> chain;
    long status;
    // The letter by which LogCapture::count selects: 'W' for the rows expecting a warning and 'E'
    // for those expecting an error.
    char importance;
    // The two forms log under different class names, so this text also tells which of them
    // reported the failure. It has to match the logged function name letter for letter.
    const char* invoked;
};

// The line a failed verification is logged with: the store's function, the status
// and "Ask User Error" for a status that lets the user decide, else nothing.
std::string failureLine(const LoggedFailureCase& c)
{
    // Large enough for the longest result: "-2147483648 (0x80000000)" has 24 characters, and the
    // terminating NUL makes 25. The casts bring a long of 64 bits down to 32 first, so that the
    // hexadecimal part of a negative status has eight digits, as in "-1 (0xFFFFFFFF)".
    char code[32];
    std::snprintf(code, sizeof(code), "%d (0x%.8X)", static_cast<int>(c.status), static_cast<unsigned>(c.status));
    // The text must equal what the code under test logs, including the line ends and the space
    // after "Description:", which stays when no description follows. A change to the log format
    // has to be made here as well.
    return std::string("Invoked Function: ") + c.invoked + "\nReturn Code: " + code +
           "\nDescription: " + (c.status == kAskUser ? "Ask User Error" : "") + "\n";
}

// A failed verification is logged at the importance its form gives it: a warning
// in the form of the TLS callback, an error in the stack form (which the PKCS#7
// form goes through), whether or not the user may be asked.
TEST_F(CertStoreIntegration, VerificationFailuresAreLoggedAtTheImportanceOfTheirForm)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(std::string(kMachineCA) + "root.pem", sm_pki->text("root.pem"));
    const std::vector<LoggedFailureCase> cases = {
        {"store context, missing intermediate",
         true,
         {"server-valid.pem"},
         kAskUser,
         'W',
         "CCollectiveCertStore::VerifyServerCertificate"},
        {"store context, hidden NUL in the name",
         true,
         {"server-nul.pem", "inter.pem"},
         kThreat,
         'W',
         "CCollectiveCertStore::VerifyServerCertificate"},
        {"stack, missing intermediate",
         false,
         {"server-valid.pem"},
         kAskUser,
         'E',
         "CCertStore::VerifyServerCertificate"},
        {"stack, hidden NUL in the name",
         false,
         {"server-nul.pem", "inter.pem"},
         kThreat,
         'E',
         "CCertStore::VerifyServerCertificate"},
    };
    expectInNamespace(
        ns,
        [&cases](vqc_test::LogCapture& log)
        {
            long status = 0;
            CCertHelper helper(status, CERT_STORE_FILE_MACHINE, userName());
            ASSERT_EQ(status, 0);
            for (const auto& c : cases)
            {
                const std::string line = failureLine(c);
                // The log keeps growing over the rows, so both counts are taken before the
                // verification and compared as differences afterwards. The absolute count would
                // also include equal lines written earlier, for instance while the helper was set
                // up.
                const std::size_t before = log.count(line);
                const std::size_t atImportanceBefore = log.count(line, c.importance);
                unsigned int reasons = 0;
                STACK_OF(X509)* chain = chainOf(c.chain);
                if (c.storeContext)
                {
                    // X509_STORE_CTX_init takes the leaf apart from the other certificates.
                    // Shifting moves the first element out of the stack and its ownership to this
                    // variable, so what remains in the chain are the untrusted intermediates
                    // alone.
                    X509* leaf = sk_X509_shift(chain);
                    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
                    // The context gets no X509_STORE, so it brings certificates but no trust; that
                    // has to come from the helper's stores. For the row with a single certificate
                    // the stack is empty after the shift, and null is passed to say that the peer
                    // sent nothing else.
                    ASSERT_EQ(X509_STORE_CTX_init(ctx, nullptr, leaf, sk_X509_num(chain) > 0 ? chain : nullptr), 1);
                    std::string thumbprint;
                    EXPECT_EQ(helper.VerifyServerCertificate(ctx, CERT_CONTEXT_SERVER, "gw.corp.example", thumbprint,
                                                             reasons, CERT_VERIFY_REVOCATION_NONE, true, 0xC08),
                              c.status)
                        << c.name;
                    // The context only borrows the leaf and the stack, so it goes first. The leaf
                    // needs its own X509_free because, once shifted out, the sk_X509_pop_free
                    // below no longer reaches it.
                    X509_STORE_CTX_free(ctx);
                    X509_free(leaf);
                }
                else
                {
                    EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                             CERT_VERIFY_REVOCATION_NONE, true, 0xC08),
                              c.status)
                        << c.name;
                }
                sk_X509_pop_free(chain, X509_free);
                // The two checks belong together. A line logged at the wrong importance passes
                // this one and fails the next; a line logged once as a warning and once as an
                // error passes the next and fails this one, with a difference of 2.
                EXPECT_EQ(log.count(line) - before, 1u) << c.name;
                EXPECT_EQ(log.count(line, c.importance) - atImportanceBefore, 1u) << c.name;
            }
        });
}

TEST_F(CertStoreIntegration, PinsAndThumbprints)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(std::string(kMachineCA) + "root.pem", sm_pki->text("root.pem"));
    // Builds the pin of the intermediate: its public key in DER form, hashed with SHA-512, which
    // is 64 bytes or 128 hexadecimal digits. The -r format puts the input's name behind the
    // digest, and cut keeps the first 128 characters only.
    std::string interPin = sm_pki->shell("openssl x509 -in inter.pem -pubkey -noout | openssl pkey -pubin -outform DER"
                                         " | openssl dgst -sha512 -r | cut -c1-128");
    interPin.erase(interPin.find_last_not_of("\n") + 1);
    // openssl prints lower-case digits, while the pin is handed to the helper in upper case.
    std::transform(interPin.begin(), interPin.end(), interPin.begin(), ::toupper);
    expectInNamespace(
        ns,
        [&interPin]
        {
            long status = 0;
            CCertHelper helper(status, CERT_STORE_FILE_MACHINE, userName());
            ASSERT_EQ(status, 0);
            const std::vector<std::string> names = {"server-valid.pem", "inter.pem"};
            // The rows run in order on one helper, and the order carries meaning: each list has to
            // replace the one before. The empty list comes after a pin that does not match, so it
            // would still fail with 0x20000 if setting it did not remove that pin.
            struct
            {
                std::list<std::string> pins;
                long status;
                unsigned int reasons;
            } cases[] = {
                {{interPin}, 0, 0},
                {{std::string(128, 'A')}, CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED, 0x20000},
                {{}, 0, 0},
            };
            for (const auto& c : cases)
            {
                ASSERT_EQ(helper.SetCertificatePinList(c.pins), 0);
                STACK_OF(X509)* chain = chainOf(names);
                unsigned int reasons = 0;
                EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                         CERT_VERIFY_REVOCATION_NONE, true, 0xC08),
                          c.status);
                EXPECT_EQ(reasons, c.reasons);
                sk_X509_pop_free(chain, X509_free);
            }

            std::string thumbprint;
            const auto der = sm_pki->der("server-valid.pem");
            ASSERT_EQ(helper.GetCertThumbprint(der, thumbprint, HASH_ALG_SHA1), 0);
            // SHA-1 yields 20 bytes, written as two hexadecimal digits each.
            EXPECT_EQ(thumbprint.size(), 40u);
            X509_STORE_CTX* ctx = X509_STORE_CTX_new();
            X509* leaf = sm_pki->x509("server-valid.pem");
            // Only the leaf goes into the context: no store and no intermediates. The thumbprint
            // checks need nothing more, and the verification further down relies on the
            // intermediate being absent.
            ASSERT_EQ(X509_STORE_CTX_init(ctx, nullptr, leaf, nullptr), 1);
            EXPECT_EQ(helper.CheckServerCertThumbprint(ctx, thumbprint, HASH_ALG_SHA1), 0);
            std::string lower = thumbprint;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            // The comparison is exact, letter case included. The same digits in lower case count
            // as a mismatch, so thumbprints from elsewhere have to be brought into the form that
            // GetCertThumbprint returns.
            EXPECT_EQ(helper.CheckServerCertThumbprint(ctx, lower, HASH_ALG_SHA1), CERTSTORE_ERROR_HASH_MISMATCH);
            std::string verifiedThumbprint;
            unsigned int reasons = 0;
            // The verification fails for want of the intermediate, hence 0x10, but it must still
            // hand out the leaf's thumbprint, since a caller that asks the user needs it to
            // identify the certificate. The pin list is empty by now, so pins do not add a reason.
            EXPECT_EQ(helper.VerifyServerCertificate(ctx, CERT_CONTEXT_SERVER, "gw.corp.example", verifiedThumbprint,
                                                     reasons, CERT_VERIFY_REVOCATION_NONE, true, 0xC08),
                      kAskUser);
            EXPECT_EQ(reasons, 0x10u);
            EXPECT_EQ(verifiedThumbprint, thumbprint);
            X509_STORE_CTX_free(ctx);
            X509_free(leaf);
        });
}

TEST_F(CertStoreIntegration, OcspAnswersAndFailures)
{
    // Both databases come from the intact "index.txt" and differ from it in one certificate.
    // Answers for the same certificate thus change only with the database that a responder is
    // started on.
    const std::string revokedIndex = indexVariant("server-valid.pem", true);
    const std::string unknownIndex = indexVariant("server-valid.pem", false);
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&]
                      {
                          // Shared by the clients that check creates, so it is released at the
                          // very end of this body, after the last of those calls.
                          STACK_OF(X509)* trusted = chainOf({"root.pem"});
                          auto check =
                              [&](const std::vector<std::string>& chainNames, std::chrono::milliseconds timeout)
                          {
                              long status = 0;
                              // A new client for each call, so no answer or connection carries
                              // over from one case to the next. This matters because the cases ask
                              // about the same certificate and expect different results.
                              COpenSSLOCSPClient client(status, trusted, timeout);
                              EXPECT_EQ(status, 0);
                              // The client takes a list of raw pointers. This second list holds
                              // the ownership and lives until after CheckRevocationStatus has
                              // returned; without it each certificate would be destroyed at the
                              // end of its loop round.
                              std::list<std::unique_ptr<COpenSSLCertificate>> owned;
                              std::list<CCertificate*> chain;
                              for (const auto& name : chainNames)
                              {
                                  owned.push_back(open(name));
                                  chain.push_back(owned.back().get());
                              }
                              return client.CheckRevocationStatus(chain);
                          };
                          const std::vector<std::string> chain = {"server-valid.pem", "inter.pem"};
                          // Each row names the database and the signer of a responder and the
                          // result to expect. The first three vary the database alone, the last
                          // two the signer, so a wrong result points at either the reading of the
                          // status or the trust in the signature.
                          const struct
                          {
                              const char* what;
                              std::string index;
                              const char* signer;
                              std::vector<std::string> chain;
                              long expected;
                          } answered[] = {
                              {"good", "index.txt", "ocsp-signer", chain, 0},
                              {"revoked", revokedIndex, "ocsp-signer", chain, OCSPCLIENT_ERROR_RESPONSE_STATUS_REVOKED},
                              {"unknown", unknownIndex, "ocsp-signer", chain, OCSPCLIENT_ERROR_RESPONSE_STATUS_UNKNOWN},
                              {"signed by the issuer itself", "index.txt", "inter", chain, 0},
                              // A responder certified by a CA that only came with the peer's chain is not trusted.
                              {"rogue signer",
                               "index.txt",
                               "rogue-signer",
                               {"server-valid.pem", "inter.pem", "rogue-ca.pem", "rogue-signer.pem"},
                               OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR},
                          };
                          for (const auto& c : answered)
                          {
                              // Lives for one round only, so that the next responder finds the
                              // port free. The later step that expects no listener also depends on
                              // all responders having gone out of scope by then.
                              vqc_test::OcspResponder responder(sm_pki->dir(), c.index, c.signer);
                              // Checked first, since a responder that failed to start would show
                              // up as a timeout of the client and be mistaken for a defect in it.
                              ASSERT_TRUE(responder.listening()) << c.what;
                              const long status = check(c.chain, std::chrono::seconds(10));
                              EXPECT_EQ(status, c.expected) << c.what;
                          }

                          // The trust anchors given as certificate objects; without any, the
                          // responder's answer is not trusted.
                          {
                              std::list<std::unique_ptr<COpenSSLCertificate>> owned;
                              std::list<CCertificate*> members;
                              for (const auto& name : chain)
                              {
                                  owned.push_back(open(name));
                                  members.push_back(owned.back().get());
                              }
                              const std::unique_ptr<COpenSSLCertificate> root = open("root.pem");
                              // The two rounds differ in the anchors alone: with the root the
                              // answer is accepted, with an empty list the same good answer is a
                              // verification error, so no anchors does not mean no check. The
                              // suffix in 0L gives both pairs the same type, without which the
                              // braces could not form one list.
                              for (const auto& [anchors, expected] :
                                   {std::pair{std::list<CCertificate*>{root.get()}, 0L},
                                    std::pair{std::list<CCertificate*>{}, OCSPCLIENT_ERROR_CERTIFICATE_VERIFY_ERROR}})
                              {
                                  vqc_test::OcspResponder responder(sm_pki->dir(), "index.txt", "ocsp-signer");
                                  ASSERT_TRUE(responder.listening());
                                  // Starts at a value other than success, so the assertion after
                                  // the constructor proves that the constructor has set it.
                                  long status = -1;
                                  COpenSSLOCSPClient client(status, anchors, std::chrono::seconds(10));
                                  ASSERT_EQ(status, 0);
                                  EXPECT_EQ(client.CheckRevocationStatus(members), expected) << anchors.size();
                              }
                          }

                          // Of two responders, a revoked answer stands whatever the other says.
                          const std::string twoRevoked = indexVariant("server-tworesponders.pem", true);
                          // Both orders are needed. With the revoked answer first, a client that
                          // stops at the first answer would pass; with the good answer first, that
                          // client would report success and fail the test.
                          for (const auto& [first, second] : {std::pair{twoRevoked, std::string("index.txt")},
                                                              std::pair{std::string("index.txt"), twoRevoked}})
                          {
                              // Two ports, as both responders have to be up at the same time. Each
                              // works on its own database, one with the certificate revoked and
                              // one without.
                              vqc_test::OcspResponder one(sm_pki->dir(), first, "ocsp-signer", 8931);
                              vqc_test::OcspResponder two(sm_pki->dir(), second, "ocsp-signer", 8932);
                              ASSERT_TRUE(one.listening() && two.listening());
                              EXPECT_EQ(check({"server-tworesponders.pem", "inter.pem"}, std::chrono::seconds(10)),
                                        OCSPCLIENT_ERROR_RESPONSE_STATUS_REVOKED)
                                  << first << " then " << second;
                          }

                          // Nothing listens: refused at once.
                          EXPECT_EQ(check(chain, std::chrono::seconds(10)), OCSPCLIENT_ERROR_TIMEOUT);

                          // A responder that accepts and never answers: the exchange's time limit ends it.
                          const int listener = socket(AF_INET, SOCK_STREAM, 0);
                          const int reuse = 1;
                          // The port was used by a responder a moment ago, and its closed
                          // connections may linger in TIME_WAIT. Without this option bind could
                          // then fail with "address already in use".
                          setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
                          sockaddr_in address = {};
                          address.sin_family = AF_INET;
                          address.sin_port = htons(8931);
                          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                          ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
                          // The test never calls accept. The kernel completes connections on its
                          // own and keeps them in the backlog, so the client connects, sends its
                          // request and then waits for an answer that does not come.
                          ASSERT_EQ(listen(listener, 4), 0);
                          // A short limit of 300 ms keeps the test quick. The result is the same
                          // code as for a refused connection, so callers cannot tell a silent
                          // responder from an absent one by the status.
                          EXPECT_EQ(check(chain, std::chrono::milliseconds(300)), OCSPCLIENT_ERROR_TIMEOUT);
                          close(listener);

                          // A certificate whose issuer is nowhere stops the walk before any traffic.
                          EXPECT_EQ(check({"server-valid.pem"}, std::chrono::seconds(10)),
                                    OCSPCLIENT_ERROR_ISSUER_CERTIFICATE_NOT_FOUND);
                          sk_X509_pop_free(trusted, X509_free);
                      });
}

TEST_F(CertStoreIntegration, OcspThroughTheStores)
{
    const std::string revokedIndex = indexVariant("server-valid.pem", true);
    vqc_test::PrivateNamespace ns;
    // Only the root is installed. The intermediate has to arrive with the chain or be added to the
    // store by hand, as the cases below do.
    ns.writeFile(std::string(kMachineCA) + "root.pem", sm_pki->text("root.pem"));
    expectInNamespace(
        ns,
        [&]
        {
            long status = 0;
            // The same helper asks about the same certificate against three states of the
            // responder: revoked, good and absent. A remembered answer from an earlier step would
            // make a later one fail.
            CCertHelper helper(status, CERT_STORE_FILE_MACHINE, userName());
            ASSERT_EQ(status, 0);
            {
                vqc_test::OcspResponder responder(sm_pki->dir(), revokedIndex, "ocsp-signer");
                ASSERT_TRUE(responder.listening());
                STACK_OF(X509)* chain = chainOf({"server-valid.pem", "inter.pem"});
                // Revocation is final even with collect-all on: the status is the specific error
                // and not kAskUser, although a reason, 0x40, is reported along with it.
                unsigned int reasons = 0;
                EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                         CERT_VERIFY_REVOCATION_OCSP, true, 0xC08),
                          CERTIFICATE_ERROR_VERIFY_REVOKED);
                EXPECT_EQ(reasons, 0x40u);
                sk_X509_pop_free(chain, X509_free);
            }
            {
                vqc_test::OcspResponder responder(sm_pki->dir(), "index.txt", "ocsp-signer");
                ASSERT_TRUE(responder.listening());
                STACK_OF(X509)* chain = chainOf({"server-valid.pem", "inter.pem"});
                unsigned int reasons = 0;
                EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                         CERT_VERIFY_REVOCATION_OCSP, true, 0xC08),
                          0);
                EXPECT_EQ(reasons, 0u);
                sk_X509_pop_free(chain, X509_free);
            }
            {
                // A good answer does not turn the store's ask-user verdict into success.
                vqc_test::OcspResponder responder(sm_pki->dir(), "index.txt", "ocsp-signer");
                ASSERT_TRUE(responder.listening());
                CFileCertStore store(status, userName(), CERT_STORE_FILE_MACHINE);
                ASSERT_EQ(status, 0);
                const auto inter = sm_pki->der("inter.pem");
                // This form of the verification takes one certificate in DER and no chain, so the
                // intermediate must be added beforehand. Otherwise the path to the root would be
                // incomplete, and the wrong name would not be the sole defect.
                ASSERT_EQ(store.AddVerificationCertificate(static_cast<unsigned int>(inter.size()), inter.data()), 0);
                const auto leaf = sm_pki->der("server-wrongname.pem");
                unsigned int reasons = 0;
                EXPECT_EQ(store.VerifyServerCertificate(static_cast<unsigned int>(leaf.size()), leaf.data(),
                                                        CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                        CERT_VERIFY_REVOCATION_OCSP, false),
                          CERTIFICATE_ERROR_VERIFY_NAME_FAILED);
                // Only the name is reported. The responder's good answer adds no reason of its own
                // and takes none away.
                EXPECT_EQ(reasons, 0x2u);
            }
            {
                // No responder: the certificate cannot be confirmed unasked.
                STACK_OF(X509)* chain = chainOf({"server-valid.pem", "inter.pem"});
                unsigned int reasons = 0;
                EXPECT_EQ(helper.VerifyServerCertificate(chain, CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                         CERT_VERIFY_REVOCATION_OCSP, true, 0xC08),
                          kAskUser);
                // Differs from the 0x40 of a revoked certificate. An unreachable responder proves
                // nothing against the certificate, so the decision goes to the user, while a
                // revoked answer does not.
                EXPECT_EQ(reasons, 0x40000u);
                sk_X509_pop_free(chain, X509_free);
            }
        });
}

// Every regular file below dir with its mode, relative to dir.
std::map<std::string, mode_t> filesBelow(const std::string& dir)
{
    std::map<std::string, mode_t> files;
    // With the error code given, a directory that does not exist produces an empty iteration and
    // so an empty map, where the other constructor would throw.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
    {
        struct stat info = {};
        // lstat describes a link itself and not its target, so a dangling link gets an entry too.
        // Directories are also listed, with their modes. An entry that cannot be examined is left
        // out.
        if (lstat(entry.path().c_str(), &info) == 0)
        {
            // The keys are relative only if dir ends in a slash: with "/h/.varek/certificates/"
            // the entry becomes "ca", without the last slash it would be "/ca". The mask removes
            // the file type and keeps the permission bits, giving 0700 for a private directory.
            files[entry.path().string().substr(dir.size())] = info.st_mode & 07777;
        }
    }
    return files;
}

TEST_F(CertStoreIntegration, Pkcs12ImportByAUserWithoutRoot)
{
    vqc_test::PrivateNamespace ns;
    // Creates the directory that the planted link will point into. The file "stolen.key" itself
    // does not exist, so its later presence would prove that something was written through the
    // link.
    ns.writeFile("/opt/victim-dir/.keep", "");
    // Turns the fingerprint output, in which colons separate the bytes, into 40 plain upper-case
    // digits: everything up to '=' goes, then the colons and the line end. "AB:CD" becomes "ABCD".
    const auto sha1 = [](const std::string& pem)
    {
        std::string text = sm_pki->shell("openssl x509 -noout -fingerprint -sha1 -in " + pem);
        text = text.substr(text.find('=') + 1);
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ':' || c == '\n'; }), text.end());
        return text;
    };
    const std::string clientSha1 = sha1("client-rsa.pem");
    // Two spellings of one value are needed: upper case to look the certificate up by its
    // thumbprint, lower case for the names of the files the import writes.
    std::string clientName = clientSha1;
    std::transform(clientName.begin(), clientName.end(), clientName.begin(), ::tolower);
    std::string interName = sha1("inter.pem");
    std::transform(interName.begin(), interName.end(), interName.begin(), ::tolower);
    const auto p12 = sm_pki->bytes("client-rsa.p12");
    const auto legacy = sm_pki->bytes("client-rsa-legacy.p12");
    const auto noKeyUsage = sm_pki->bytes("client-noku.p12");

    expectInNamespace(
        ns,
        [&]
        {
            // Name and home directory are determined while the process still has its first user
            // id. After setuid the same lookup would lead to a different account and a different
            // store path.
            const std::string user = userName();
            const std::string home = getpwnam(user.c_str())->pw_dir;
            const std::string store = home + "/.varek/certificates/";
            // A planted link where the key will go must not be followed.
            ASSERT_TRUE(std::filesystem::create_directories(store + "client/private"));
            std::filesystem::create_symlink("/opt/victim-dir/stolen.key",
                                            store + "client/private/" + clientName + ".key");
            // The unprivileged user must be able to reach its home directory.
            ASSERT_EQ(chmod(std::filesystem::path(home).parent_path().c_str(), 0711), 0);
            // The recursive iteration below yields the contents of home but not home itself, so
            // home is handed over separately.
            ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            {
                // lchown changes the link itself. chown would follow the planted link to a file
                // that does not exist and fail.
                ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
            }
            // The group goes first: once the user id is no longer root's, the process has lost the
            // right to change its group.
            ASSERT_EQ(setgid(65534), 0);
            ASSERT_EQ(setuid(65534), 0);

            // Declared before the helper, so it is destroyed after it and is available during the
            // helper's whole life.
            vqc_test::InMemoryCrypt crypt;
            ASSERT_TRUE(crypt.ready());
            long status = 0;
            CCertHelper helper(status, CERT_STORE_FILE_USER, user);
            ASSERT_EQ(status, 0);

            CCertificate* imported = nullptr;
            // A wrong password is reported as such, so that the user can be asked for it.
            EXPECT_EQ(helper.ImportPKCS12(static_cast<unsigned int>(p12.size()), p12.data(), "wrong", "", imported,
                                          CERT_STORE_ALL),
                      CERTSTORE_ERROR_BAD_PKCS12_PASSWORD);
            // An empty password for a protected container gives the same status as a wrong one. A
            // caller can therefore try without a password first and ask the user on this status.
            EXPECT_EQ(helper.ImportPKCS12(static_cast<unsigned int>(p12.size()), p12.data(), "", "", imported,
                                          CERT_STORE_ALL),
                      CERTSTORE_ERROR_BAD_PKCS12_PASSWORD);
            // A failed import must leave the output pointer alone, or a caller that deletes it
            // unconditionally would free something it does not own.
            EXPECT_EQ(imported, nullptr);
            // Taken after the two failed attempts and before the first successful one. The check
            // after the loop uses it to show that the planted link was still in place when the
            // real import began.
            const auto beforeImport = filesBelow(store);

            // The second time from the container the legacy export writes (RC2-40, 3DES).
            for (int round = 0; round < 2; ++round)
            {
                const auto& container = round == 0 ? p12 : legacy;
                ASSERT_EQ(helper.ImportPKCS12(static_cast<unsigned int>(container.size()), container.data(),
                                              "p12-secret", "", imported, CERT_STORE_ALL),
                          0)
                    << "round " << round;
                ASSERT_NE(imported, nullptr);
                delete imported;
                imported = nullptr;
                // Compared as a whole, so a leftover temporary file would fail the test just as a
                // wrong mode would. Certificates may be read by others, the key and the
                // directories only by the owner. The key's 0600 also shows that the link is gone,
                // since Linux reports 0777 for a link.
                const std::map<std::string, mode_t> expected = {
                    {"ca", 0700},
                    {"ca/" + interName + ".pem", 0644},
                    {"client", 0700},
                    {"client/" + clientName + ".pem", 0644},
                    {"client/private", 0700},
                    {"client/private/" + clientName + ".key", 0600},
                };
                EXPECT_EQ(filesBelow(store), expected) << "round " << round;
            }
            EXPECT_EQ(beforeImport.count("client/private/" + clientName + ".key"), 1u);
            // The counterpart to the mode check: the key has taken the place of the link, and
            // nothing was written at the target.
            EXPECT_FALSE(std::filesystem::exists("/opt/victim-dir/stolen.key"));

            // The imported certificate is found, opened and signs with its key.
            CCertificate* cert = nullptr;
            ASSERT_EQ(helper.OpenClientCertificate(clientSha1, cert, CERT_STORE_FILE_USER), 0);
            // 32 bytes is the length of a SHA-256 digest, the algorithm named in the call; the
            // content does not matter for signing. sigLen tells the call how much room the buffer
            // has, and 256 bytes suffice for an RSA key of up to 2048 bits.
            std::vector<unsigned char> digest(32, 0x42);
            std::vector<unsigned char> signature(256);
            unsigned int sigLen = 256;
            EXPECT_EQ(cert->SignHash(digest.data(), 32, signature.data(), sigLen, HASH_ALG_SHA256, RSA_PADDING_PKCS1),
                      0);
            std::vector<unsigned char> pkcs7;
            EXPECT_EQ(helper.GetCertPKCS7(cert, pkcs7), 0);
            std::list<std::vector<unsigned char>> ders;
            EXPECT_EQ(helper.GetCertificateChain(pkcs7, ders), 0);
            // The client certificate and the intermediate that came in the container. The root was
            // not imported, so the chain ends below it, and this is not an error.
            EXPECT_EQ(ders.size(), 2u);
            delete cert;

            // Profile criteria select among the client certificates; a second one has
            // no key-usage extension.
            ASSERT_EQ(helper.ImportPKCS12(static_cast<unsigned int>(noKeyUsage.size()), noKeyUsage.data(), "p12-secret",
                                          "", imported, CERT_STORE_ALL),
                      0);
            delete imported;
            imported = nullptr;
            // Each row is a profile's filter with the common names it must select, in order. The
            // second row shows that several name parts can be combined with commas and that
            // "^client rsa" finds "Client RSA", so letter case is ignored. The third fits by
            // issuer but asks for an extended usage that no client certificate has.
            const struct
            {
                const char* distName;
                const char* keyUsage;
                bool keyUsageRequired;
                const char* extKeyUsage;
                std::vector<std::string> matches;
            } criteria[] = {
                {"CN=Client RSA", "", false, "clientAuth", {"Client RSA"}},
                {"CN=^client rsa,O=Test PKI", "", false, "", {"Client RSA"}},
                {"ISSUER-CN=Test Intermediate CA", "", false, "serverAuth", {}},
                {"CN=Nobody", "", false, "", {}},
                // Digital signature asked for: a certificate without the extension is
                // kept but ranked last, unless the extension is required.
                {"ISSUER-CN=Test Intermediate CA", "8", false, "clientAuth", {"Client RSA", "Client NoKU"}},
                {"ISSUER-CN=Test Intermediate CA", "8", true, "clientAuth", {"Client RSA"}},
            };
            for (const auto& c : criteria)
            {
                CERT_ENTRY entry;
                // strncpy fills the rest of the field with NULs when the value is shorter, so each
                // value of the table ends properly. The limit of one less than the field's size
                // keeps a long value from taking the last byte.
                std::strncpy(entry.distName, c.distName, sizeof(entry.distName) - 1);
                std::strncpy(entry.keyUsage, c.keyUsage, sizeof(entry.keyUsage) - 1);
                entry.matchOnlyCertsWithKU = c.keyUsageRequired;
                std::strncpy(entry.extKeyUsage, c.extKeyUsage, sizeof(entry.extKeyUsage) - 1);
                std::list<CCertificate*> found;
                (void)helper.GetClientCertificates(&entry, nullptr, found, CERT_STORE_ALL);
                // Compared as a vector, so order counts: in the fifth row "Client NoKU" has to
                // come after "Client RSA". The status of the search is ignored because two rows
                // expect no match, and the names alone decide.
                std::vector<std::string> names;
                for (CCertificate* match : found)
                {
                    CERT_PROPERTIES* props = nullptr;
                    ASSERT_EQ(match->GetProperties(props), 0);
                    // The name is copied into the vector before the properties are released, as
                    // props is not to be used after FreeProperties.
                    names.emplace_back(props->commonName);
                    EXPECT_EQ(match->FreeProperties(props), 0);
                }
                EXPECT_EQ(names, c.matches) << c.distName << " " << c.keyUsage;
                // The certificates found belong to the caller. They are returned through the
                // helper once their names have been copied.
                helper.FreeCertificates(found);
            }
            // A text of the right length for a SHA-1 thumbprint that fits none of the imported
            // certificates. It leads to "no such entry" and not to a parameter error.
            EXPECT_EQ(helper.OpenClientCertificate(std::string(40, '0'), cert, CERT_STORE_ALL),
                      CERTIFICATE_ERROR_NO_SUCH_ENTRY);
        });
}

TEST_F(CertStoreIntegration, FileStoreLayoutAndSystemCADirectory)
{
    vqc_test::PrivateNamespace ns;
    const std::string userStore = ns.home() + "/.varek/certificates/";
    // Three candidates of which one counts. "u.crt" has its key under private with the same base
    // name; "v.pem" has no key; "w.PEM" has a key, but its ending is in upper case. The
    // enumeration must return one certificate, so both the key and the exact ending are required.
    ns.writeFile(userStore + "client/u.crt", sm_pki->text("client-rsa.pem"));
    ns.writeFile(userStore + "client/private/u.key", sm_pki->text("client-rsa.key"), 0600);
    ns.writeFile(userStore + "client/v.pem", sm_pki->text("client-ec.pem"));
    ns.writeFile(userStore + "client/w.PEM", sm_pki->text("client-ec.pem"));
    ns.writeFile(userStore + "client/private/w.key", sm_pki->text("client-ec.key"), 0600);
    // Two certificates in one file. The chain of three found below, client, intermediate and root,
    // is possible only if the file is read beyond its first block.
    ns.writeFile(userStore + "ca/bundle.pem", sm_pki->text("inter.pem") + sm_pki->text("root.pem"));
    expectInNamespace(
        ns,
        []
        {
            long status = 0;
            CFileCertStore store(status, userName(), CERT_STORE_FILE_USER);
            ASSERT_EQ(status, 0);
            std::list<CCertificate*> certs;
            ASSERT_EQ(store.Enumerate(CERT_TYPE_USER, certs), 0);
            ASSERT_EQ(certs.size(), 1u);
            CERT_PROPERTIES* props = nullptr;
            ASSERT_EQ(certs.front()->GetProperties(props), 0);
            EXPECT_EQ(props->commonName, "Client RSA");
            ASSERT_EQ(certs.front()->FreeProperties(props), 0);
            std::list<CCertificate*> chain;
            EXPECT_EQ(store.GetCertChain(certs.front(), chain), 0);
            EXPECT_EQ(chain.size(), 3u);
            // FreeCertList returns how many certificates it released, so these two checks also
            // confirm that the lists still held what the calls before had put in.
            EXPECT_EQ(store.FreeCertList(chain), 3);
            EXPECT_EQ(store.FreeCertList(certs), 1);
            EXPECT_EQ(store.Enumerate(CERT_TYPE_SERVER, certs), CERTSTORE_ERROR_CERT_NOT_FOUND);

            // The system CA directory counts only while no one but root can write to it.
            CFileCertStore machine(status, userName(), CERT_STORE_FILE_MACHINE);
            ASSERT_EQ(status, 0);
            // An empty file system over the system's CA directory, visible in this namespace only.
            // It hides the CAs of the host, which could otherwise influence the verdicts. The root
            // is copied afterwards, since the mount covers whatever was in the directory before.
            ASSERT_EQ(mount("tmpfs", "/etc/ssl/certs", "tmpfs", 0, "mode=0755"), 0);
            std::filesystem::copy_file(sm_pki->path("root.pem"), "/etc/ssl/certs/test-root.pem");
            const auto inter = sm_pki->der("inter.pem");
            const auto leaf = sm_pki->der("server-valid.pem");
            // With 0775 the group may write, so the directory is ignored and the root is missing:
            // 0x10. With 0755 the same file is trusted: 0. Both rounds use one store object, so
            // the permissions have to be examined at each verification and not once at
            // construction.
            for (const auto& [mode, expectedReasons] : {std::pair{0775u, 0x10u}, std::pair{0755u, 0u}})
            {
                ASSERT_EQ(chmod("/etc/ssl/certs", mode), 0);
                ASSERT_EQ(machine.AddVerificationCertificate(static_cast<unsigned int>(inter.size()), inter.data()), 0);
                unsigned int reasons = 0;
                // The reasons tell what was trusted; the status follows from them.
                (void)machine.VerifyServerCertificate(static_cast<unsigned int>(leaf.size()), leaf.data(),
                                                      CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                      CERT_VERIFY_REVOCATION_NONE, false);
                EXPECT_EQ(reasons, expectedReasons) << std::oct << mode;
                // Removes the intermediate so that the next round, which adds it again, starts
                // from the same state.
                ASSERT_EQ(machine.ClearVerificationCertificates(), 0);
            }
        });
}
// A verification reads only the CA certificates on the chain's issuer path, so
// the way a CA is stored must not change whether it is found.
TEST_F(CertStoreIntegration, CAFilesFoundWhateverTheirShape)
{
    vqc_test::PrivateNamespace ns;
    const std::string root = sm_pki->text("root.pem");
    const std::string inter = sm_pki->text("inter.pem");
    // The "TRUSTED CERTIFICATE" form of OpenSSL, which has a different PEM header and carries
    // trust settings behind the certificate. A reader that looks for the usual header alone would
    // miss it.
    const std::string trustedRoot = sm_pki->shell("openssl x509 -trustout -in root.pem");
    const std::string brokenBlock = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    std::string crlfRoot;
    // Puts three obstacles before the root: a line of text, a private key, and a BEGIN line
    // without its closing dashes. Each "\n" then becomes "\r\n". A reader must pass over all of
    // this and still find the block that follows.
    for (const char c : "CA bundle\n" + sm_pki->text("client-ec.key") + "-----BEGIN CERTIFICATE\n" + root)
    {
        crlfRoot += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // OpenSSL's directory lookup expects links named by the subject hash, eight hexadecimal
    // digits, and a counter. Taking 8 characters drops the line end of the command's output.
    const std::string rootHashLink =
        sm_pki->shell("openssl x509 -noout -subject_hash -in root.pem").substr(0, 8) + ".0";
    // One way of storing the CAs per row. A result of 0 means that the chain reached the root,
    // 0x10 that it did not. The rows with a broken block show that a file is taken as a whole or
    // not at all: the intact root in it does not count, but a separate file with the same root
    // still does.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // path under the user store or absolute, text
        // When true, the intermediate is added to the store directly, so the row is about finding
        // the root alone. The first two rows leave it false because they test that the
        // intermediate is found in files as well.
        bool interHandedIn;
        unsigned int reasons;
    } cases[] = {
        {"chain of two in one user file", {{"ca/both.pem", inter + root}}, false, 0},
        {"intermediate and root in separate directories",
         {{"ca/i.crt", inter}, {"/etc/ssl/certs/r.pem", root}},
         false,
         0},
        {"root as single file and again in the bundle",
         {{"/etc/ssl/certs/r.pem", root}, {"/etc/ssl/certs/ca-certificates.crt", inter + root}},
         true,
         0},
        {"root only in the bundle", {{"/etc/ssl/certs/ca-certificates.crt", inter + root}}, true, 0},
        {"root in trusted-certificate form", {{"ca/r.pem", trustedRoot}}, true, 0},
        {"root only behind a hash link", {{"r.der", root}, {"/etc/ssl/certs/" + rootHashLink, ""}}, true, 0x10},
        {"root in a file with a broken block", {{"ca/r.pem", brokenBlock + root}}, true, 0x10},
        // The bundle, read first, adds nothing; its copy of the root must not
        // hide the single file's.
        {"root as single file and in a bundle with a broken block",
         {{"/etc/ssl/certs/r.pem", root}, {"/etc/ssl/certs/ca-certificates.crt", root + brokenBlock}},
         true,
         0},
        {"root after text, a key and a malformed first line, with CRLF line ends",
         {{"/etc/ssl/certs/ca-certificates.crt", crlfRoot}},
         true,
         0},
        {"no CA at all", {}, true, 0x10},
    };
    expectInNamespace(ns,
                      [&]
                      {
                          const std::string userStore =
                              std::string(getpwuid(getuid())->pw_dir) + "/.varek/certificates/";
                          const auto leaf = sm_pki->der("server-valid.pem");
                          const auto interDer = sm_pki->der("inter.pem");
                          for (const auto& c : cases)
                          {
                              // Each row starts with an empty user store and an empty system
                              // directory, so no file of an earlier row can supply the root. The
                              // result of umount is ignored because in the first round there may
                              // be nothing to unmount.
                              std::filesystem::remove_all(userStore);
                              std::filesystem::create_directories(userStore + "ca");
                              (void)umount("/etc/ssl/certs");
                              ASSERT_EQ(mount("tmpfs", "/etc/ssl/certs", "tmpfs", 0, "mode=0755"), 0);
                              for (const auto& [path, text] : c.files)
                              {
                                  // An entry ending in ".0" stands for a link and its text is
                                  // unused. It points to "r.der", whose own ending is not among
                                  // those read, so the link is the only way to the root, and the
                                  // row expects that it does not count.
                                  if (path.ends_with(".0"))
                                  {
                                      std::filesystem::create_symlink(userStore + "r.der", path);
                                      continue;
                                  }
                                  // The stream is a temporary, closed at the end of this
                                  // statement, so the text is on disk before the store looks for
                                  // it. Relative paths go below the user store, absolute ones are
                                  // taken as they are.
                                  std::ofstream(path.starts_with("/") ? path : userStore + path) << text;
                              }
                              long status = 0;
                              // Built after the files are in place and anew for each row, so that
                              // nothing it may have read for an earlier row takes part.
                              CFileCertStore store(status, userName(), CERT_STORE_FILE_USER);
                              ASSERT_EQ(status, 0);
                              if (c.interHandedIn)
                              {
                                  ASSERT_EQ(store.AddVerificationCertificate(static_cast<unsigned int>(interDer.size()),
                                                                             interDer.data()),
                                            0);
                              }
                              unsigned int reasons = 0;
                              (void)store.VerifyServerCertificate(static_cast<unsigned int>(leaf.size()), leaf.data(),
                                                                  CERT_CONTEXT_SERVER, "gw.corp.example", reasons,
                                                                  CERT_VERIFY_REVOCATION_NONE, false);
                              EXPECT_EQ(reasons, c.reasons) << c.name;
                          }
                      });
}

// Where "/etc/ssl/certs/" holds c_rehash's hash links, a verification trusts
// what its ".pem" and ".crt" files hold, whatever the links say: a stale link (one
// named by another subject's hash) hides nothing, and a link alone adds nothing.
TEST_F(CertStoreIntegration, SystemCAsFoundWhateverTheirHashLinks)
{
    vqc_test::PrivateNamespace ns;
    const auto hashOf = [](const std::string& pem)
    { return sm_pki->shell("openssl x509 -noout -subject_hash -in " + pem).substr(0, 8); };
    const std::string rootHash = hashOf("root.pem");
    const std::string interHash = hashOf("inter.pem");
    const std::string rogueHash = hashOf("rogue-ca.pem");
    const std::string brokenBlock = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    const std::string root = sm_pki->text("root.pem");
    const std::string rogue = sm_pki->text("rogue-ca.pem");
    std::string rootCrlf;
    // The same root with CRLF line ends. In the bundle that uses it, the rogue CA before it keeps
    // plain line ends, so both kinds occur in one file.
    for (const char c : root)
    {
        rootCrlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // A certificate cut short past its subject: a bundle holding it reads as nothing.
    const std::string truncated =
        "-----BEGIN CERTIFICATE-----\n" +
        sm_pki->shell("openssl x509 -in inter.pem -outform DER | head -c 780 | openssl base64 -e") +
        "-----END CERTIFICATE-----\n";
    // The rows pair a set of files with a set of links that may be right, stale or incomplete. In
    // the second, both links carry the rogue CA's hash, so a lookup by the root's hash finds no
    // link, yet 0 is expected because "r.pem" is in the directory. The two rows with 0x10 have no
    // file there that both reads whole and holds the root.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // name in the directory, text
        std::vector<std::pair<std::string, std::string>> links; // link name, target
        unsigned int reasons;
    } cases[] = {
        {"root behind its link, beside a broken file",
         {{"r.pem", root}, {"broken.pem", brokenBlock}},
         {{rootHash + ".0", "r.pem"}, {"00000000.0", "broken.pem"}},
         0},
        {"root behind a stale link named by another subject's hash",
         {{"rogue.pem", rogue}, {"r.pem", root}},
         {{rogueHash + ".0", "rogue.pem"}, {rogueHash + ".1", "r.pem"}},
         0},
        {"root behind a stale link of a hash no certificate has", {{"r.pem", root}}, {{"00000000.0", "r.pem"}}, 0},
        {"root behind the second link of its hash",
         {{"rogue.pem", rogue}, {"r.crt", root}},
         {{rootHash + ".0", "rogue.pem"}, {rootHash + ".1", "r.crt"}},
         0},
        {"root in a file that no link leads to",
         {{"rogue.pem", rogue}, {"r.pem", root}},
         {{rogueHash + ".0", "rogue.pem"}},
         0},
        {"root in an unlinked bundle",
         {{"rogue.pem", rogue}, {"ca-certificates.crt", rogue + root}},
         {{rogueHash + ".0", "rogue.pem"}},
         0},
        {"root in an unlinked bundle of CRLF lines",
         {{"rogue.pem", rogue}, {"ca-certificates.crt", rogue + rootCrlf}},
         {{rogueHash + ".0", "rogue.pem"}},
         0},
        {"root in an unlinked bundle that does not read whole",
         {{"rogue.pem", rogue}, {"ca-certificates.crt", root + truncated}},
         {{rogueHash + ".0", "rogue.pem"}},
         0x10},
        {"a link out of the directory is not followed", {}, {{rootHash + ".0", "/opt/elsewhere/r.pem"}}, 0x10},
        // Copies under the hash names: no hashed directory, every file is read.
        {"hash names that are files", {{"r.pem", root}, {rootHash + ".0", rogue}}, {}, 0},
    };
    // Gives each caller an empty directory, whether or not a tmpfs is already mounted there. A
    // failed umount is therefore no failure; only the result of mount counts.
    const auto freshDirectory = []
    {
        (void)umount("/etc/ssl/certs");
        return mount("tmpfs", "/etc/ssl/certs", "tmpfs", 0, "mode=0755") == 0;
    };
    expectInNamespace(ns,
                      [&]
                      {
                          // A complete and valid root outside the CA directory. The row whose link
                          // leads here would succeed if the link were followed, so its 0x10 shows
                          // a refusal and not a missing target.
                          std::filesystem::create_directories("/opt/elsewhere");
                          std::ofstream("/opt/elsewhere/r.pem") << root;
                          const auto leaf = sm_pki->der("server-valid.pem");
                          const auto interDer = sm_pki->der("inter.pem");
                          for (const auto& c : cases)
                          {
                              ASSERT_TRUE(freshDirectory());
                              for (const auto& [name, text] : c.files)
                              {
                                  std::ofstream(std::string(CFileCertStore::kSystemCADir) + name) << text;
                              }
                              for (const auto& [name, target] : c.links)
                              {
                                  // A target such as "r.pem" is relative and resolves from the
                                  // directory of the link, so it names the file beside it. Only
                                  // the row that leaves the directory uses an absolute target.
                                  std::filesystem::create_symlink(target, CFileCertStore::kSystemCADir + name);
                              }
                              long status = 0;
                              CFileCertStore store(status, userName(), CERT_STORE_FILE_MACHINE);
                              ASSERT_EQ(status, 0);
                              // Added in each row, so the root is the one thing that can be
                              // missing and 0x10 has a single cause.
                              ASSERT_EQ(store.AddVerificationCertificate(size(interDer), interDer.data()), 0);
                              unsigned int reasons = 0;
                              (void)store.VerifyServerCertificate(size(leaf), leaf.data(), CERT_CONTEXT_SERVER,
                                                                  "gw.corp.example", reasons,
                                                                  CERT_VERIFY_REVOCATION_NONE, false);
                              EXPECT_EQ(reasons, c.reasons) << c.name;
                          }
                      });

    // Of two roots of one name and key, the one met first in the listing ends
    // the chain, whatever the order of their links.
    const std::string twin = sm_pki->shell("openssl req -new -x509 -key root.key -out /dev/stdout -subj "
                                           "'/O=Test PKI/CN=Test Root CA' -days 3650 -config ca.cnf "
                                           "-extensions root_ext -sha256 -set_serial 4242");
    // The shell helper's output is used unchecked elsewhere, but here an unsuccessful command
    // would leave a text without a certificate. The directory would then hold one usable root, and
    // the comparison below would pass without testing anything.
    ASSERT_NE(twin.find("BEGIN CERTIFICATE"), std::string::npos);
    expectInNamespace(ns,
                      [&]
                      {
                          // Returns the DER bytes of the certificate that ends the client's chain.
                          // Name and key are the same for both roots, but the serial number
                          // differs, so the bytes tell which of the two was chosen. Each call
                          // builds its own store and so reads the directory as it is at that time.
                          const auto chainRoot = []
                          {
                              long status = 0;
                              CFileCertStore store(status, userName(), CERT_STORE_FILE_MACHINE);
                              EXPECT_EQ(status, 0);
                              const auto clientDer = sm_pki->der("client-rsa.pem");
                              CCertificate* client = nullptr;
                              EXPECT_EQ(store.OpenCertificate(size(clientDer), clientDer.data(), client), 0);
                              // Takes over the certificate that OpenCertificate handed out, so it
                              // is released on leaving the lambda. It stays alive until after the
                              // chain built from it has been freed.
                              const std::unique_ptr<CCertificate> owned(client);
                              std::list<CCertificate*> chain;
                              EXPECT_EQ(store.GetCertChain(client, chain), 0);
                              EXPECT_EQ(chain.size(), 3u);
                              std::vector<unsigned char> der;
                              // Calling back() on an empty list is undefined. With no chain the
                              // function returns an empty vector, which the caller checks for.
                              if (!chain.empty())
                              {
                                  unsigned int length = 0;
                                  unsigned char* bytes = nullptr;
                                  EXPECT_EQ(chain.back()->GetCertDERAlloc(length, bytes), 0);
                                  // Releases the buffer allocated by the call when the block ends.
                                  // The bytes are copied before that, and before the chain they
                                  // came from is freed.
                                  const AllocatedBytes ownedBytes(bytes);
                                  der.assign(bytes, bytes + length);
                              }
                              (void)store.FreeCertList(chain);
                              return der;
                          };
                          ASSERT_TRUE(freshDirectory());
                          std::ofstream("/etc/ssl/certs/i.pem") << sm_pki->text("inter.pem");
                          std::ofstream("/etc/ssl/certs/r.pem") << root;
                          std::ofstream("/etc/ssl/certs/twin.pem") << twin;
                          // The result without any link, taken as the reference. It must be
                          // obtained before the links are created, since the point is that they do
                          // not change it.
                          const std::vector<unsigned char> whole = chainRoot();
                          std::vector<std::string> roots;
                          // Reads the directory to learn which root comes first, as the order of a
                          // listing is up to the file system and cannot be written into the test.
                          // The intermediate is left out, so roots[0] is the root met first and
                          // roots[1] the other.
                          for (const auto& entry : std::filesystem::directory_iterator("/etc/ssl/certs"))
                          {
                              const std::string name = entry.path().filename();
                              if (name != "i.pem")
                              {
                                  roots.push_back(name);
                              }
                          }
                          ASSERT_EQ(roots.size(), 2u);
                          // The root met later in the listing gets the first link.
                          std::filesystem::create_symlink(roots[1], "/etc/ssl/certs/" + rootHash + ".0");
                          // Gives the second number to the root met first. A store that followed
                          // the links would try ".0" and end the chain with roots[1], so the two
                          // results would differ.
                          std::filesystem::create_symlink(roots[0], "/etc/ssl/certs/" + rootHash + ".1");
                          std::filesystem::create_symlink("i.pem", "/etc/ssl/certs/" + interHash + ".0");
                          // Guards the comparison that follows: two failed attempts would both
                          // return an empty vector and count as equal.
                          EXPECT_FALSE(whole.empty());
                          EXPECT_EQ(chainRoot(), whole);
                      });
}
} // namespace
