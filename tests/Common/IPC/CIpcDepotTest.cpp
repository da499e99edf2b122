/*
 * Runs a real CIpcDepot against client processes started from a Python script. The fixture opens a
 * listener, each client connects and registers for a set of message types, and the text lines it
 * prints are compared with what the depot should have answered. The depot is stepped by
 * waitForLine on the test's own thread, so the handler's counters are read only after a wait for a
 * matching line. The last test uses no clients and checks the single instance, the single listener
 * and handler registration.
 */
#include "Common/IPC/CIpcDepot.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IPC/CIPCTLV.h"
#include "Common/IPC/CMessageTypeBitmapTlv.h"
#include "LogCapture.h"
#include "PythonPeer.h"
#include "SocketTestSupport.h"
#include "StatusCodes.h"

namespace
{
using vqc_test::ContextGuard;
using vqc_test::PythonPeer;

// Requests bits 0, 2, 3, 4, 8, 10 and 12: a principal application.
const std::string kPrincipalTypes = "5405";
// Requests bits 3, 4, 11 and 12: a management application.
const std::string kManagementTypes = "0x1818";

// Counts the registrations and departures the depot reports and ignores the messages themselves.
class RegistrationHandler : public IIpcDepotMessageCB
{
public:
    void OnDepotMessage(CIpcMessage&, bool, bool, bool, bool&) override {}
    void OnPrincipalAppRegistered(CMessageTypeBitmapTlv&) override { ++principalRegistered; }
    void OnPrincipalAppDeparted() override { ++principalDeparted; }
    void OnManagementAppRegistered(CMessageTypeBitmapTlv&) override { ++managementRegistered; }
    void OnManagementAppDeparted() override { ++managementDeparted; }
    // The 3 set here is what clients print as the third value of their GRANTED line.
    void QueryActiveClientPolicy(unsigned int& policy) override { policy = 3; }

    int principalRegistered = 0;
    int principalDeparted = 0;
    int managementRegistered = 0;
    int managementDeparted = 0;
};

class CIpcDepotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CIpcDepot::CreateSingletonInstance(depot), 0);
        // The handler is registered before listening starts, so no client can register while
        // nobody is there to be told.
        ASSERT_EQ(depot->registerMessageCBInterface(1U << IPC_MSG_TYPE_REGISTRATION, &handler), 0);
        // Port 0 lets the system pick a free one; the number actually bound is read back for the
        // clients.
        ASSERT_EQ(depot->initiateIpcListening(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, 0), 0);
        ASSERT_EQ(depot->GetBoundDepotPort(port), 0);
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        // These checks are non-fatal so that the release still runs if stopping fails. The depot
        // is a singleton, and an instance left over would make the next test's creation fail.
        EXPECT_EQ(0, depot->terminateIpcListening());
        depot->releaseInstance();
        EXPECT_EQ(CIpcDepot::GetAcquisitionCount(), 0u);
    }

    std::unique_ptr<PythonPeer> client(const std::string& name, const std::string& types,
                                       std::vector<std::string> extra = {})
    {
        // The script takes port, name and types by position, with options after them.
        std::vector<std::string> arguments{std::to_string(port), name, types};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<PythonPeer>("ipc_client.py", arguments);
    }

    // Steps the depot, cleaning up between steps as its owner does, until a line appears.
    std::string waitForLine(PythonPeer& process, const std::string& prefix)
    {
        std::string found;
        // Gives up after ten seconds and returns an empty string, so a silent client fails the
        // comparison instead of hanging the test.
        context.pumpUntil(
            [&]
            {
                CIpcDepot::cleanupDepot();
                found = process.line(prefix);
                return !found.empty();
            },
            std::chrono::seconds(10));
        return found;
    }

    vqc_test::LogCapture log;
    ContextGuard context;
    RegistrationHandler handler;
    CIpcDepot* depot = nullptr;
    unsigned short port = 0;
};

TEST_F(CIpcDepotTest, TwoPeersNegotiateAreAnsweredAndSeeADeparture)
{
    auto principal = client("gui", kPrincipalTypes, {"--leave-on-notify"});
    // All requested types are granted, and "undefined" stands where the name of an existing
    // principal would be.
    EXPECT_EQ(waitForLine(*principal, "GRANTED"), "GRANTED 5405 undefined 3 0");
    EXPECT_EQ(handler.principalRegistered, 1);
    EXPECT_TRUE(depot->IsAppRegistered(IPC_MSG_TYPE_STATE, CIpcDepot::APP_FILTER_PRINCIPAL));

    // The same application again: no second principal, told who the principal is.
    auto second = client("gui", kPrincipalTypes, {"--request", "9"});
    // 5405 - 1305 is 4100, or 4096 + 4: bits 12 and 2 are withheld from the second peer, and the
    // name of the principal is given.
    EXPECT_EQ(waitForLine(*second, "GRANTED"), "GRANTED 1305 gui 3 1");
    EXPECT_EQ(waitForLine(*principal, "NOTIFY"), "NOTIFY 1305 gui");
    EXPECT_EQ(handler.principalRegistered, 1);
    EXPECT_TRUE(depot->IsAppRegistered(IPC_MSG_TYPE_STATE, CIpcDepot::APP_FILTER_PRINCIPAL_OR_UI));

    // A request of a type nobody handles is answered on its own connection.
    EXPECT_EQ(waitForLine(*second, "ACK"), "ACK 12 20 66 85");

    // The principal leaves: the other peer and the handler hear of it.
    EXPECT_EQ(waitForLine(*second, "NOTIFY"), "NOTIFY 4294967295 gui");
    // The departure notice carries 4294967295, all 32 bits set, where the arrival notice carried
    // the newcomer's types. Waiting for that line first ensures the depot has handled the
    // departure before the count is read.
    EXPECT_EQ(handler.principalDeparted, 1);
    EXPECT_FALSE(depot->IsAppRegistered(IPC_MSG_TYPE_STATE, CIpcDepot::APP_FILTER_PRINCIPAL));
}

TEST_F(CIpcDepotTest, RolesNeedTheFullTypeSetAndATrustedOwner)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;
        const char* types;
        const char* granted;
    };
    // Both cases lose just bit 2, worth 4: 0x1D is 29 and becomes 25, and 5405 becomes 5401. The
    // second peer asks for the full principal set and keeps bit 12, but its owner costs it the
    // role.
    const Case cases[] = {
        {"no bit 12", {}, "0x1D", "GRANTED 25 undefined 3 0"},
        {"untrusted owner", {"--uid", "65534"}, "5405", "GRANTED 5401 undefined 3 0"},
    };
    for (const auto& c : cases)
    {
        auto peer = client(c.name, c.types, c.extra);
        EXPECT_EQ(waitForLine(*peer, "GRANTED"), c.granted) << c.name;
    }
    EXPECT_EQ(handler.principalRegistered, 0);
}

TEST_F(CIpcDepotTest, SecondManagementApplicationIsDropped)
{
    auto first = client("mgmt-a", kManagementTypes);
    // 6168 is 0x1818, so the first management peer gets everything it asked for.
    EXPECT_EQ(waitForLine(*first, "GRANTED"), "GRANTED 6168 undefined 3 0");
    EXPECT_EQ(handler.managementRegistered, 1);
    auto second = client("mgmt-b", kManagementTypes);
    EXPECT_EQ(waitForLine(*second, "CLOSED"), "CLOSED");
    // The second peer is disconnected without any answer to its registration.
    EXPECT_TRUE(second->line("GRANTED").empty());
    EXPECT_TRUE(depot->IsAppRegistered(static_cast<IPC_MESSAGE_TYPE>(11), CIpcDepot::APP_FILTER_MANAGEMENT));
    // Dropping the second peer must not be reported as the departure of the first, which still
    // holds the role.
    EXPECT_EQ(handler.managementDeparted, 0);
}

TEST_F(CIpcDepotTest, WritesAreCheckedBeforeAnythingIsSent)
{
    long rc = 0;
    CIPCTLV request(rc, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, CIpcResponseInfo::GenericResponseCB(), nullptr);
    CIpcMessage* frame = nullptr;
    ASSERT_EQ(request.getIpcMessage(frame), 0);
    // Starts true so that the false checked below must have been written by writeIpc.
    bool written = true;
    EXPECT_EQ(depot->writeIpc(*frame, CIpcDepot::APP_FILTER_ALL, nullptr, &written),
              IPCDEPOT_ERROR_REQUEST_FOR_NON_EXCL_MSG_TYPE);
    EXPECT_FALSE(written);
    frame->destroyIpcMessage();

    // The last number, 999, is meant to select the connection to answer on, and no client is
    // connected in this test.
    const CIpcResponseInfo unknownPeer(CIpcResponseInfo::GenericResponseCB(), 1, 999);
    CIPCTLV reply(rc, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, unknownPeer, nullptr);
    ASSERT_EQ(reply.getIpcMessage(frame), 0);
    EXPECT_EQ(depot->writeIpc(*frame, CIpcDepot::APP_FILTER_ALL, nullptr, &written), IPCDEPOT_ERROR_UNKNOWN_TRANSPORT);
    frame->destroyIpcMessage();
}

TEST(CIpcDepotSingletonTest, OneInstanceAndOneListener)
{
    vqc_test::LogCapture log;
    CIpcDepot* depot = nullptr;
    ASSERT_EQ(CIpcDepot::CreateSingletonInstance(depot), 0);
    // Starts as a valid pointer, so the null seen below proves that the refused call cleared it.
    CIpcDepot* again = depot;
    EXPECT_EQ(CIpcDepot::CreateSingletonInstance(again), IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS);
    EXPECT_EQ(again, nullptr);
    std::string token = "x";
    EXPECT_EQ(CIpcDepot::GetDepotToken(token), 0);
    EXPECT_EQ(token, "");

    ContextGuard context;
    EXPECT_EQ(depot->initiateIpcListening(CExecutionContext::API_IPC, static_cast<IPCDEPOT_ID>(2), 0),
              IPCDEPOT_ERROR_BAD_PARAMETER);
    unsigned short port = 1;
    // The refused listen above must leave no listener behind, and the failed query resets the port
    // from 1 to 0.
    EXPECT_EQ(depot->GetBoundDepotPort(port), IPCDEPOT_ERROR_NO_LISTENING_TRANSPORT);
    EXPECT_EQ(port, 0);
    ASSERT_EQ(depot->initiateIpcListening(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, 0), 0);
    EXPECT_EQ(depot->initiateIpcListening(CExecutionContext::API_IPC, IPCDEPOT_ID_AGENT, 0),
              IPCDEPOT_ERROR_TRANSPORT_ALREADY_IN_USE);

    RegistrationHandler first;
    RegistrationHandler second;
    // The mask holds one bit per message type: 0x30 is bits 4 and 5. Repeating the same
    // registration is accepted.
    EXPECT_EQ(depot->registerMessageCBInterface(0x30, &first), 0);
    EXPECT_EQ(depot->registerMessageCBInterface(0x30, &first), 0);
    // 0x60 is bits 5 and 6, and bit 5 still belongs to the first handler, so the whole request is
    // refused.
    EXPECT_EQ(depot->registerMessageCBInterface(0x60, &second), IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE);
    // Gives up bit 5 only, after which the same 0x60 request succeeds.
    EXPECT_EQ(depot->deregisterMessageCBInterface(&first, 0x20), 0);
    EXPECT_EQ(depot->registerMessageCBInterface(0x60, &second), 0);
    EXPECT_EQ(depot->registerMessageCBInterface(0, &second), IPCDEPOT_ERROR_BAD_PARAMETER);

    EXPECT_EQ(depot->terminateIpcListening(), 0);
    // Released while both handlers are still in scope, since the depot was given their addresses.
    depot->releaseInstance();
    EXPECT_EQ(CIpcDepot::GetDepotToken(token), IPCDEPOT_ERROR_NO_INSTANCE);
}

} // namespace
