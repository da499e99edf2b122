// The file-signature check on files signed by the test signer with a code-signing
// chain that openssl makes at test time, inside a private mount and network
// namespace where the machine certificate store ("/opt/.varek/certificates/")
// holds the test root: a signed ELF program (built by the test build), a shell
// script and an XML document pass; tampered files, wrong names, early signing
// times and untrusted or unsuitable signers do not; the process launcher runs
// what passes and nothing else.

#include <sys/mount.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "Common/Foundation/Process/CProcessApi.h"
#include "CommonCrypt/Certificates/CCollectiveCertStore.h"
#include "CommonCrypt/CodeSign/CCodeSignTlv.h"
#include "CommonCrypt/CodeSign/CVerifyFileSignatureCollective.h"
#include "CommonCrypt/CodeSign/CVerifyFileSignatureOpenSSL.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "StatusCodes.h"
#include "TestPki.h"
#include "TestSigner.h"

namespace
{
using codesign_test::Bytes;
using codesign_test::Signer;
using codesign_test::SignRequest;

// Ends in a slash because SetUp appends the file name directly. The path exists inside the private
// namespace, so reads of it belong in the forked child.
constexpr const char* kMachineCA = "/opt/.varek/certificates/ca/";
constexpr const char* kSigner = "Test Code Signer";
// The accepted names for the overload that takes a list; one matching entry is enough, as the
// first test shows with "Other" placed before this name.
const std::vector<const char*> kSigners = {kSigner};
constexpr const char* kFiles = "/opt/signed/";

// Runs body in a forked child inside the namespace; GoogleTest failures in the
// child fail it, and its log is shown.
void expectInNamespace(const vqc_test::PrivateNamespace& ns, const std::function<void()>& body)
{
    // The body runs on a copy of the parent's memory, so what it changes in captured variables is
    // lost when the child ends. Results come back as an exit status and printed text, which is why
    // the failure state has to be turned into a return value here.
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            vqc_test::LogCapture log;
            body();
            // A failed ASSERT inside body returns from body alone, so control still reaches this
            // check, which sees fatal and non-fatal failures alike.
            if (!::testing::Test::HasFailure())
            {
                return 0;
            }
            for (const auto& line : log.lines())
            {
                std::printf("log: %s\n", line.c_str());
            }
            return 1;
        });
    // The child's GoogleTest messages and its printed log lines travel in out and err; without
    // them the parent could report no more than a wrong exit status.
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

std::string textOf(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Works on its own copy, so a test can keep using the intact file. Flipping the lowest bit changes
// the byte whatever its value (0x65 becomes 0x64) and keeps the length, so nothing else in the
// file moves. An offset past the end throws instead of leaving the text unchanged.
std::string flipByte(std::string text, std::size_t at)
{
    text.at(at) ^= 0x01;
    return text;
}

// The keys and certificates are made once and shared by the tests of this suite, while the
// namespace and the clock value are members and so new for each test. Files placed by one test are
// therefore not carried into the next through m_ns.
class VerifyFileSignature : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sm_pki = new vqc_test::TestPki();
        // Has to run before any Signer is built, since the script makes the files they are read
        // from. Its output goes to standard error.
        sm_pki->shell("bash '" VQC_CODESIGN_PKI_SCRIPT "' . >&2");
        sm_good = new Signer(Signer::FromPki(*sm_pki, "codesign", "inter"));
    }
    static void TearDownTestSuite()
    {
        delete sm_good;
        delete sm_pki;
        sm_good = nullptr;
        sm_pki = nullptr;
    }

    // Each test has its own namespace, so the root is written again every time. Without it the
    // signer's chain would have no anchor and the files expected to pass would be refused.
    void SetUp() override { m_ns.writeFile(std::string(kMachineCA) + "root.pem", sm_pki->text("root.pem")); }

    // Places a file in the namespace and returns its path there.
    std::string place(const std::string& name, const std::string& contents) const
    {
        // Mode 0755 because the launcher test executes some of these files; the verifier tests
        // share the helper.
        m_ns.writeFile(kFiles + name, contents, 0755);
        return kFiles + name;
    }

    static std::string program()
    {
        // Binary mode keeps the image byte for byte, which the signature depends on. A file that
        // cannot be opened gives an empty string here, with no error of its own.
        std::ifstream file(VQC_SAMPLE_PROGRAM, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static std::string signedProgram(const SignRequest& request)
    {
        const std::string image = program();
        return textOf(codesign_test::SignElf(Bytes(image.begin(), image.end()), request));
    }
    // The default body ends with status 5, the value the launcher test expects back from the
    // script; change both together.
    static std::string signedScript(const SignRequest& request, const std::string& body = "exit 5\n")
    {
        return codesign_test::SignScript(codesign_test::UnsignedScript(body), request);
    }
    static std::string signedXml(const SignRequest& request)
    {
        return codesign_test::SignXml(codesign_test::UnsignedXml("<Profile/>"), request);
    }

    // Read once per test object, so signing times and minimums in a test refer to the same second
    // even if the clock moves on while files are being signed.
    const unsigned long m_now = static_cast<unsigned long>(::time(nullptr));
    vqc_test::PrivateNamespace m_ns;
    static vqc_test::TestPki* sm_pki;
    static Signer* sm_good;
};
vqc_test::TestPki* VerifyFileSignature::sm_pki = nullptr;
Signer* VerifyFileSignature::sm_good = nullptr;

TEST_F(VerifyFileSignature, SignedProgramScriptAndXmlPass)
{
    const std::string elf = place("mirvakdownloader", signedProgram({*sm_good, m_now, "mirvakdownloader"}));
    const std::string script = place("mirvakdownloader.sh", signedScript({*sm_good, m_now, "mirvakdownloader.sh"}));
    const std::string xml = place("profile.xml", signedXml({*sm_good, m_now, "profile.xml"}));
    // One hour before the signing time, so the minimum is no ground for refusal where this value
    // is used.
    const unsigned long minimum = m_now - 3600;
    expectInNamespace(
        m_ns,
        [&]
        {
            // The OpenSSL verifier is asked directly as well as through the collective one, so
            // both entry points are covered for the three file kinds.
            CVerifyFileSignatureOpenSSL& verifier = CVerifyFileSignatureOpenSSL::Instance();
            CVerifyFileSignatureCollective collective;
            for (const std::string& path : {elf, script, xml})
            {
                EXPECT_EQ(collective.IsValid(path.c_str(), kSigners, minimum, nullptr, nullptr), 0) << path;
                // The lower edge of the time check: a file signed at m_now passes with a minimum
                // of m_now, and the next test shows that m_now + 1 is refused.
                EXPECT_EQ(verifier.IsValid(path.c_str(), "TEST CODE SIGNER", m_now, nullptr, nullptr), 0)
                    << path << ": the name ignores case, the minimum may equal the signing time";
                EXPECT_EQ(verifier.IsValid(path.c_str(), std::vector<const char*>{}, minimum, nullptr, nullptr), 0)
                    << path << ": no name asked for";
                // Starts at 0 so that a call which reports success but writes nothing fails the
                // comparison with m_now.
                unsigned long timestamp = 0;
                EXPECT_EQ(collective.GetTimestamp(path.c_str(), timestamp), 0) << path;
                EXPECT_EQ(timestamp, m_now) << path;
            }
            EXPECT_EQ(verifier.IsValid(elf.c_str(), std::vector<const char*>{"Other", kSigner}, minimum,
                                       "mirvakdownloader", nullptr),
                      0)
                << "the second name fits";
            // The script was signed as "mirvakdownloader.sh" and is asked for without the
            // extension. The reverse is refused: the next test asks for "mirvakdownloader.sh" on a
            // program signed as "mirvakdownloader".
            EXPECT_EQ(verifier.IsValid(script.c_str(), kSigner, minimum, "mirvakdownloader", nullptr), 0)
                << "a name without a dot fits the name with an extension";
        });
}

TEST_F(VerifyFileSignature, TamperedMismatchedAndUntrustedFilesFail)
{
    const unsigned long minimum = m_now - 3600;
    const Signer noPurpose = Signer::FromPki(*sm_pki, "codesign-nopurpose", "inter");
    const Signer noUsage = Signer::FromPki(*sm_pki, "codesign-noeku", "inter");
    const Signer userChained = Signer::FromPki(*sm_pki, "other-signer", "");
    // This root goes into the home folder's store and not into the machine store. The last table
    // row relies on that: its signer has an anchor for the user but none for the machine, and must
    // be refused.
    m_ns.writeFile(m_ns.home() + "/.varek/certificates/ca/other-root.pem", sm_pki->text("other-root.pem"));

    const std::string elf = signedProgram({*sm_good, m_now, "mirvakdownloader"});
    const std::string script = signedScript({*sm_good, m_now, "mirvakdownloader.sh"});
    const std::string marker(CCodeSignTlv::ms_Cookie);
    // A well-formed encoded block whose value is shell text. It parses as attributes, so the
    // refusal has to come from the signature rules; the raw "\nls\n" row fails earlier, in
    // parsing, and therefore has a different error code.
    const std::string rider = textOf(codesign_test::EncodeBlock({{7, {'\n', 'l', 's', '\n'}}}));
    const std::string unsignedProgram = program();
    // The signature is made over exactly the bytes that precede the block and with the good key,
    // so the missing marker is what sets this file apart from a signed one.
    const Bytes signature = codesign_test::SignSha256(
        sm_good->keyPem, reinterpret_cast<const unsigned char*>(unsignedProgram.data()), unsignedProgram.size());
    const std::string noMarker =
        unsignedProgram + textOf(codesign_test::EncodeBlock({{2, sm_good->certificate}, {6, signature}}));
    const std::string xml = signedXml({*sm_good, m_now, "profile.xml"});
    // Rows compare exact error codes, so they also fix the order of the checks. A wrong signer
    // together with a version gives the signer error, while the right signer with the same version
    // gives "not implemented"; the signer is thus judged before the version.
    const struct
    {
        const char* name;
        std::string contents;
        const char* signer;
        // The row signed at time 1000 uses a minimum of 0, which leaves the start of the
        // certificate's validity as the ground for refusal. The row with m_now + 1 tests the
        // caller's minimum instead.
        unsigned long minimum;
        // Null means that no object name is asked for. Unlike the signer name, this comparison
        // respects case, as the row with the capital M shows.
        const char* originalName;
        const char* version;
        long expected;
    } cases[] = {
        {"a flipped byte in the program", flipByte(elf, 200), kSigner, minimum, nullptr, nullptr,
         CERTIFICATE_ERROR_SIGN_VERIFY_FAILED},
        {"a flipped byte in the script", flipByte(script, 12), kSigner, minimum, nullptr, nullptr,
         CERTIFICATE_ERROR_SIGN_VERIFY_FAILED},
        {"a flipped byte in the signature", flipByte(elf, elf.size() - 1), kSigner, minimum, nullptr, nullptr,
         CERTIFICATE_ERROR_SIGN_VERIFY_FAILED},
        {"another signer name", elf, "Other Signer", minimum, nullptr, nullptr,
         CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED},
        {"another signer name reported before the version", elf, "Other Signer", minimum, nullptr, "1.0",
         CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED},
        {"a version asked for", elf, kSigner, minimum, nullptr, "1.0", VERIFY_FILE_SIGNATURE_ERROR_NOT_IMPLEMENTED},
        {"another object name", elf, kSigner, minimum, "mirvakdownloader.sh", nullptr,
         CERTIFICATE_ERROR_VERIFY_NAME_FAILED},
        {"the object name in capitals", elf, kSigner, minimum, "Mirvakdownloader", nullptr,
         CERTIFICATE_ERROR_VERIFY_NAME_FAILED},
        {"a signing time before the minimum", elf, kSigner, m_now + 1, nullptr, nullptr,
         CERTIFICATE_ERROR_INVALID_TIMESTAMP},
        {"a signing time before the signer was valid", signedProgram({*sm_good, 1000, "x"}), kSigner, 0, nullptr,
         nullptr, CERTIFICATE_ERROR_INVALID_TIMESTAMP},
        {"an unsigned program", unsignedProgram, kSigner, minimum, nullptr, nullptr, TLV_ERROR_NO_ATTRIBUTE},
        {"a block without the marker", noMarker, kSigner, minimum, nullptr, nullptr,
         CERTIFICATE_ERROR_NOT_VALID_CODESIGNTLV},
        {"an attribute appended behind the script's block", script + rider, kSigner, minimum, nullptr, nullptr,
         CERTIFICATE_ERROR_NOT_VALID_CODESIGNTLV},
        {"bytes appended behind the script's block", script + "\nls\n", kSigner, minimum, nullptr, nullptr,
         TLV_ERROR_INVALID_BUFFER},
        {"text behind the XML signature", xml + "\n<evil/>", kSigner, minimum, nullptr, nullptr,
         GLOBAL_ERROR_UNEXPECTED},
        {"a signer without the code-signing purpose", signedProgram({noPurpose, m_now, "x"}), kSigner, minimum, nullptr,
         nullptr, CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED},
        {"a signer without extended key usage", signedProgram({noUsage, m_now, "x"}), kSigner, minimum, nullptr,
         nullptr, CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED},
        {"a signer chained only in the user store", signedProgram({userChained, m_now, "x"}), kSigner, minimum, nullptr,
         nullptr, CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED},
    };
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // Files are numbered by table index, so paths[i] in the child belongs to cases[i]. They
        // are written by the parent before the child starts.
        paths.push_back(place("case" + std::to_string(i), cases[i].contents));
    }
    expectInNamespace(m_ns,
                      [&]
                      {
                          CVerifyFileSignatureCollective collective;
                          for (std::size_t i = 0; i < std::size(cases); ++i)
                          {
                              const auto& c = cases[i];
                              std::vector<const char*> signers = {c.signer};
                              EXPECT_EQ(
                                  collective.IsValid(paths[i].c_str(), signers, c.minimum, c.originalName, c.version),
                                  c.expected)
                                  << c.name;
                          }
                          // A path that does not exist is reported as a bad handle, distinct from
                          // the errors for files that can be read but are not properly signed.
                          EXPECT_EQ(collective.IsValid("/opt/signed/missing", kSigners, 0, nullptr, nullptr),
                                    GLOBAL_ERROR_BAD_HANDLE);
                      });
}

// The machine store also trusts the system's authorities; a code signer under
// one of them, with the right name and purpose, is still refused.
TEST_F(VerifyFileSignature, SystemAuthorityDoesNotAnchorCodeSigners)
{
    const Signer other = Signer::FromPki(*sm_pki, "other-signer", "");
    const std::string path = place("tool", signedProgram({other, m_now, "tool"}));
    const std::string otherRoot = sm_pki->text("other-root.pem");
    expectInNamespace(
        m_ns,
        [&]
        {
            // Hides the system's authorities behind an empty folder, in the child's mount
            // namespace alone. It comes before the store is acquired so that the store finds the
            // test root there.
            ASSERT_EQ(::mount("tmpfs", "/etc/ssl/certs", "tmpfs", 0, "mode=0755"), 0);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before the store looks for it.
            std::ofstream("/etc/ssl/certs/other-root.pem") << otherRoot;

            CCollectiveCertStore::Handle store;
            ASSERT_EQ(CCollectiveCertStore::AcquireStore(store, CERT_STORE_FILE_MACHINE, "", CERT_CONTEXT_CODE_SIGNING),
                      0);
            unsigned int reasons = 0;
            // The control for this test: the store must accept the signer, or the refusal below
            // could come from a broken chain and would prove nothing. Status and reasons are both
            // checked because a successful call can still report reasons.
            EXPECT_EQ((*store)->VerifyServerCertificate(static_cast<unsigned int>(other.certificate.size()),
                                                        other.certificate.data(), CERT_CONTEXT_CODE_SIGNING, nullptr,
                                                        reasons, CERT_VERIFY_REVOCATION_NONE, false),
                      0);
            EXPECT_EQ(reasons, 0u) << "the store alone accepts the signer";

            CVerifyFileSignatureCollective collective;
            // With a minimum of 0, no object name and no version asked for, and the signer's name
            // accepted, what remains to refuse is the authority behind the signer.
            EXPECT_EQ(collective.IsValid(path.c_str(), kSigners, 0, nullptr, nullptr),
                      CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED);
        });
}

// The launcher checks through the real verifier and runs the file it checked.
TEST_F(VerifyFileSignature, LauncherRunsSignedFilesOnly)
{
    const std::string elf = place("program", signedProgram({*sm_good, m_now, "program"}));
    const std::string script = place("script.sh", signedScript({*sm_good, m_now, "script.sh"}));
    // The tampered script's body would create this file, so its absence at the end shows that the
    // body did not run.
    const std::string marker = std::string(kFiles) + "ran";
    const std::string tampered =
        place("tampered.sh", flipByte(signedScript({*sm_good, m_now, "t.sh"}, "touch " + marker + "\nexit 0\n"), 12));
    expectInNamespace(
        m_ns,
        [&]
        {
            // Declared before the launcher, which is given its address, and so destroyed after it.
            CVerifyFileSignatureCollective collective;
            CProcessApi launcher;
            ASSERT_EQ(launcher.SetVerifyFileSignature(&collective), 0);
            const struct
            {
                std::string path;
                long launch;
                // The program returns 7 from main and the script's default body exits with 5. The
                // value in the tampered row is not read, because the loop moves on after a failed
                // launch.
                unsigned int exitCode;
            } cases[] = {
                {elf, 0, 7},
                {script, 0, 5},
                {tampered, CERTIFICATE_ERROR_SIGN_VERIFY_FAILED, 0},
            };
            for (const auto& c : cases)
            {
                // Fresh attributes for each launch, so a process id from an earlier case cannot be
                // mistaken for one from this case.
                CProcessApi::ProcessAttributes attributes;
                attributes.m_bVerifySignature = true;
                attributes.m_pszSignerName = kSigner;
                EXPECT_EQ(launcher.Launch(attributes, std::vector<const char*>{c.path.c_str()}), c.launch) << c.path;
                if (c.launch != 0)
                {
                    // No process id may be handed out when the check fails; a caller could
                    // otherwise wait for or signal an unrelated process.
                    EXPECT_EQ(attributes.m_pid, 0) << c.path;
                    continue;
                }
                unsigned int exitCode = 0;
                // An ASSERT, since the exit code means nothing if the wait failed.
                ASSERT_EQ(launcher.WaitForProcess(attributes.m_pid, exitCode, nullptr, false, 0xFFFFFFFF), 0);
                EXPECT_EQ(exitCode, c.exitCode) << c.path;
            }
            // Looked up inside the child, because the path belongs to the namespace and not to the
            // parent's file system.
            EXPECT_FALSE(std::ifstream(marker).is_open()) << "the tampered script never ran";
        });
}

} // namespace
