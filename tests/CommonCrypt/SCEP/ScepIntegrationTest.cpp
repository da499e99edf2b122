// The SCEP library and enroller against two certificate authorities on loopback
// inside a private mount and network namespace: Debian's scepserver, and the
// scripted responder of tests/peers for the answers a well-behaved CA never sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommonCrypt/SCEP/CCertSCEPEnroller.h"
#include "CommonCrypt/SCEP/libscep/ScepExchange.h"
#include "CommonCrypt/SCEP/libscep/ScepPkcs7.h"
#include "LogCapture.h"
#include "PrivateNamespace.h"
#include "ReadyProcess.h"
#include "StatusCodes.h"

using testing::HasSubstr;

namespace
{
// The CAs write their certificates and the request log below this directory, and the tests read
// them back from the same child process.
const std::string kWorkdir = "/opt/scep";
const std::string kRequestLog = "/opt/scep/requests.log";

// Runs the body in a child inside a fresh namespace; gtest failures there fail
// the test, with the captured log printed.
void inNamespace(const std::function<void()>& body)
{
    // The body runs in another process, so its GoogleTest failures aren't recorded in this one.
    // They come back as the exit status, 0 or 1, together with the child's output, which the final
    // check prints.
    vqc_test::PrivateNamespace ns;
    const vqc_test::RunResult result = ns.runFunction(
        [&body]
        {
            vqc_test::LogCapture log;
            body();
            // A failed ASSERT inside the body merely returns from the body, so the outcome is
            // asked for here, after it has ended either way.
            if (!::testing::Test::HasFailure())
            {
                return 0;
            }
            for (const auto& line : log.lines())
            {
                std::printf("log: %s\n", line.c_str());
            }
            return 1;
        },
        std::chrono::seconds(90));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

std::unique_ptr<vqc_test::ReadyProcess> startResponder(const std::string& mode,
                                                       const std::vector<std::string>& extra = {})
{
    // The responder's limit of 80 seconds lies below the 90 allowed to the whole child, so a
    // forgotten responder ends first. Arguments in extra, such as --tls, are appended last. The
    // caller must still check ready() before using the port.
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(PEERS_DIR) + "/scep_responder.py",
                                     "--port",
                                     "8080",
                                     "--workdir",
                                     kWorkdir,
                                     "--log",
                                     kRequestLog,
                                     "--mode",
                                     mode,
                                     "--max-seconds",
                                     "80"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<vqc_test::ReadyProcess>(argv, "ready");
}

// Whether a connection to the loopback port is accepted.
bool accepting(unsigned short port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The success of connect is the whole answer; no data is sent and the probe is closed in both
    // cases.
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return connected;
}

// Makes a CA in a depot and serves it with Debian's scepserver on port 8080.
// scepserver announces "listening" just before it binds its socket and says
// nothing after, so its port is then tried for a bounded moment.
std::unique_ptr<vqc_test::ReadyProcess> startScepserver(const std::string& challenge)
{
    const std::string depot = kWorkdir + "/depot";
    const std::string init = "mkdir -p " + kWorkdir + " && scepserver ca -init -depot " + depot +
                             " -keySize 2048 -organization 'Test CA' >/dev/null 2>&1";
    // A CA that can't be made gives a null pointer, so callers test for null before they ask for
    // ready().
    if (std::system(init.c_str()) != 0)
    {
        return nullptr;
    }
    auto server = std::make_unique<vqc_test::ReadyProcess>(
        std::vector<std::string>{"scepserver", "-depot", depot, "-port", "8080", "-challenge", challenge},
        "msg=listening");
    // At most 500 tries with pauses of 10 ms, so about five seconds. The loop is skipped when the
    // server never became ready. The server is returned even if the port never opened, and the
    // test's first request then fails.
    for (int attempt = 0; server->ready() && attempt < 500 && !accepting(8080); ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server;
}

std::string fingerprintOf(const std::string& pemPath)
{
    // The tests take the expected fingerprint from the CA's own PEM file, so this must run after
    // the CA has been started and has written it. PEM_read_X509 leaves the file open, hence the
    // separate close, while the smart pointer owns the certificate.
    FILE* file = std::fopen(pemPath.c_str(), "r");
    ScepX509Ptr certificate(file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr);
    if (file != nullptr)
    {
        std::fclose(file);
    }
    return scep_cert_fingerprint(certificate.get(), SCEP_HASH_SHA1);
}

std::string readFile(const std::string& path)
{
    std::string text;
    // A file that can't be opened reads as empty text, so a check for a substring then fails with
    // a readable message.
    if (FILE* file = std::fopen(path.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        {
            // Appends exactly the count read: the last block is usually short, and the buffer has
            // no terminator.
            text.append(buffer, count);
        }
        std::fclose(file);
    }
    return text;
}

// The enroller's requests performed by the caller: GET of the path over the
// library's socket client, the answer split into head and body.
long perform(CCertSCEPEnroller& enroller, scep_peer_t* peer, int& retryDelay)
{
    std::string path;
    // The enroller chooses the request from its own state, so calling this helper twice fetches
    // the CA certificate first and then sends the PKCSReq. An error here is handed on before
    // anything is sent.
    const long status = enroller.GetRequestData(path);
    if (status != 0)
    {
        return status;
    }
    scep_http_reply_t reply;
    // Transport trouble and an answer without the end of its head both give -1, and the enroller
    // doesn't get to see the answer.
    if (send_msg(peer, reply, "GET " + path + " HTTP/1.0\r\n\r\n") != SCEP_SUCCESS)
    {
        return -1;
    }
    const std::size_t headEnd = reply.raw.find("\r\n\r\n");
    if (headEnd == std::string::npos)
    {
        return -1;
    }
    // The head keeps its closing blank line and the body starts right after it. For "HTTP/1.0 200
    // OK", a blank line and "X", headEnd is 15, the head has 19 bytes and the body starts at index
    // 19.
    std::string head = reply.raw.substr(0, headEnd + 4);
    std::vector<unsigned char> body(reply.raw.begin() + static_cast<long>(headEnd) + 4, reply.raw.end());
    // This moves the enroller to its next state and sets the retry delay for the caller.
    return enroller.ProcessResponse(body.data(), static_cast<unsigned int>(body.size()), head, retryDelay);
}

// An enroller set up for the CA at the URL with a subject and challenge.
std::unique_ptr<CCertSCEPEnroller> makeEnroller(const std::string& url, const std::string& fingerprint,
                                                const std::string& challenge)
{
    auto enroller = std::make_unique<CCertSCEPEnroller>();
    // The enroller gets local copies of the texts, so the caller's constant strings stay untouched
    // whatever it does with its arguments.
    std::string text = url;
    // Expectations that don't abort are used here because a fatal ASSERT can't be placed in a
    // function that returns a value.
    EXPECT_EQ(enroller->Initialize(text), 0);
    std::string expected = fingerprint;
    // An empty fingerprint is passed on as it is; the enroller then refuses the CA unless
    // unverified ones are accepted explicitly.
    enroller->SetCAFingerprint(expected);
    std::string password = challenge;
    enroller->SetChallengePW(password);
    std::string subject = "CN=scep-client, O=Test, C=DE";
    EXPECT_EQ(enroller->AddDistNameAttributes(subject), 0);
    return enroller;
}

// A PKCSReq made by the library's quick enrollment, sent and polled.
struct QuickEnrollment
{
    // The request is built from a plain pointer to this bundle, so both are kept together. Members
    // are destroyed in reverse order, which lets the request go before the bundle.
    ScepBundlePtr bundle;
    scep_quick_request_t quick;
    // Stays at -1 when the enrollment stops before a request is sent.
    int result = -1;
};

// Fetches the CA bundle, builds a key and request for it, then sends and polls up to the given
// number of attempts. On an early failure it records a test failure and returns what it has, so
// callers that dereference the request must check it or the result first.
QuickEnrollment quickEnroll(scep_peer_t* peer, int attempts, int timeout)
{
    QuickEnrollment enrollment;
    enrollment.bundle = scep_exchange_GetCaCert(peer, nullptr);
    if (enrollment.bundle == nullptr)
    {
        ADD_FAILURE() << "no CA bundle";
        return enrollment;
    }
    // The subject is written in the slash form here, unlike the comma form that the enroller
    // takes.
    enrollment.quick =
        scep_enroll_quick("/CN=quick client/O=Test", 2048, SCEP_HASH_SHA256, SCEP_CIPHER_DES3, enrollment.bundle.get());
    if (enrollment.quick.request == nullptr)
    {
        ADD_FAILURE() << "no request";
        return enrollment;
    }
    enrollment.result = scep_request_send_and_poll(enrollment.quick.request.get(), peer, 0, attempts, timeout);
    return enrollment;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size())
    {
        // Without a further line feed, end is npos and the substring runs to the end of the text.
        // "a\nb" gives two lines, and "a\n" gives one, because a final line feed adds no empty
        // entry.
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

} // namespace

TEST(ScepServer, EnrollsStepByStepAndPackagesAPkcs12ThatOpensWithItsPassword)
{
    inNamespace(
        []
        {
            auto server = startScepserver("secret");
            ASSERT_TRUE(server != nullptr && server->ready());
            ASSERT_EQ(scep_init(), SCEP_SUCCESS);
            ScepPeerPtr peer = scep_url_to_peer("http://127.0.0.1:8080/scep");
            const int capabilities = scep_exchange_GetCaps(peer.get(), nullptr);
            // The answer is a bit mask, so each capability is tested by itself and others may be
            // present.
            EXPECT_NE(capabilities & SCEP_CAPS_POSTPKIOPERATION, 0);
            EXPECT_NE(capabilities & SCEP_CAPS_SHA256, 0);

            auto enroller =
                makeEnroller("http://127.0.0.1:8080/scep", fingerprintOf(kWorkdir + "/depot/ca.pem"), "secret");
            // Starts at a value other than 0, so the check below proves that the accepted CA
            // answer reset it.
            int retryDelay = 5;
            ASSERT_EQ(perform(*enroller, peer.get(), retryDelay), 0); // GetCACert
            EXPECT_EQ(retryDelay, 0);
            // State 2 follows an accepted CA certificate, and state 5 an issued one.
            EXPECT_EQ(enroller->GetState(), 2u);
            ASSERT_EQ(perform(*enroller, peer.get(), retryDelay), 0); // PKCSReq
            EXPECT_EQ(enroller->GetState(), 5u);
            // The pointer isn't freed here: the certificate stays with the enroller.
            X509* issued = enroller->GetIssuedCertificate();
            ASSERT_NE(issued, nullptr);
            // Compares the issuer's name with the subject of the CA in the enroller's bundle,
            // which ties the certificate to the CA fetched in the first step.
            EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(issued),
                                    X509_get_subject_name(scep_cacert_get(enroller->GetBundle()))),
                      0);

            std::vector<unsigned char> p12;
            ASSERT_EQ(enroller->GetPKCS12("pkcs12-pass", p12), 0);
            const std::string path = kWorkdir + "/enrolled.p12";
            FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(p12.data(), 1, p12.size(), file);
            std::fclose(file);
            // The command ends in "pass:" so that each password can be appended to it. It leaves
            // out the keys and lists the certificates, whose subject is looked for in the saved
            // output.
            const std::string open = "openssl pkcs12 -info -in " + path + " -nokeys -passin pass:";
            EXPECT_EQ(std::system((open + "pkcs12-pass >" + kWorkdir + "/info.txt 2>&1").c_str()), 0);
            EXPECT_THAT(readFile(kWorkdir + "/info.txt"), HasSubstr("CN = scep-client"));
            // Opening with another password must fail; otherwise the success above would say
            // nothing about the password.
            EXPECT_NE(std::system((open + "wrong >/dev/null 2>&1").c_str()), 0);
        });
}

TEST(ScepServer, QuickEnrollmentPostsItsRequestAndIsIssued)
{
    inNamespace(
        []
        {
            auto server = startScepserver("quick-secret");
            ASSERT_TRUE(server != nullptr && server->ready());
            ASSERT_EQ(scep_init(), SCEP_SUCCESS);
            ScepPeerPtr peer = scep_url_to_peer("http://127.0.0.1:8080/scep");
            // The capabilities have to be asked for first: the peer remembers them, and the POST
            // capability is what makes the following request a POST.
            ASSERT_NE(scep_exchange_GetCaps(peer.get(), nullptr) & SCEP_CAPS_POSTPKIOPERATION, 0);
            // The challenge belongs to no object and goes into the request when that is built, so
            // it is set before the enrollment and cleared right after it.
            scep_quick_challenge_set("quick-secret");
            QuickEnrollment enrollment = quickEnroll(peer.get(), 1, 10);
            scep_quick_challenge_set(nullptr);
            EXPECT_EQ(enrollment.result, SCEP_SUCCESS);
            EXPECT_NE(scep_enrollment_analyze_response(enrollment.quick.request.get()), nullptr);
        });
}

TEST(ScepServer, WrongChallengeIsNotIssued)
{
    inNamespace(
        []
        {
            auto server = startScepserver("secret");
            ASSERT_TRUE(server != nullptr && server->ready());
            ScepPeerPtr peer = scep_url_to_peer("http://127.0.0.1:8080/scep");
            auto enroller =
                makeEnroller("http://127.0.0.1:8080/scep", fingerprintOf(kWorkdir + "/depot/ca.pem"), "not-the-secret");
            int retryDelay = 0;
            // The fingerprint is right, so the first step succeeds and the refusal in the second
            // can be put down to the challenge alone.
            ASSERT_EQ(perform(*enroller, peer.get(), retryDelay), 0);
            EXPECT_EQ(perform(*enroller, peer.get(), retryDelay), CERTSCEPENROLLER_ERROR_CERT_REQUEST_FAILED);
            EXPECT_EQ(enroller->GetIssuedCertificate(), nullptr);
        });
}

// Replies of the scripted responder read by the library's send-and-poll.
struct ReplyCase
{
    const char* name;
    // The responder's mode. A number after the colon is its argument, such as how many pending
    // answers come first or which failInfo is sent.
    const char* mode;
    int attempts;
    int result;
    // Here 0 is success, 2 failure and 3 pending; -1 stays when the reply is refused before its
    // status is taken over. In the same way, failInfo is -1 where none was read.
    int pkiStatus;
    int failInfo;
};

void PrintTo(const ReplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptedReplies : public testing::TestWithParam<ReplyCase>
{
};

TEST_P(ScriptedReplies, SendAndPollJudgesTheReply)
{
    const ReplyCase c = GetParam();
    inNamespace(
        [&c]
        {
            auto responder = startResponder(c.mode);
            ASSERT_TRUE(responder->ready()) << responder->output();
            ASSERT_EQ(scep_init(), SCEP_SUCCESS);
            ScepPeerPtr peer = scep_url_to_peer("http://127.0.0.1:8080/cgi-bin/pkiclient.exe");
            QuickEnrollment enrollment = quickEnroll(peer.get(), c.attempts, 2);
            // A fatal check, because the reply is read through this pointer below.
            ASSERT_NE(enrollment.quick.request, nullptr);
            EXPECT_EQ(enrollment.result, c.result);
            EXPECT_EQ(enrollment.quick.request->reply.pkiStatus, c.pkiStatus);
            EXPECT_EQ(enrollment.quick.request->reply.failInfo, c.failInfo);
            const bool issued = scep_enrollment_analyze_response(enrollment.quick.request.get()) != nullptr;
            // A certificate may be handed out exactly when the exchange succeeded, so each
            // refused, failed or pending reply must give null as well.
            EXPECT_EQ(issued, c.result == SCEP_SUCCESS);
        });
}

// With "pending:2" and five attempts, the third answer brings the certificate; with "pending:5"
// and three attempts the result is still pending. A failInfo of 7 lies outside the range SCEP
// defines, 0 to 4, so the reply counts as malformed although the number is kept. The transaction
// id must match in full: a prefix or an empty one is refused like a foreign one. A silent and an
// endless answer both end as not connected.
INSTANTIATE_TEST_SUITE_P(Modes, ScriptedReplies,
                         testing::Values(ReplyCase{"Success", "success", 1, SCEP_SUCCESS, 0, -1},
                                         ReplyCase{"PendingThenSuccess", "pending:2", 5, SCEP_SUCCESS, 0, -1},
                                         ReplyCase{"PendingLongerThanTheAttempts", "pending:5", 3, SCEP_PENDING, 3, -1},
                                         ReplyCase{"FailureWithFailInfo", "failure:2", 1, SCEP_CA_FAILURE, 2, 2},
                                         ReplyCase{"FailInfoOutOfRange", "failure:7", 1, SCEP_PKCS7_FAILURE, 2, 7},
                                         ReplyCase{"WrongRecipientNonce", "wrong-nonce", 1, SCEP_PKCS7_FAILURE, -1, -1},
                                         ReplyCase{"OtherTransactionId", "wrong-txid", 1, SCEP_PKCS7_FAILURE, -1, -1},
                                         ReplyCase{"TransactionIdPrefix", "prefix-txid", 1, SCEP_PKCS7_FAILURE, -1, -1},
                                         ReplyCase{"EmptyTransactionId", "empty-txid", 1, SCEP_PKCS7_FAILURE, -1, -1},
                                         ReplyCase{"Unsigned", "unsigned", 1, SCEP_PKCS7_FAILURE, -1, -1},
                                         ReplyCase{"SignedByAStranger", "stranger", 1, SCEP_PKCS7_FAILURE, -1, -1},
                                         ReplyCase{"Silence", "silence", 1, SCEP_NOT_CONNECTED, -1, -1},
                                         ReplyCase{"EndlessReply", "endless", 1, SCEP_NOT_CONNECTED, -1, -1}),
                         [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(ScriptedResponder, PollsKeepTheTransactionIdAndSenderNonceOfTheRequest)
{
    inNamespace(
        []
        {
            auto responder = startResponder("pending:2");
            ASSERT_TRUE(responder->ready()) << responder->output();
            ASSERT_EQ(scep_init(), SCEP_SUCCESS);
            ScepPeerPtr peer = scep_url_to_peer("http://127.0.0.1:8080/");
            QuickEnrollment enrollment = quickEnroll(peer.get(), 5, 2);
            ASSERT_EQ(enrollment.result, SCEP_SUCCESS);
            const std::vector<std::string> requests = lines(readFile(kRequestLog));
            // One request and two polls. The earlier fetch of the CA certificate isn't in this
            // log, so the first line is the PKCSReq, type 19, and the two others are polls, type
            // 20.
            ASSERT_EQ(requests.size(), 3u);
            const std::string& id = enrollment.quick.request->transactionId;
            EXPECT_THAT(requests[0], HasSubstr(R"("messageType": 19)"));
            for (const std::string& request : requests)
            {
                EXPECT_THAT(request, HasSubstr(R"("transId": ")" + id + "\""));
                // Takes fifty characters from the quoted key onwards, so the name and the start of
                // its value must recur in each line. For the first request this compares the line
                // with itself.
                EXPECT_THAT(request, HasSubstr(requests[0].substr(requests[0].find("\"senderNonce\""), 50)));
            }
            EXPECT_THAT(requests[1], HasSubstr(R"("messageType": 20)"));
            EXPECT_THAT(requests[2], HasSubstr(R"("messageType": 20)"));
        });
}

TEST(ScriptedResponder, EnrollerChecksTheCaFingerprintInFull)
{
    inNamespace(
        []
        {
            auto responder = startResponder("success");
            ASSERT_TRUE(responder->ready()) << responder->output();
            const std::string url = "http://127.0.0.1:8080/cgi-bin/pkiclient.exe";
            ScepPeerPtr peer = scep_url_to_peer(url.c_str());
            const std::string fingerprint = fingerprintOf(kWorkdir + "/ca.pem");
            // A SHA-1 hash has 20 bytes, written as 40 hexadecimal digits.
            ASSERT_EQ(fingerprint.size(), 40u);
            std::string lowerCase = fingerprint;
            for (char& c : lowerCase)
            {
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values other than EOF.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            int retryDelay = 0;
            // Near misses that a loose comparison would accept: the first eight digits, the other
            // letter case, two digits too many, and a text of the right length with other digits.
            for (const std::string& wrong :
                 {fingerprint.substr(0, 8), lowerCase, fingerprint + "00", std::string(40, '0')})
            {
                auto enroller = makeEnroller(url, wrong, "pw");
                EXPECT_EQ(perform(*enroller, peer.get(), retryDelay), CERTSCEPENROLLER_ERROR_CA_THUMBPRINT_MISMATCH)
                    << wrong;
                // A refused CA leaves the enroller in state 1, so it doesn't go on to send the
                // request with its challenge password.
                EXPECT_EQ(enroller->GetState(), 1u);
            }
            // Having no expected fingerprint counts as a mismatch and not as consent. After
            // unverified CAs are accepted, the check is repeated without another request and
            // passes.
            auto unverified = makeEnroller(url, "", "pw");
            EXPECT_EQ(perform(*unverified, peer.get(), retryDelay), CERTSCEPENROLLER_ERROR_CA_THUMBPRINT_MISMATCH);
            unverified->SetAcceptUnverifiedCA(true);
            EXPECT_EQ(unverified->validateCAThumbPrint(), 0);

            auto enroller = makeEnroller(url, fingerprint, "pw");
            // The first call fetches and checks the CA certificate; the second sends the PKCSReq
            // and receives the issued certificate.
            ASSERT_EQ(perform(*enroller, peer.get(), retryDelay), 0);
            ASSERT_EQ(perform(*enroller, peer.get(), retryDelay), 0);
            EXPECT_EQ(enroller->GetState(), 5u);
            EXPECT_THAT(readFile(kRequestLog), HasSubstr(R"("challenge": "pw")"));
        });
}

TEST(ScriptedResponder, EnrollerRefusesToPollOnThisSystem)
{
    inNamespace(
        []
        {
            auto responder = startResponder("pending:1");
            ASSERT_TRUE(responder->ready()) << responder->output();
            const std::string url = "http://127.0.0.1:8080/";
            ScepPeerPtr peer = scep_url_to_peer(url.c_str());
            auto enroller = makeEnroller(url, fingerprintOf(kWorkdir + "/ca.pem"), "");
            int retryDelay = 0;
            ASSERT_EQ(perform(*enroller, peer.get(), retryDelay), 0);
            // The responder's pending answer would call for polling, which the enroller reports as
            // unsupported. The delay was 0 before, so -1 was set by this call and tells the caller
            // not to wait and retry.
            EXPECT_EQ(perform(*enroller, peer.get(), retryDelay), CERTSCEPENROLLER_ERROR_POLLING_NOT_SUPPORTED);
            EXPECT_EQ(retryDelay, -1);
            // Without a challenge password the placeholder setting is sent.
            EXPECT_THAT(readFile(kRequestLog), HasSubstr(R"("challenge": "none")"));
        });
}

TEST(ScriptedResponder, HttpsUrlIsReachedOverVerifiedTls)
{
    inNamespace(
        []
        {
            auto responder = startResponder("success", {"--tls"});
            ASSERT_TRUE(responder->ready()) << responder->output();
            ASSERT_EQ(scep_init(), SCEP_SUCCESS);
            ScepPeerPtr peer = scep_url_to_peer("https://localhost:8080/cgi-bin/pkiclient.exe");
            ASSERT_NE(peer, nullptr);

            ::setenv("SSL_CERT_FILE", "/nonexistent.pem", 1);
            // OpenSSL takes its trusted certificates from the file named in SSL_CERT_FILE. With a
            // missing file nothing is trusted, and the fetch must fail. The variable is changed in
            // the child process, so it doesn't reach the other tests.
            EXPECT_EQ(scep_exchange_GetCaCert(peer.get(), nullptr), nullptr);

            ::setenv("SSL_CERT_FILE", (kWorkdir + "/ca.pem").c_str(), 1);
            QuickEnrollment enrollment = quickEnroll(peer.get(), 1, 5);
            EXPECT_EQ(enrollment.result, SCEP_SUCCESS);

            ScepPeerPtr byAddress = scep_url_to_peer("https://127.0.0.1:8080/");
            EXPECT_NE(scep_exchange_GetCaCert(byAddress.get(), nullptr), nullptr);

            // A certificate for another name is refused.
            responder.reset();
            responder = startResponder("success", {"--tls", "--tls-name", "other.test"});
            ASSERT_TRUE(responder->ready()) << responder->output();
            ::setenv("SSL_CERT_FILE", (kWorkdir + "/ca.pem").c_str(), 1);
            // The trusted file is set again, so what differs from the successful run is the name
            // in the certificate.
            EXPECT_EQ(scep_exchange_GetCaCert(peer.get(), nullptr), nullptr);
        });
}

TEST(ScriptedResponder, ProxyCarriesPlainRequestsAndTunnelsTls)
{
    inNamespace(
        []
        {
            // The doubled backslashes reach the shell's printf, which turns them into line ends.
            // ConnectPort lets the proxy open tunnels to port 8080, and the Info level makes it
            // log the requests checked at the end.
            ASSERT_EQ(std::system(("mkdir -p " + kWorkdir +
                                   " && printf 'Port 3128\\nListen 127.0.0.1\\nAllow "
                                   "127.0.0.1\\nLogLevel Info\\nConnectPort 8080\\n' > " +
                                   kWorkdir + "/tinyproxy.conf")
                                      .c_str()),
                      0);
            // With -d the proxy stays in the foreground, so its log arrives as this process's
            // output and can be searched.
            vqc_test::ReadyProcess proxy({"tinyproxy", "-d", "-c", kWorkdir + "/tinyproxy.conf"},
                                         "Accepting connections");
            ASSERT_TRUE(proxy.ready()) << proxy.output();
            ASSERT_EQ(scep_init(), SCEP_SUCCESS);

            auto responder = startResponder("success");
            ASSERT_TRUE(responder->ready()) << responder->output();
            ScepPeerPtr plain = scep_url_to_peer("http://127.0.0.1:8080/cgi-bin/pkiclient.exe");
            ASSERT_EQ(scep_peer_proxy_set(plain.get(), "127.0.0.1", 3128, nullptr, nullptr), SCEP_SUCCESS);
            EXPECT_NE(scep_exchange_GetCaCert(plain.get(), nullptr), nullptr);

            // Frees port 8080 for the TLS responder; the proxy keeps running and serves both
            // halves of the test.
            responder.reset();
            responder = startResponder("success", {"--tls"});
            ASSERT_TRUE(responder->ready()) << responder->output();
            ::setenv("SSL_CERT_FILE", (kWorkdir + "/ca.pem").c_str(), 1);
            ScepPeerPtr tunnelled = scep_url_to_peer("https://localhost:8080/cgi-bin/pkiclient.exe");
            // No user or password is given, so this works without the key that a proxy password
            // would need.
            ASSERT_EQ(scep_peer_proxy_set(tunnelled.get(), "127.0.0.1", 3128, nullptr, nullptr), SCEP_SUCCESS);
            QuickEnrollment enrollment = quickEnroll(tunnelled.get(), 1, 5);
            EXPECT_EQ(enrollment.result, SCEP_SUCCESS);

            // The proxy is stopped before its log is judged, so that the output of both requests
            // has been collected.
            const std::string proxyLog = proxy.stop();
            // For plain http the proxy sees the whole URL. For https it sees just the host and
            // port of the tunnel, and the request itself stays inside TLS.
            EXPECT_THAT(proxyLog, HasSubstr("GET http://127.0.0.1:8080/cgi-bin/pkiclient.exe?operation=GetCACert"));
            EXPECT_THAT(proxyLog, HasSubstr("CONNECT localhost:8080"));
        });
}
