// Runs the transport's driver against the HTTPS test gateway (and tinyproxy)
// inside a private mount and network namespace: the gateway plays a scenario of
// replies, records every request it sees, and stops by itself.

#include <sys/stat.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNamespace.h"

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace
{
// These paths are as the gateway and the driver see them inside the namespace. The test process
// reaches the same files through m_namespace, which takes the inner path in readFile, writeFile
// and hostPath.
const std::string kWorkdir = "/opt/gateway";
const std::string kEvents = "/opt/gateway/events";
const std::string kMachineCaDir = "/opt/.varek/certificates/ca";
const std::string kPolicyPath = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";

// Wraps the settings in the policy's root element. They are inserted as they are, without
// escaping, so they must be well-formed XML elements.
std::string localPolicy(const std::string& settings)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy>" + settings +
           "</KestrelinkLocalPolicy>\n";
}

// Base of all the suites here. GoogleTest builds a new fixture object for each test, so each one
// starts with its own m_namespace and its own record of events.
class TransportGateway : public testing::Test
{
protected:
    // Starts the gateway with the scenario and runs the driver once it listens;
    // "{port:main}" and "{proxy_port}" in the arguments become the ports. The
    // gateway's CA goes into the machine certificate store (unless untrusted) and
    // its client certificates into the user's. A launcher runs the driver when given.
    vqc_test::RunResult run(const std::string& scenario, const std::vector<std::string>& driverArguments,
                            bool trustGatewayCa = true, const std::string& trustDir = kMachineCaDir,
                            const std::vector<std::string>& launcher = {})
    {
        // The gateway's options come first; what follows "--" is the command that the gateway
        // runs. Its limit of 60 seconds is shorter than the 90 seconds given to the whole run
        // below, so a stuck gateway ends by itself first.
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(PEERS_DIR) + "/gateway_standin.py",
                                         "--scenario",       scenario,
                                         "--workdir",        kWorkdir,
                                         "--events",         kEvents,
                                         "--client-store",   m_namespace.home() + "/.varek/certificates",
                                         "--max-seconds",    "60"};
        // Without this option the gateway's CA is in no trust store, and a certificate it issued
        // is judged untrusted, as in UntrustedCaDeclined.
        if (trustGatewayCa)
        {
            argv.insert(argv.end(), {"--trust-dir", trustDir});
        }
        argv.push_back("--");
        // The launcher stands before the driver's path, so that it receives the driver and its
        // arguments as its own command line, for instance "prlimit --as=N http_driver --url ...".
        argv.insert(argv.end(), launcher.begin(), launcher.end());
        argv.push_back(HTTP_DRIVER_PATH);
        argv.insert(argv.end(), driverArguments.begin(), driverArguments.end());
        // The log goes to standard output because some tests look for log messages in result.out,
        // which therefore mixes log lines with the driver's own. One malloc arena keeps glibc from
        // reserving address space for further threads, which would count against the address-space
        // limit of the body tests.
        return m_namespace.run(argv, {{"VQC_LOGGING_OUTPUT", "STDOUT"}, {"MALLOC_ARENA_MAX", "1"}},
                               std::chrono::seconds(90));
    }

    // The request events the gateway recorded, one JSON text per request.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        const std::string events = m_namespace.readFile(kEvents);
        std::string::size_type start = 0;
        while (start < events.length())
        {
            // For a last line without a newline, end is npos and end - start is a huge count,
            // which substr cuts to the rest of the text.
            const std::string::size_type end = events.find('\n', start);
            const std::string line = events.substr(start, end - start);
            // A plain text match instead of JSON parsing: it relies on the gateway writing one
            // event per line with a space after the colon. Other kinds of events are skipped.
            if (line.find(R"("event": "request")") != std::string::npos)
            {
                lines.push_back(line);
            }
            // With no newline left, start moves to the end of the text and so ends the loop; end +
            // 1 would wrap round to 0 and read the file again from its start.
            start = end == std::string::npos ? events.length() : end + 1;
        }
        return lines;
    }

    vqc_test::PrivateNamespace m_namespace;
};

// The basic exchange in both directions: the driver's output shows what the transport made of the
// reply, and the gateway's events show what it really sent.
TEST_F(TransportGateway, PostsXmlAndGetsStatusHeadersAndBody)
{
    // The array under Set-Cookie makes the gateway send two separate header lines. Both must come
    // out, in order, neither merged nor overwritten.
    const std::string scenario = R"({"listeners":[{"responses":[{"status":200,"headers":{
        "Content-Type":"text/xml","X-Aggregate-Auth":"1","Set-Cookie":["gateletc=00@x; path=/","a=b"]},
        "body":"<config-auth client=\"vpn\" type=\"auth-request\"/>"}]}]})";
    const vqc_test::RunResult result =
        run(scenario,
            {"--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--body",
             R"(<?xml version="1.0"?><config-auth client="vpn" type="init"/>)", "--header", "X-Quilvane-Version: 1"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("status 0x00000000\ncode 200\n"));
    EXPECT_THAT(result.out, HasSubstr("header Content-Type: text/xml\n"));
    EXPECT_THAT(result.out, HasSubstr("header Set-Cookie: gateletc=00@x; path=/\nheader Set-Cookie: a=b\n"));
    EXPECT_THAT(result.out, HasSubstr("body <config-auth client=\"vpn\" type=\"auth-request\"/>\n"));
    const std::vector<std::string> seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    // The recorded header names are in lower case, so X-Quilvane-Version is looked up as
    // x-quilvane-version. The body appears escaped as a JSON string. The absent "expect" header
    // shows that the POST does not ask for a 100 Continue before it sends its body.
    EXPECT_THAT(seen[0],
                AllOf(HasSubstr(R"("method": "POST")"),
                      HasSubstr(R"("body": "<?xml version=\"1.0\"?><config-auth client=\"vpn\" type=\"init\"/>")"),
                      HasSubstr(R"("x-quilvane-version": "1")"), Not(HasSubstr(R"("expect")"))));
}

// One row of the retry table: the replies the gateway plays, and the status, code and number of
// requests that must result.
struct FailureCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // ASCII letters and digits, as GoogleTest requires.
    const char* name;
    // A JSON array, played in order. The last entry serves for further requests too:
    // AlwaysUnavailable lists one reply and expects four requests.
    const char* responses;
    const char* port; // "main" for the gateway's port, else a fixed one
    const char* status;
    // Empty when no reply arrived; the driver then prints "code " with nothing after it.
    const char* code;
    // Requests that the gateway recorded, not attempts to connect: a port where nothing answers
    // gives 0.
    std::size_t performs;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name; without it
// the struct would be printed as raw bytes. The other case types have the same function for the
// same reason.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// Adds the parameter to the common fixture, so that a TEST_P can use both run() and GetParam().
class TransportGatewayFailures : public TransportGateway, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(TransportGatewayFailures, RetriesAndOutcomes)
{
    const FailureCase& c = GetParam();
    // "{port:main}" is left for the gateway to fill in, since its port is known only once it
    // listens. A fixed port goes into the URL unchanged.
    const std::string port = std::string(c.port) == "main" ? "{port:main}" : c.port;
    // Time-outs of one second keep the stalled case short: its four attempts wait about four
    // seconds in all, well within the gateway's 60.
    const vqc_test::RunResult result = run(std::string(R"({"listeners":[{"responses":)") + c.responses + "}]}",
                                           {"--url", "https://gateway.test:" + port + "/", "--address", "127.0.0.1",
                                            "--body", "<x/>", "--connect-timeout", "1", "--receive-timeout", "1"});

    // The driver returns 0 even when its request failed and 2 when its set-up did. This check
    // therefore rules out a bad set-up, and the request's outcome is read from the status line.
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The newline after the code makes an empty code match "code \n" exactly, so a case without a
    // reply also fails if some code is printed.
    EXPECT_THAT(result.out, HasSubstr(std::string("status ") + c.status + "\ncode " + c.code + "\n"));
    EXPECT_EQ(requests().size(), c.performs);
}

// Four requests mean the first attempt and three retries. 503, 502 and a receive time-out are
// retried; 404 and a reset connection are not. For 503, 503, 200 the third attempt succeeds and
// the earlier failures leave no trace in the status. A final 502 has a status of its own, while
// 503 and 404 share one and differ by the code.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportGatewayFailures,
    testing::Values(FailureCase{"UnavailableTwiceThenOk",
                                R"([{"status":503},{"status":503},{"status":200,"body":"ok"}])", "main", "0x00000000",
                                "200", 3},
                    FailureCase{"AlwaysUnavailable", R"([{"status":503}])", "main", "0xFE370035", "503", 4},
                    FailureCase{"BadGateway", R"([{"status":502}])", "main", "0xFE370034", "502", 4},
                    FailureCase{"NotFoundIsNotRetried", R"([{"status":404}])", "main", "0xFE370035", "404", 1},
                    FailureCase{"StallPastTheReceiveTimeout", R"([{"action":"stall"}])", "main", "0xFE370030", "", 4},
                    FailureCase{"RefusedPort", R"([{"status":200}])", "1", "0xFE370015", "", 0},
                    FailureCase{"ResetConnection", R"([{"action":"reset"}])", "main", "0xFE370018", "", 1}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The abort token and the deadline of the requests. The transport's own time-outs
// are out of reach: only the abort or the deadline ends a request to a gateway
// that does not answer before the gateway itself stops.
struct EndingCase
{
    const char* name;
    // Placed between the braces of the listener object, so a case can set properties such as
    // delay_ms beside its responses.
    const char* listener; // the listener's settings and responses
    std::vector<std::string> arguments;
    std::vector<std::string> statuses; // of each request, in order
    // With a limit of 200 ms, the deadline may pass before or after the gateway has read the
    // request, so the count is not checked in that case.
    int requests;                      // the gateway saw; -1 when the machine's speed decides
};

void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportGatewayEndings : public TransportGateway, public testing::WithParamInterface<EndingCase>
{
};

// The gateway holds a reply behind this pipe until the driver has aborted.
const char kGate[] = "/opt/gateway-gate";

// The driver's "status" lines, in order, without the log lines between them.
std::vector<std::string> statuses(const std::string& out)
{
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        // Matches at the start of a line only, so a log line that mentions a status in its middle
        // is not counted. Dropping the 7 characters of "status " turns "status 0xFE370024" into
        // "0xFE370024".
        if (line.rfind("status 0x", 0) == 0)
        {
            found.push_back(line.substr(7));
        }
    }
    return found;
}

TEST_P(TransportGatewayEndings, AbortAndTimeLimit)
{
    const EndingCase& c = GetParam();
    // The pipe must exist before the driver starts, because the driver opens it without creating
    // it. Opening it for writing blocks until the gateway opens it for reading, and that is how
    // the driver learns that the request has arrived. The test runs outside the namespace and so
    // needs the host's path. Cases without a gate simply leave the pipe unused.
    ASSERT_EQ(mkfifo(m_namespace.hostPath(kGate).c_str(), 0600), 0);
    // Both time-outs are 300 seconds, beyond the gateway's 60 and the run's 90, so they cannot be
    // what ended a request.
    std::vector<std::string> arguments = {"--url",
                                          "https://gateway.test:{port:main}/",
                                          "--address",
                                          "127.0.0.1",
                                          "--body",
                                          "<x/>",
                                          "--connect-timeout",
                                          "300",
                                          "--receive-timeout",
                                          "300"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const vqc_test::RunResult result = run(std::string(R"({"listeners":[{)") + c.listener + "}]}", arguments);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    // Compares the whole list, so a missing or an extra request fails as well as a wrong status.
    EXPECT_EQ(statuses(result.out), c.statuses) << result.out;
    if (c.requests >= 0)
    {
        EXPECT_EQ(requests().size(), static_cast<std::size_t>(c.requests));
    }
}

// An aborted token stays aborted: with two repeats both requests end with 0xFE370024 and nothing
// is sent, while a new token lets the second one through. A passed deadline gives 0xFE370030, the
// same status as a receive time-out, whether it falls in the handshake or in the wait for the
// reply. The delay of 600000 ms outlasts the gateway, so that handshake never starts.
INSTANTIATE_TEST_SUITE_P(Table, TransportGatewayEndings,
                         testing::Values(
                             // The driver aborts from another thread once the gateway has read the
                             // request and holds the reply; the gateway stays silent until then.
                             EndingCase{
                                 "AbortWhileTheGatewayHoldsTheReply",
                                 R"("responses":[{"hold_until":"/opt/gateway-gate","status":200,"body":"late"}])",
                                 {"--abort-at-gate", kGate},
                                 {"0xFE370024"},
                                 1},
                             EndingCase{"AbortBeforeTheRequestsSendsNothing",
                                        R"("responses":[{"status":200}])",
                                        {"--abort-before", "--repeat", "2"},
                                        {"0xFE370024", "0xFE370024"},
                                        0},
                             EndingCase{"RequestUnderANewTokenGoesOut",
                                        R"("responses":[{"status":200}])",
                                        {"--abort-before", "--new-token", "--repeat", "2"},
                                        {"0xFE370024", "0x00000000"},
                                        1},
                             EndingCase{"TimeLimitEndsTheWaitForTheReply",
                                        R"("responses":[{"action":"stall"}])",
                                        {"--time-limit-ms", "200"},
                                        {"0xFE370030"},
                                        -1},
                             // The gateway accepts the connection but never starts the handshake.
                             EndingCase{"TimeLimitEndsTheConnectionSetUp",
                                        R"("delay_ms":600000,"responses":[{"status":200}])",
                                        {"--time-limit-ms", "200"},
                                        {"0xFE370030"},
                                        0}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// The first reply is the same in all cases, a 200 with an X-Old header and the body "first"; a
// case chooses what happens to the second request.
struct FollowUpCase
{
    const char* name;
    // A JSON object, appended as the second entry of the responses array.
    const char* second;
    // Consecutive output lines of the second request. They start at its status, so a header left
    // from the first reply would break the match.
    const char* outcome;
};

void PrintTo(const FollowUpCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportGatewayFollowUp : public TransportGateway, public testing::WithParamInterface<FollowUpCase>
{
};

// A request that fails never hands the previous request's reply on as its own.
TEST_P(TransportGatewayFollowUp, FailedRequestDoesNotCarryThePreviousReply)
{
    // The repeat sends both requests through one transport object, which is what could let the
    // first reply's code, headers or body survive into the second.
    const vqc_test::RunResult result = run(
        std::string(R"({"listeners":[{"responses":[{"status":200,"headers":{"X-Old":"1"},"body":"first"},)") +
            GetParam().second + "]}]}",
        {"--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--body", "<x/>", "--repeat", "2"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The body is the last line printed for a request, so from here on the output belongs to the
    // second one, apart from the "body first" line itself.
    const std::string::size_type firstBody = result.out.find("body first\n");
    ASSERT_NE(firstBody, std::string::npos) << result.out;
    const std::string second = result.out.substr(firstBody);
    EXPECT_THAT(second, HasSubstr(GetParam().outcome));
    EXPECT_THAT(second, Not(HasSubstr("X-Old")));
    // Neither second reply has a body, so the line must be empty. The "body first" line at the
    // head of this text cannot match, because a newline must follow the space.
    EXPECT_THAT(second, HasSubstr("body \n"));
}

// With the 404, the new reply's header lines replace the old ones. With the reset there is no
// reply at all, so the code must be empty rather than the earlier 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportGatewayFollowUp,
    testing::Values(FollowUpCase{"HttpError", R"({"status":404,"headers":{"X-New":"2"}})",
                                 "status 0xFE370035\ncode 404\nheader HTTP/1.1 404 Not Found\nheader X-New: 2\n"},
                    FollowUpCase{"ResetConnection", R"({"action":"reset"})", "status 0xFE370018\ncode \n"}),
    [](const testing::TestParamInfo<FollowUpCase>& info) { return info.param.name; });

// One row of the size table: what the gateway generates, where the body goes, and how much of it
// may remain.
struct BodyLimitCase
{
    const char* name;
    // A JSON object with the text to repeat, how often, and the encoding. Because of gzip, few
    // bytes travel for a large body, so a limit on the bytes received would not catch these cases.
    const char* generate; // the reply's generated body
    bool download;        // into a file
    const char* status;
    const char* bodyBytes; // the body kept, or the file's size for a download
};

void PrintTo(const BodyLimitCase& c, std::ostream* out)
{
    *out << c.name;
}

// Shares the common fixture; the cases differ in the body's size and in its destination.
class TransportGatewayBodyLimits : public TransportGateway, public testing::WithParamInterface<BodyLimitCase>
{
};

// A PKCS#12 reply (a certificate enrollment's) is the transport's like any other
// body: the conversation copies it, and the next reply or the transport's end
// releases it. Under AddressSanitizer the driver's exit reports a body left behind.
TEST_F(TransportGateway, Pkcs12BodiesAreReleasedByTheNextReply)
{
    // The body is 16 characters long, hence "body-bytes 16" below. The second request gets the
    // same reply, which has to take the place of the first body in the transport.
    const std::string scenario = R"({"listeners":[{"responses":[{"status":200,"headers":{
        "Content-Type":"application/x-pkcs12"},"body":"0123456789abcdef"}]}]})";
    const vqc_test::RunResult result = run(scenario, {"--url", "https://gateway.test:{port:main}/", "--address",
                                                      "127.0.0.1", "--get", "--body-size", "--repeat", "2"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("status 0x00000000\ncode 200\n"));
    EXPECT_THAT(result.out, HasSubstr("body-bytes 16\n"));
    EXPECT_EQ(requests().size(), 2u);
}

// A body is counted as it arrives, decoded: a reply may hold 16 MiB, a download
// into a file 128 MiB. The driver runs under an address-space limit that a body
// kept without bound would break.
TEST_P(TransportGatewayBodyLimits, StopsTheTransferAtTheLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    const BodyLimitCase& c = GetParam();
    // A path inside the namespace: the driver writes it there and the test reads it back through
    // m_namespace.
    const std::string file = "/opt/download";
    std::vector<std::string> arguments = {
        "--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--get", "--body-size"};
    if (c.download)
    {
        arguments.insert(arguments.end(), {"--download", file});
    }
    // prlimit sets the limit to 512 MiB, 536870912 bytes, and then runs the driver under it. That
    // leaves room for a full reply of 16 MiB, while an endless body held in memory would exhaust
    // it.
    const vqc_test::RunResult result =
        run(std::string(R"({"listeners":[{"responses":[{"status":200,"generate":)") + c.generate + "}]}]}", arguments,
            true, kMachineCaDir, {"/usr/bin/prlimit", "--as=" + std::to_string(512L * 1024 * 1024)});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string("status ") + c.status + "\n"));
    if (std::string(c.status) != "0x00000000")
    {
        // This text is the transport's log message, found here because run() sends the log to
        // standard output. It shows that the size limit ended the transfer and not some other
        // failure.
        EXPECT_THAT(result.out, HasSubstr("Response body larger than"));
    }
    EXPECT_THAT(result.out, HasSubstr(std::string("body-bytes ") + c.bodyBytes + "\n"));
    // The size the transport reports and the size of the file must agree. For EndlessDownload both
    // are 0: a transfer stopped at the limit leaves no partial content.
    if (c.download)
    {
        EXPECT_EQ(std::to_string(m_namespace.readFile(file).size()), c.bodyBytes);
    }
}

// 16 MiB is 16 * 1024 * 1024 = 16777216 bytes. Exactly that many are accepted, and one more fails
// with 0xFE370006 and an empty body. The same 16777217 bytes pass as a download, which shows that
// the larger limit applies there; the endless body runs past that one too.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportGatewayBodyLimits,
    testing::Values(BodyLimitCase{"ReplyAtTheLimit", R"({"repeat":"A","count":16777216,"encoding":"gzip"})", false,
                                  "0x00000000", "16777216"},
                    BodyLimitCase{"ReplyOverTheLimit", R"({"repeat":"A","count":16777217,"encoding":"gzip"})", false,
                                  "0xFE370006", "0"},
                    BodyLimitCase{"DownloadOverTheReplyLimit", R"({"repeat":"A","count":16777217,"encoding":"gzip"})",
                                  true, "0x00000000", "16777217"},
                    BodyLimitCase{"EndlessDownload", R"({"repeat":"A","count":"endless","encoding":"gzip"})", true,
                                  "0xFE370006", "0"}),
    [](const testing::TestParamInfo<BodyLimitCase>& info) { return info.param.name; });

// For the transport a 302 is a success, unlike a 404: the status is 0, and the caller finds the
// target in the Location header and decides what to do. Had the redirect been followed, 302 would
// not be the final code.
TEST_F(TransportGateway, RedirectIsReportedNotFollowed)
{
    const vqc_test::RunResult result =
        run(R"({"listeners":[{"responses":[{"status":302,"headers":{"Location":"https://other.test/x"}}]}]})",
            {"--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--get"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("status 0x00000000\ncode 302\n"));
    EXPECT_THAT(result.out, HasSubstr("header Location: https://other.test/x\n"));
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(TransportGateway, PinnedAddressKeepsTheNameForTlsAndHost)
{
    const std::string scenario = R"({"listeners":[{"address":"127.0.0.2","responses":[{"status":200}]}]})";
    const vqc_test::RunResult result =
        run(scenario, {"--url", "https://gateway.test:{port:main}/auth", "--address", "127.0.0.2", "--body", "<x/>"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("status 0x00000000\n"));
    const std::vector<std::string> seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    // The "local" field is the address on which the gateway was reached. The host value is matched
    // up to its colon, because the port is chosen at run time.
    EXPECT_THAT(seen[0], AllOf(HasSubstr(R"("local": "127.0.0.2")"), HasSubstr(R"("server_name": "gateway.test")"),
                               HasSubstr(R"("host": "gateway.test:)"), HasSubstr(R"("path": "/auth")")));
}

// The same gateway as in the test before, but --prepare puts the address into the URL and the name
// into the Host header. The server name sent in TLS is not checked here. Status 0 also means that
// the certificate raised no question, since the driver declines without --accept-untrusted.
TEST_F(TransportGateway, AddressInTheUrlKeepsTheNameInHost)
{
    const std::string scenario = R"({"listeners":[{"address":"127.0.0.2","responses":[{"status":200}]}]})";
    const vqc_test::RunResult result = run(scenario, {"--url", "https://gateway.test:{port:main}/auth", "--address",
                                                      "127.0.0.2", "--body", "<x/>", "--prepare"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("status 0x00000000\n"));
    const std::vector<std::string> seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0], AllOf(HasSubstr(R"("local": "127.0.0.2")"), HasSubstr(R"("host": "gateway.test:)")));
}

// For a GET the transport appends the request string to the URL as its query, so a password can
// end up in the URL and must not reach the log with it.
TEST_F(TransportGateway, QueryOfAGetIsSentButNeverLogged)
{
    const vqc_test::RunResult result = run(R"({"listeners":[{"responses":[{"status":404}]}]})",
                                           {"--url", "https://gateway.test:{port:main}/logon", "--address", "127.0.0.1",
                                            "--get", "--body", "username=alice&password=hunter2"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("status 0xFE370035\n"));
    // The log shows the path and masks all that follows the question mark. Finding this line
    // proves that the URL was logged, so the absence of the password below is not just a missing
    // message.
    EXPECT_THAT(result.out, HasSubstr("/logon?****'"));
    // Both streams are searched, as a leak through standard error would count too.
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("hunter2")));
    const std::vector<std::string> seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(seen[0], HasSubstr(R"("path": "/logon?username=alice&password=hunter2")"));
}

// One row of the proxy table: how the proxy is set up, what the driver offers it, and whether the
// request gets through to the gateway.
struct ProxyCase
{
    const char* name;
    // A JSON object. "allow" lists the listeners to which the proxy may open a tunnel; "user" and
    // "password" make it demand credentials.
    const char* proxy;
    std::vector<std::string> credentials;
    const char* outcome;
    // 0 where the proxy refuses the tunnel, since the gateway then sees no HTTP request.
    std::size_t gatewayRequests;
};

void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportGatewayProxy : public TransportGateway, public testing::WithParamInterface<ProxyCase>
{
};

// The proxy resolves the gateway's name itself: "localhost" is the one name the
// private namespace resolves.
TEST_P(TransportGatewayProxy, TunnelsThroughTinyproxy)
{
    const ProxyCase& c = GetParam();
    const std::string scenario = std::string(R"({"host":"localhost","listeners":[{"responses":[{"status":200,
        "headers":{"X-Gateway":"yes"},"body":"through"}]}],"proxy":)") +
                                 c.proxy + "}";
    // No --address is given: the driver pins an address only when it has no proxy, and the tunnel
    // is requested by name.
    std::vector<std::string> arguments = {
        "--url", "https://localhost:{port:main}/", "--proxy", "127.0.0.1:{proxy_port}", "--body", "<x/>"};
    arguments.insert(arguments.end(), c.credentials.begin(), c.credentials.end());
    const vqc_test::RunResult result = run(scenario, arguments);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.outcome));
    EXPECT_EQ(requests().size(), c.gatewayRequests);
}

// In the successful cases the gateway's status line comes straight after the code, so the proxy's
// reply to the CONNECT does not stand before it among the raw headers. A refusal gives 0xFE370035
// with the proxy's own code: 407 without credentials, 401 for a wrong password, 403 for a target
// that is not allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportGatewayProxy,
    testing::Values(
        ProxyCase{"Open", R"({"allow":["main"]})", {}, "status 0x00000000\ncode 200\nheader HTTP/1.1 200 OK\n", 1},
        ProxyCase{"BasicAuthentication",
                  R"({"allow":["main"],"user":"alice","password":"s3cret"})",
                  {"--proxy-user", "alice", "--proxy-password", "s3cret"},
                  "status 0x00000000\ncode 200\nheader HTTP/1.1 200 OK\nheader X-Gateway: yes\n",
                  1},
        ProxyCase{"MissingCredentials",
                  R"({"allow":["main"],"user":"alice","password":"s3cret"})",
                  {},
                  "status 0xFE370035\ncode 407\n",
                  0},
        ProxyCase{"WrongPassword",
                  R"({"allow":["main"],"user":"alice","password":"s3cret"})",
                  {"--proxy-user", "alice", "--proxy-password", "wrong"},
                  "status 0xFE370035\ncode 401\n",
                  0},
        ProxyCase{"RefusedTunnel", R"({"allow":[]})", {}, "status 0xFE370035\ncode 403\n", 0}),
    [](const testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });

// One row of the certificate table: what the server presents, what the driver is told to accept,
// and the verdict.
struct CertificateCase
{
    const char* name;
    const char* certificate;
    // Whether the gateway's CA is put into the machine store.
    bool trusted;
    std::vector<std::string> options;
    const char* status;
    const char* asked; // the owner's question, empty when the owner must not be asked
    // The reasons are bits: 0x2 for a wrong name, 0x4 for an expired certificate, 0x10 for an
    // untrusted source and 0x20000 for a pin that does not match. 0x0 means that nothing had to be
    // confirmed.
    const char* confirm;
};

void PrintTo(const CertificateCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportGatewayCertificates : public TransportGateway, public testing::WithParamInterface<CertificateCase>
{
};

// Every verdict comes from the certificate helper; the owner is asked only about a
// certificate that may be accepted.
TEST_P(TransportGatewayCertificates, ServerCertificateDecisions)
{
    const CertificateCase& c = GetParam();
    std::vector<std::string> arguments = {
        "--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--body", "<x/>"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const vqc_test::RunResult result =
        run(std::string(R"({"listeners":[{"tls":{"cert":")") + c.certificate + R"("},"responses":[{"status":200}]}]})",
            arguments, c.trusted);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string("status ") + c.status + "\n"));
    EXPECT_THAT(result.out, HasSubstr(std::string("confirm ") + c.confirm + "\n"));
    if (std::string(c.asked).empty())
    {
        // The newline ties the match to the start of a line, so the word inside a log message does
        // not count as a question.
        EXPECT_THAT(result.out, Not(HasSubstr("\nasked ")));
    }
    else
    {
        // For ExpiredDeclined the line is "asked gateway.test 0x4 certificate". Its last word
        // shows that the owner was handed the certificate itself, not an empty buffer.
        EXPECT_THAT(result.out, HasSubstr(std::string("\nasked gateway.test ") + c.asked + " certificate\n"));
    }
    // The verdict falls during the handshake, so a refused server must never have seen the
    // request.
    EXPECT_EQ(requests().size(), std::string(c.status) == "0x00000000" ? 1u : 0u);
}

// The two refusals differ: 0xFE370021 when the owner declined, 0xFE370020 when there was no owner
// to ask. Acceptance does not clear the reasons, so ExpiredAccepted succeeds and still reports
// 0x4. A pin mismatch fails with a status of its own and without a question, even though the
// certificate's CA is trusted. Its pin belongs to another certificate, client_rsa.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportGatewayCertificates,
    testing::Values(
        CertificateCase{"Trusted", "good", true, {}, "0x00000000", "", "0x0"},
        CertificateCase{"ExpiredDeclined", "expired", true, {}, "0xFE370021", "0x4", "0x4"},
        CertificateCase{"ExpiredAccepted", "expired", true, {"--accept-untrusted"}, "0x00000000", "0x4", "0x4"},
        CertificateCase{"WrongNameDeclined", "wrong_name", true, {}, "0xFE370021", "0x2", "0x2"},
        CertificateCase{
            "SelfSignedAccepted", "self_signed", true, {"--accept-untrusted"}, "0x00000000", "0x10", "0x10"},
        CertificateCase{"UntrustedCaDeclined", "good", false, {}, "0xFE370021", "0x10", "0x10"},
        CertificateCase{"NobodyToAsk", "self_signed", true, {"--no-callback"}, "0xFE370020", "", "0x10"},
        CertificateCase{"PinMatches", "good", true, {"--pin", "{pin:good}"}, "0x00000000", "", "0x0"},
        CertificateCase{"PinMismatch", "good", true, {"--pin", "{pin:client_rsa}"}, "0xFE37004B", "", "0x20000"}),
    [](const testing::TestParamInfo<CertificateCase>& info) { return info.param.name; });

// One row of the policy table; no case expects a question to the owner.
struct PolicyCase
{
    const char* name;
    // Settings for localPolicy(). When empty, no policy file is written and the defaults apply.
    const char* policy;
    // Selects two things: the CA goes into the user's store instead of the machine's, and the
    // server presents a certificate from that CA instead of a self-signed one.
    bool caInUserStore;
    const char* status;
};

void PrintTo(const PolicyCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportGatewayPolicy : public TransportGateway, public testing::WithParamInterface<PolicyCase>
{
};

// The local policy decides before the owner is asked, and its store restriction
// applies to the verification itself: a CA only the user trusts does not count
// when server certificates must come from the machine store.
TEST_P(TransportGatewayPolicy, PolicyJudgesBeforeTheOwner)
{
    const PolicyCase& c = GetParam();
    if (std::string(c.policy).length() > 0)
    {
        // Written before run(), because the driver reads the policy when it starts.
        m_namespace.writeFile(kPolicyPath, localPolicy(c.policy));
    }
    const std::string certificate = c.caInUserStore ? "good" : "self_signed";
    // The driver would accept if it were asked, so a failure here can only come from the policy
    // and not from the owner's refusal.
    const vqc_test::RunResult result =
        run(R"({"listeners":[{"tls":{"cert":")" + certificate + R"("},"responses":[{"status":200}]}]})",
            {"--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--body", "<x/>",
             "--accept-untrusted"},
            true, c.caInUserStore ? m_namespace.home() + "/.varek/certificates/ca" : kMachineCaDir);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(std::string("status ") + c.status + "\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("\nasked ")));
}

// StrictTrust uses the set-up of SelfSignedAccepted, which succeeds without the policy.
// UserStoreCaTrusted is the counterpart of MachineStoreOnly: with the same CA in the same store,
// it is the policy alone that turns 0x00000000 into 0xFE370036.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportGatewayPolicy,
    testing::Values(
        PolicyCase{"StrictTrust", "<StrictCertificateTrust>true</StrictCertificateTrust>", false, "0xFE370036"},
        PolicyCase{"UserStoreCaTrusted", "", true, "0x00000000"},
        PolicyCase{"MachineStoreOnly", "<RestrictServerCertStore>true</RestrictServerCertStore>", true, "0xFE370036"}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

// One row of the client certificate table: the TLS version, what the driver offers, and whom the
// gateway saw.
struct MutualTlsCase
{
    const char* name;
    // Used as both the minimum and the maximum, so the handshake takes this version or fails.
    const char* version;
    const char* certificate; // empty: none offered
    const char* outcome;
    const char* subject; // the client certificate the gateway saw; empty: no request
    // The default lets the rows without a locked key leave this field out.
    const char* keyPassword = "";
};

void PrintTo(const MutualTlsCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransportGatewayMutualTls : public TransportGateway, public testing::WithParamInterface<MutualTlsCase>
{
};

// The gateway requires a certificate, so a recorded request proves that the client's signature was
// accepted, and its subject tells which certificate was used.
TEST_P(TransportGatewayMutualTls, ClientCertificateSignsTheHandshake)
{
    const MutualTlsCase& c = GetParam();
    std::vector<std::string> arguments = {
        "--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--body", "<x/>"};
    if (std::string(c.certificate).length() > 0)
    {
        // The gateway replaces "{sha1:NAME}" with the fingerprint by which the driver finds that
        // certificate in the user's file store.
        arguments.insert(arguments.end(), {"--client-cert", std::string("{sha1:") + c.certificate + "}"});
    }
    if (std::string(c.keyPassword).length() > 0)
    {
        arguments.insert(arguments.end(), {"--key-password", c.keyPassword});
    }
    const vqc_test::RunResult result =
        run(std::string(R"({"listeners":[{"tls":{"min":")") + c.version + R"(","max":")" + c.version +
                R"(","client_cert":"required"},"responses":[{"status":200,"body":"mutual"}]}]})",
            arguments);

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.outcome));
    const std::vector<std::string> seen = requests();
    if (std::string(c.subject).empty())
    {
        // When the handshake fails, the gateway must not have received a request.
        EXPECT_TRUE(seen.empty());
    }
    else
    {
        ASSERT_EQ(seen.size(), 1u);
        // The version is checked as well as the subject, since signing the handshake differs
        // between TLS 1.2 and 1.3.
        EXPECT_THAT(seen[0], AllOf(HasSubstr(std::string(R"("client_cert": "commonName=)") + c.subject + "\""),
                                   HasSubstr(std::string(R"("tls": "TLSv)") + c.version + "\"")));
    }
}

// The conversation learns from the first handshake that the gateway wants a
// certificate and sets one; the next request opens a new connection offering it.
TEST_F(TransportGateway, CertificateSetAfterTheRequestIsOfferedOnANewConnection)
{
    // The certificate is optional here so that the first request, sent without one, still
    // succeeds. With --late the driver offers its certificate after that request and then repeats
    // it.
    const vqc_test::RunResult result =
        run(R"({"listeners":[{"tls":{"client_cert":"optional"},"responses":[{"status":200}]}]})",
            {"--url", "https://gateway.test:{port:main}/", "--address", "127.0.0.1", "--body", "<x/>", "--client-cert",
             "{sha1:client_ecdsa}", "--late", "--repeat", "2"});

    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The first line shows that the transport noticed the gateway's wish during a handshake that
    // succeeded; the second is the result of setting the certificate.
    EXPECT_THAT(result.out, HasSubstr("client-auth-needed 1\nset-client-cert 1\n"));
    const std::vector<std::string> seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_THAT(seen[0], HasSubstr(R"("client_cert": "")"));
    // A connection keeps the client identity of its handshake. If the second request had reused
    // the first connection, the gateway would have seen no certificate again.
    EXPECT_THAT(seen[1], HasSubstr(R"("client_cert": "commonName=client-ecdsa")"));
}

// Each key type is tried with both TLS versions. Where the gateway refuses, only the prefix 0xFE37
// is expected and the exact error is left open. Those cases use 1.2, because in 1.3 a client can
// finish its handshake before the server has judged its certificate. For WrongKeyPassword the
// driver's set-up must still succeed: the wrong password shows only when the request needs the
// key, as 0xFE370032.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportGatewayMutualTls,
    testing::Values(MutualTlsCase{"Rsa12", "1.2", "client_rsa", "status 0x00000000\n", "client-rsa"},
                    MutualTlsCase{"Rsa13", "1.3", "client_rsa", "status 0x00000000\n", "client-rsa"},
                    MutualTlsCase{"Ecdsa12", "1.2", "client_ecdsa", "status 0x00000000\n", "client-ecdsa"},
                    MutualTlsCase{"Ecdsa13", "1.3", "client_ecdsa", "status 0x00000000\n", "client-ecdsa"},
                    MutualTlsCase{"NoCertificate12", "1.2", "", "status 0xFE37", ""},
                    MutualTlsCase{"IssuerNotTrustedByGateway", "1.2", "client_other_ca", "status 0xFE37", ""},
                    MutualTlsCase{"KeyPassword", "1.3", "client_locked", "status 0x00000000\n", "client-locked",
                                  "locked-key-password"},
                    MutualTlsCase{"WrongKeyPassword", "1.2", "client_locked", "status 0xFE370032\n", "", "wrong"}),
    [](const testing::TestParamInfo<MutualTlsCase>& info) { return info.param.name; });

} // namespace
