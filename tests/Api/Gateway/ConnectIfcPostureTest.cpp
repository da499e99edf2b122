// The gateway conversation's posture and package requests against the HTTPS test
// gateway, each case in a private namespace: the posture token poll, the posture
// bypass, the posture version, paths and module files, and the package probe
// with the downloader script.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "ConversationEnvironment.h"
#include "CurlSetUp.h"
#include "StatusCodes.h"

namespace
{
using gateway_test::countOf;
using gateway_test::inNamespace;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Attempt hands this value to the data as the posture token, and the cookie assertions look for it
// after "nimbrelkit=" in the recorded requests.
const std::string kToken = "tok-SECRET";
const std::string kWaitPath = "/+VRKQE+/nimbrelkit/wait.html";
// This reply goes to the request Attempt makes on connecting. It stands in the listener's response
// list rather than among the routes, so a case lists just the paths it goes on to ask for.
const std::string kFirstReply =
    R"({"status":200,"headers":{"Content-Type":"text/xml","X-Aggregate-Auth":"1"},"body":"<config-auth/>"})";

// The test gateway with its first reply and the given routes ("/path": RESPONSE, ...).
std::string scenario(const std::string& routes)
{
    // The routes go between the braces unchanged, so a caller joins several with commas and leaves
    // none at the end. The closing text ends, in order, the routes, the listener, the listener
    // list and the whole object.
    return R"({"host":"gateway.test","listeners":[{"name":"main","address":"127.0.0.1","port":443,)"
           R"("tls":{"cert":"good"},"responses":[)" +
           kFirstReply + R"(],"routes":{)" + routes + "}}]}";
}

// Body and headers are pasted into the JSON without escaping, so a caller escapes them itself:
// "4.1\\r\\n" in the source is \r\n in the JSON and arrives as CR LF. A headers argument replaces
// the default, so a redirect that passes just Location has no Content-Type.
std::string route(const std::string& path, int status, const std::string& body = "",
                  const std::string& headers = R"("Content-Type":"text/plain")")
{
    return "\"" + path + R"(":{"status":)" + std::to_string(status) + R"(,"headers":{)" + headers + R"(},"body":")" +
           body + "\"}";
}

// A file that can't be opened reads as an empty string, so a download that was never written shows
// up as a content mismatch in the caller's comparison.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One attempt at https://gateway.test/ on 127.0.0.1, holding posture values; with
// connected the first request has gone out.
struct Attempt
{
    // The checks in here are EXPECT and not ASSERT, because a fatal assertion returns from its
    // function and can't be used in a constructor. A failed setup step is therefore reported and
    // the case still runs on.
    explicit Attempt(bool connected = true)
    {
        data.setHost("https://gateway.test/");
        EXPECT_EQ(data.updateHostAddresses("127.0.0.1", ""), 0);
        data.setProxy(new ProxyIfc(PROXY_TYPE_DIRECT, false));
        data.setAggAuthMarker("1");
        data.setAggAuthRequest("<config-auth client=\"vpn\" type=\"init\"/>");
        // Starts at a failure value, so the check below also catches a ConnectIfc constructor that
        // never writes its result.
        long result = -1;
        conversation = std::make_unique<ConnectIfc>(result, PROTOCOL_TYPE_SSL, nullptr);
        EXPECT_EQ(result, 0);
        // The token has to be in place before the first connect, so that a case can abort it and
        // see even that first request cancelled.
        conversation->setAbortToken(token);
        if (connected)
        {
            EXPECT_EQ(conversation->connect(data), 0);
        }
        // The gateway's posture demand comes with the first reply.
        data.setNimbrelToken(kToken);
        // These values are set with or without the connect above. The abort case relies on that:
        // its unconnected attempt must already hold a token for the check that a cancel leaves it
        // alone.
        data.setNimbrelTicket("ticket");
        data.setNimbrelStubUrl("/+VRKQE+/nimbrelkit/install/binaries/stub.bin");
        data.setNimbrelResultUrl("/+VRKQE+/nimbrelkit/install/result.htm");
        data.setNimbrelWaitUrl(kWaitPath);
    }

    ConnectIfcData data;
    // The request's token, which the conversation's requests ask.
    const std::shared_ptr<CAbortToken> token = std::make_shared<CAbortToken>();
    // Declared last, so it is destroyed first, while the data and the abort token it was given
    // still exist. It is built in the constructor's body because ConnectIfc reports its result
    // through a variable that must exist before the call.
    std::unique_ptr<ConnectIfc> conversation;
};

// The requests after the first one.
std::vector<std::string> laterRequests(const gateway_test::Environment& environment)
{
    std::vector<std::string> seen = environment.requests();
    // Erasing the first element of an empty vector is undefined, and the list is empty when
    // nothing has reached the gateway.
    if (!seen.empty())
    {
        seen.erase(seen.begin());
    }
    return seen;
}

TEST(PackageSlot, IsTheNumberBeforeTheLastSegment)
{
    // The slot is the whole segment before the last slash, so 12 is read as twelve and not as 2.
    // Where that segment is missing, empty or not a number, the answer is 0.
    const std::vector<std::pair<std::string, unsigned>> cases = {{"", 0},
                                                                 {"/CACHE/stc/3/index.html", 3},
                                                                 {"https://gateway.test/CACHE/stc/12/index.html", 12},
                                                                 {"index.html", 0},
                                                                 {"/index.html", 0},
                                                                 {"/CACHE/stc/x/index.html", 0}};
    for (const auto& [location, slot] : cases)
    {
        EXPECT_EQ(ConnectIfc::GetPackageSlot(location), slot) << location;
    }
}

TEST(PostureTokenPoll, RedirectValidatesTheTokenAndTheCookieGoesAway)
{
    inNamespace(
        []
        {
            // The wait page's redirect is what validates the token. The second route exists so
            // that the request sent afterwards to the redirect's target gets an answer.
            gateway_test::Environment environment(
                scenario(route(kWaitPath, 302, "", R"("Location":"/next")") + "," + route("/next", 200)));
            Attempt attempt;

            EXPECT_EQ(attempt.conversation->checkNimbrelTokenValidity(attempt.data), 0);

            EXPECT_TRUE(attempt.data.isNimbrelTokenVerified());
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_NIMBREL_TOKEN_VALID);
            EXPECT_FALSE(attempt.conversation->isWaitingForNimbrelToken());
            // The Location header was just "/next"; the poll has resolved it against the gateway's
            // host and left it as the address of the next request.
            EXPECT_EQ(attempt.data.getURL(), "https://gateway.test/next");
            // The next request carries neither the posture cookie nor a second
            // version header.
            static_cast<void>(attempt.conversation->send(attempt.data));
            const std::vector<std::string> seen = laterRequests(environment);
            // Fatal, because the lines below index into the list; the assertion returns from the
            // lambda, which ends the case.
            ASSERT_EQ(seen.size(), 2u);
            // The empty body shows that the init document set in Attempt is not sent along with
            // the poll.
            EXPECT_THAT(seen[0],
                        AllOf(HasSubstr(R"("body": "")"), HasSubstr(R"("method": "GET", "path": ")" + kWaitPath + "\""),
                              HasSubstr(R"("Cookie: nimbrelkit=)" + kToken + "\"")));
            EXPECT_THAT(seen[1], AllOf(HasSubstr(R"("path": "/next")"), Not(HasSubstr("nimbrelkit"))));
            // A count is needed here, as a substring match would also accept a header list that
            // had grown by one copy with the poll.
            EXPECT_EQ(countOf(seen[1], R"("X-Quilvane-Version: 1")"), 1u) << seen[1];
        });
}

// A cancelled poll request ends the poll at once, without a further poll; the
// cancel leaves the token, which it says nothing about.
TEST(PostureTokenPoll, AbortEndsThePollAtOnce)
{
    inNamespace(
        []
        {
            // This route would validate the token at the first poll, so an unverified token below
            // means that the abort came before any answer was used.
            gateway_test::Environment environment(scenario(route(kWaitPath, 302, "", R"("Location":"/next")")));
            Attempt connected;
            ASSERT_TRUE(connected.token->abort());

            EXPECT_EQ(connected.conversation->checkNimbrelTokenValidity(connected.data),
                      CTRANSPORT_ERROR_USER_CANCELED);
            EXPECT_FALSE(connected.data.isNimbrelTokenVerified());
            EXPECT_TRUE(laterRequests(environment).empty());

            // A second attempt has an abort token of its own, so the abort above doesn't reach it;
            // it needs its own to cancel the first connect.
            Attempt first(false);
            ASSERT_TRUE(first.token->abort());
            EXPECT_EQ(first.conversation->connect(first.data), CTRANSPORT_ERROR_USER_CANCELED);
            EXPECT_TRUE(first.data.hasNimbrelToken());
            // The one request is the first attempt's connect. The cancelled connect added none.
            EXPECT_EQ(environment.requests().size(), 1u);
        });
}

TEST(PostureTokenPoll, FiredPostureEventEndsThePoll)
{
    inNamespace(
        []
        {
            // A plain 200 does not validate the token, so it is the fired event that ends this
            // poll.
            gateway_test::Environment environment(scenario(route(kWaitPath, 200, "waiting")));
            Attempt attempt;
            ASSERT_TRUE(attempt.data.createNimbrelEvent());
            ASSERT_EQ(attempt.data.getNimbrelEvent()->SetEvent(true), 0);

            // The return value is 0 here as it is for a validated token. A caller has to tell the
            // two apart by the response type or the verified flag.
            EXPECT_EQ(attempt.conversation->checkNimbrelTokenValidity(attempt.data), 0);

            EXPECT_TRUE(attempt.data.hasNimbrelEventFired());
            EXPECT_FALSE(attempt.data.isNimbrelTokenVerified());
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_NIMBREL_EVENT_FIRED);
        });
}

TEST(PostureTokenPoll, LibraryThatIsNotLoadedFailsAtOnce)
{
    inNamespace(
        []
        {
            gateway_test::Environment environment(scenario(route(kWaitPath, 302, "", R"("Location":"/")")));
            Attempt attempt;
            attempt.data.setUseNimbrelApi();
            // This flag is the one difference in setup from the next case. With the prompt already
            // displayed, a library that isn't initialized is a failure; without it, the poll
            // returns 0 and leaves the token unverified so that the prompts can come first.
            attempt.data.setUserPromptDisplayed();

            EXPECT_EQ(attempt.conversation->checkNimbrelTokenValidity(attempt.data),
                      CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID);

            EXPECT_EQ(attempt.data.getLastErrorText(), "Posture Assessment: Failed");
            // The route above would have validated the token, so the empty list shows that the
            // gateway is not asked once the library is in use.
            EXPECT_TRUE(laterRequests(environment).empty());
        });
}

TEST(PostureTokenPoll, PromptsComeFirstWhileTheLibraryScans)
{
    inNamespace(
        []
        {
            gateway_test::Environment environment(scenario(route(kWaitPath, 302, "", R"("Location":"/")")));
            Attempt attempt;
            attempt.data.setUseNimbrelApi();

            EXPECT_EQ(attempt.conversation->checkNimbrelTokenValidity(attempt.data), 0);

            EXPECT_FALSE(attempt.data.isNimbrelTokenVerified());
            EXPECT_TRUE(laterRequests(environment).empty());
        });
}

TEST(PostureBypass, PostsTheCredentialsWithTheCookieOnlyWhenConnected)
{
    inNamespace(
        []
        {
            gateway_test::Environment environment(scenario(route("/+VRKQE+/nimbrelkit/scan.xml", 200)));
            Attempt idle(false);
            // Set to a success value beforehand, so that the change to RT_FAILED below is visibly
            // the bypass's doing. The call itself still returns 0, and the response type alone
            // carries the refusal.
            idle.data.setResponseType(ConnectIfcData::RT_CONNECTED);
            EXPECT_EQ(idle.conversation->doNimbrelBypass(idle.data), 0);
            EXPECT_EQ(idle.data.getResponseType(), ConnectIfcData::RT_FAILED);
            EXPECT_TRUE(environment.requests().empty());

            Attempt attempt;
            // The value's quotes and semicolon belong to it and go out unencoded: the body is
            // endpoint.feature="failure"; and the backslashes in the expected text come from the
            // JSON form of the recorded request.
            attempt.data.addCredential("endpoint.feature", "\"failure\";");
            EXPECT_EQ(attempt.conversation->doNimbrelBypass(attempt.data), 0);

            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_NIMBREL_BYPASS_SUCCESS);
            // The posted credentials must not stay behind as the body of whatever the conversation
            // sends next.
            EXPECT_FALSE(attempt.conversation->holdsRequestBody());
            const std::vector<std::string> seen = laterRequests(environment);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_THAT(seen[0], AllOf(HasSubstr(R"("method": "POST", "path": "/+VRKQE+/nimbrelkit/scan.xml")"),
                                       HasSubstr(R"("body": "endpoint.feature=\"failure\";")"),
                                       HasSubstr(R"("Cookie: nimbrelkit=)" + kToken + "\"")));
        });
}

TEST(PostureFiles, VersionFileBesideTheStubAndTheModuleIntoItsFile)
{
    inNamespace(
        []
        {
            // The update.txt path is the stub URL from Attempt with its last segment replaced,
            // while paths.txt lies at a path of its own.
            gateway_test::Environment environment(
                scenario(route("/+VRKQE+/nimbrelkit/install/binaries/update.txt", 200, "4.1\\r\\n") + "," +
                         route("/CACHE/nimbrelkit/paths.txt", 200, "linux_x64:/m.so\\n") + "," +
                         route("/+VRKQE+/nimbrelkit/install/binaries/stub.bin", 200, "MODULE")));
            Attempt attempt;

            EXPECT_EQ(attempt.conversation->getNimbrelUpdateFileContent(attempt.data), 0);
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_UPDATE_FILE_SUCCESS);
            // Checked before the next fetch, which puts its own content into the same response
            // string.
            EXPECT_EQ(attempt.data.getResponseString(), "4.1\r\n");
            EXPECT_EQ(attempt.conversation->getNimbrelDllFileContent(attempt.data), 0);
            EXPECT_EQ(attempt.data.getResponseString(), "linux_x64:/m.so\n");

            // The module goes to this path, so it has to be set before getNimbrelStub; the two
            // text files above are read from the response string instead.
            attempt.data.setDestFilePath("/opt/module.bin");
            EXPECT_EQ(attempt.conversation->getNimbrelStub(attempt.data), 0);
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_NIMBREL_STUB_SUCCESS);
            EXPECT_EQ(readFile("/opt/module.bin"), "MODULE");
            for (const std::string& request : laterRequests(environment))
            {
                EXPECT_THAT(request, HasSubstr(R"("Cookie: nimbrelkit=)" + kToken + "\""));
            }
        });
}

TEST(PostureFiles, MissingModuleFailsWithTheUsersText)
{
    inNamespace(
        []
        {
            gateway_test::Environment environment(
                scenario(route("/+VRKQE+/nimbrelkit/install/binaries/stub.bin", 404)));
            Attempt attempt;
            attempt.data.setDestFilePath("/opt/module.bin");

            EXPECT_NE(attempt.conversation->getNimbrelStub(attempt.data), 0);

            // The text for the user is kept apart from the last error text, which the case of the
            // unloaded library checks.
            EXPECT_EQ(attempt.data.getNimbrelErrorText(), "Unable to download Nimbrel library. Please try again");
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_FAILED);
        });
}

TEST(PackageProbe, MissingPlatformMovesToTheNextSlotAndTheDownloaderComesFromThere)
{
    inNamespace(
        []
        {
            // Slot 1 has an index page but answers 404 for the platform, so the search has to go
            // on to slot 2, where both exist. The script is offered in slot 2 alone, which ties
            // the download to the slot that was found.
            gateway_test::Environment environment(
                scenario(route("/CACHE/stc/1/index.html", 200) + "," + route("/CACHE/stc/1/Linux_64", 404) + "," +
                         route("/CACHE/stc/2/index.html", 200) + "," + route("/CACHE/stc/2/Linux_64", 200) + "," +
                         route("/CACHE/stc/2/binaries/mirvakdownloader.sh", 200, "#!/bin/sh")));
            Attempt attempt;
            attempt.data.setAggAuthMarker("");
            // The search's first address comes from this cookie: /CACHE/stc/ and 1 give
            // /CACHE/stc/1/index.html.
            attempt.data.setConfigCookie("bu:/CACHE/stc/&iu:1");
            attempt.data.setAuthCookie("SESSION");
            // No login takes place in this case, so the state is set by hand.
            attempt.conversation->m_eState = ConnectIfc::IFC_STATE_AUTHENTICATED;

            EXPECT_EQ(attempt.conversation->getPackageURL(attempt.data), "https://gateway.test/CACHE/stc/2");

            attempt.data.setDestFilePath("/opt/mirvakdownloader.sh");
            EXPECT_EQ(attempt.conversation->getDownloader(attempt.data), 0);
            EXPECT_EQ(attempt.data.getResponseType(), ConnectIfcData::RT_DOWNLOADER_SUCCESS);
            EXPECT_EQ(readFile("/opt/mirvakdownloader.sh"), "#!/bin/sh");
            const std::vector<std::string> seen = laterRequests(environment);
            // A lower bound, because the download may probe again before it fetches the script.
            // The order of the first four requests and the last request are what is fixed.
            ASSERT_GE(seen.size(), 4u);
            const std::vector<std::string> paths = {"/CACHE/stc/1/index.html", "/CACHE/stc/1/Linux_64",
                                                    "/CACHE/stc/2/index.html", "/CACHE/stc/2/Linux_64"};
            for (std::size_t i = 0; i < paths.size(); ++i)
            {
                EXPECT_THAT(seen[i], HasSubstr(R"("path": ")" + paths[i] + "\"")) << i;
            }
            EXPECT_THAT(seen.back(), HasSubstr(R"("path": "/CACHE/stc/2/binaries/mirvakdownloader.sh")"));
        });
}

TEST(PackageProbe, RedirectAfterAuthenticationEndsTheSearch)
{
    inNamespace(
        []
        {
            // The session was not accepted: the gateway sends the client to its login page.
            gateway_test::Environment environment(
                scenario(route("/CACHE/stc/1/index.html", 302, "", R"("Location":"/+VRKQE+/index.html")")));
            Attempt attempt;
            attempt.data.setAggAuthMarker("");
            attempt.data.setConfigCookie("bu:/CACHE/stc/&iu:1");
            // The state matters to the outcome: in an authenticated conversation, a redirect on
            // the index page means the session was refused, so the search stops with an error
            // instead of trying slot 2.
            attempt.conversation->m_eState = ConnectIfc::IFC_STATE_AUTHENTICATED;
            attempt.data.setDestFilePath("/opt/mirvakdownloader.sh");

            EXPECT_EQ(attempt.conversation->getDownloader(attempt.data), CONNECTIFC_ERROR_DOWNLOADER_NOT_FOUND);
        });
}
} // namespace
