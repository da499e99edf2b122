// What the engine reads of the connect request on its own threads (the request's
// flags, the hosts, whether backup hosts are left) and sets there (a quarantine
// reconnect), the agent's messages that the agent link's thread handles itself
// without the event model, while requests are taken, examined and completed, and
// the attempt that each thread holds as it runs or ends a request.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/ConnectRequest.h"
#include "Api/ConnectMgr/Attempt/CurrentAttempt.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Attempt/RequestStart.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CRedirectTlv.h"
#include "ConnectMgrThreadsFixture.h"

namespace
{
const std::string kHosts[] = {"alpha.example.test", "beta.example.test"};

bool isKnownHost(const std::string& host)
{
    return host.empty() || host == kHosts[0] || host == kHosts[1];
}

using ConnectRequestThreadsTest = ConnectMgrThreadsFixture;

// Each round takes a request for one of two hosts (its connect event stays
// queued), examines the gateway's logon form and completes the request, while
// the engine's thread reads the request and marks quarantine reconnects. The
// engine never reads a host that was not asked for; once the rounds end it reads
// the last request: completed, its clean-up pending, its host the last one.
TEST_F(ConnectRequestThreadsTest, EngineReadsTheRequestWhileRequestsComeAndGo)
{
    std::atomic<bool> done{false};
    int unknownHosts = 0;
    std::thread engine(
        [&]
        {
            for (int round = 0; !done; ++round)
            {
                unknownHosts += isKnownHost(m_mgr->getConnectHost()) ? 0 : 1;
                unknownHosts += isKnownHost(m_mgr->GetConnectHostCurrent()) ? 0 : 1;
                static_cast<void>(m_mgr->isConnectRequestActive());
                static_cast<void>(m_mgr->isConnectRequestCleanup());
                static_cast<void>(m_mgr->isConnectRequestFailed());
                static_cast<void>(m_mgr->isAuthCancelled());
                static_cast<void>(m_mgr->isLastConnectType(ConnectPromptType_Credentials));
                static_cast<void>(m_mgr->hasIkev2BackupHosts());
                m_mgr->SetQuarantinedReconnect(round % 2 == 0);
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        EXPECT_TRUE(m_mgr->connectRequest(kHosts[round % 2], true, true));
        EXPECT_TRUE(m_mgr->isConnectRequestActive());
        EXPECT_TRUE(readLogonReply(true));
        endOpenRequest(*m_mgr, true);
    }
    done = true;
    engine.join();

    EXPECT_EQ(unknownHosts, 0);
    EXPECT_FALSE(m_mgr->isConnectRequestActive());
    EXPECT_TRUE(m_mgr->isConnectRequestCleanup());
    EXPECT_EQ(m_mgr->getConnectHost(), kHosts[1]);
    EXPECT_EQ(m_mgr->GetConnectHostCurrent(), kHosts[1]);
}

// Without the event model the agent link's thread handles the agent's redirects
// itself, while the application's thread takes requests and ends them (each end
// puts a new attempt in place). The redirects alternate between two gateways, so
// that a redirect torn between attempts shows: a redirect that comes late, as its
// attempt is replaced, is handled on the attempt it found, which stays alive until
// the handling is over. Every attempt holds the URL and the address of one
// redirect (the last it took) or of none, never the URL of one and the address of
// another.
TEST_F(ConnectRequestThreadsTest, LateAgentMessagesMeetRequestsThatBeginAndEnd)
{
    const struct
    {
        const char* host;
        const char* address;
    } gateways[] = {{"late.example.test", "198.51.100.9"}, {"later.example.test", "203.0.113.7"}};
    std::vector<CIpcMessage*> messages;
    for (const auto& gateway : gateways)
    {
        long status = 0;
        CRedirectTlv redirect(status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(redirect.SetRedirectAddress(gateway.host), 0);
        ASSERT_EQ(redirect.SetPrimaryIPAddress(gateway.address), 0);
        ASSERT_EQ(redirect.SetSecondaryIPAddress(""), 0);
        CIpcMessage* message = nullptr;
        ASSERT_EQ(redirect.getIpcMessage(message), 0);
        messages.push_back(message);
    }
    // Every attempt of the run, kept for the check once the threads are done.
    std::vector<std::shared_ptr<Attempt>> attempts{m_mgr->context().shareAttempt()};
    std::atomic<bool> done{false};
    std::thread agentLink(
        [&]
        {
            for (std::size_t n = 0; !done; ++n)
            {
                EXPECT_EQ(m_mgr->SetInboundIpcMessage(messages[n % 2], false), 0);
            }
        });
    for (int round = 0; round < kRounds; ++round)
    {
        EXPECT_TRUE(m_mgr->connectRequest(kHosts[round % 2], true, true));
        endOpenRequest(*m_mgr, false);
        attempts.push_back(m_mgr->context().shareAttempt());
    }
    done = true;
    agentLink.join();
    for (CIpcMessage* message : messages)
    {
        message->destroyIpcMessage();
    }

    // The redirect whose URL, and the one whose address, each attempt holds (-1: none).
    const auto redirectOf = [&](auto matches)
    {
        for (int n = 0; n < 2; ++n)
        {
            if (matches(gateways[n]))
            {
                return n;
            }
        }
        return -1;
    };
    int torn = 0;
    for (const std::shared_ptr<Attempt>& attempt : attempts)
    {
        const std::string url = attempt->data().getURL();
        const std::string address = attempt->data().getPrimaryHostAddr().getIPAddrStr();
        const int byUrl =
            redirectOf([&](const auto& gateway) { return url == "https://" + std::string(gateway.host) + "/"; });
        const int byAddress = redirectOf([&](const auto& gateway) { return address == gateway.address; });
        torn += byUrl == byAddress ? 0 : 1;
    }
    EXPECT_EQ(torn, 0) << "of " << attempts.size() << " attempts";
}

// A new attempt is complete before another thread can see it: while the take-over
// fills it from the attempt it follows, a reader on another thread still finds that
// one current; once renew returns, the new one, with what the take-over gave it.
TEST_F(ConnectRequestThreadsTest, ANewAttemptIsSeenOnlyOnceTheTakeOverHasFilledIt)
{
    RequestHistory history;
    ConnectRequest requests;
    CurrentAttempt current(*m_mgr, history, requests.current());
    RequestStart start;
    start.request = requests.open();
    Attempt* const earlier = &current.get();
    earlier->hosts().SetConnectHostFqdn("gw.example.test");
    const Attempt* readDuringTakeOver = nullptr;
    const std::shared_ptr<Attempt> replaced =
        current.renew(start,
                      [&](Attempt& next, Attempt& from)
                      {
                          std::thread reader([&] { readDuringTakeOver = current.share().get(); });
                          reader.join();
                          next.hosts().SetConnectHostFqdn(from.hosts().getConnectHostFqdn());
                      });

    EXPECT_EQ(replaced.get(), earlier);
    EXPECT_EQ(readDuringTakeOver, earlier);
    std::shared_ptr<Attempt> seen;
    std::thread reader([&] { seen = current.share(); });
    reader.join();
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen.get(), earlier);
    EXPECT_EQ(seen->hosts().getConnectHostFqdn(), "gw.example.test");
}

// Without the event model the caller's thread runs a request while the agent
// link's thread may end it, each holding the attempt it works on. The ending
// thread goes on with the attempt its end put in place; the running thread goes
// on with the attempt it ran, kept alive by its hold, until it puts the next
// attempt in place itself.
TEST_F(ConnectRequestThreadsTest, EachThreadGoesOnWithTheAttemptItHoldsOrPutInPlace)
{
    RequestHistory history;
    ConnectRequest requests;
    CurrentAttempt current(*m_mgr, history, requests.current());
    RequestStart start;
    start.request = requests.open();
    std::optional<CurrentAttempt::Hold> running(std::in_place, current);
    const Attempt* const ran = &current.get();
    const std::weak_ptr<Attempt> ranAlive = current.share();
    const Attempt* standIn = nullptr;
    std::thread agentLink(
        [&]
        {
            const CurrentAttempt::Hold ending(current);
            EXPECT_EQ(current.renew(start).get(), ran);
            standIn = &current.get();
            EXPECT_NE(standIn, ran);
            EXPECT_EQ(current.share().get(), standIn);
        });
    agentLink.join();

    EXPECT_EQ(&current.get(), ran);
    EXPECT_EQ(current.share().get(), ran);
    EXPECT_EQ(current.renew(start).get(), standIn);
    const Attempt* const next = &current.get();
    EXPECT_NE(next, ran);
    EXPECT_NE(next, standIn);
    EXPECT_TRUE(ranAlive.expired());
    running.reset();
    EXPECT_EQ(&current.get(), next);
}
} // namespace
