// The backup hosts of an IPsec attempt after the agent reports that the
// connection failed: which attempts have any to move to, and the move itself,
// queued for the manager's thread or made at once.

#include <memory>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Ipsec/IpsecRoad.h"
#include "Api/ConnectMgr/Ssl/RequestSetup.h"
#include "Api/ConnectMgr/Ssl/SslRoad.h"
#include "ConnectMgrFixture.h"
#include "ConnectMgrIpsecFixture.h"
#include "PreferenceFixture.h"
#include "StatusCodes.h"

namespace
{
using testing::Contains;
using testing::Not;

const std::string kBackups = "<BackupServerList><HostAddress>backup1.example.test</HostAddress>"
                             "<HostAddress>backup2.example.test</HostAddress></BackupServerList>";
const std::string kIpsec = "<PrimaryProtocol>IPsec<StandardAuthenticationOnly>true<AuthMethodDuringIKENegotiation>"
                           "EAP-GTC</AuthMethodDuringIKENegotiation></StandardAuthenticationOnly></PrimaryProtocol>";

// An IPsec and an SSL entry with two backup hosts, and an IPsec entry without.
const std::string kEntries =
    "<HostEntry><HostName>Ipsec Gate</HostName><HostAddress>ipsec.example.test</HostAddress>" + kIpsec + kBackups +
    "</HostEntry><HostEntry><HostName>Ssl Gate</HostName><HostAddress>ssl.example.test</HostAddress>" + kBackups +
    "</HostEntry><HostEntry><HostName>Lone Gate</HostName><HostAddress>lone.example.test</HostAddress>" + kIpsec +
    "</HostEntry>";

const std::string kForm = R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
                          R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)";

const std::string kTryingBackup = "notice: Failed contacting %1$s.  Trying backup %2$s";

class ConnectMgrIpsecBackupTest : public ipsec_test::ConnectMgrIpsecTest
{
protected:
    void SetUp() override
    {
        ConnectMgrIpsecTest::SetUp();
        m_mgr->setConnectIfc(std::make_unique<ScriptedConnectIfc>(m_script));
        m_namespace.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml("", kEntries));
    }

    // A request for the entry whose attempt the agent lets go ahead: an IPsec
    // attempt hands the agent its start parameters, an SSL attempt sends its first
    // request to the gateway, which answers with a form. The request is taken as
    // the engine hands it over in the event model (its host and the entry's backup
    // hosts); the test takes its event and plays the manager's thread.
    void startAttempt(std::string entry, ConnectProtocolType protocol)
    {
        m_agent.letsAttemptsGoAhead = true;
        ASSERT_EQ(m_mgr->createConnectEvent(), 0);
        ASSERT_TRUE(m_mgr->connectRequest(entry, true, true));
        ASSERT_EQ(m_mgr->getNextConnectEventId(), ConnectMgr::EVENT_CONNECT);
        m_mgr->getConnectIfcData().setProtocolType(protocol);
        if (protocol == PROTOCOL_TYPE_IPSEC)
        {
            const StepOutcome started = AttemptServices(*m_mgr, m_host, m_agent)
                                            .ipsecRoad.connectIkev2(m_mgr->context().attempt(), entry, false, true);
            ASSERT_EQ(started.kind(), StepOutcome::Kind::NeedsMore);
        }
        else
        {
            m_script.replies = {kForm};
            ASSERT_TRUE(AttemptServices(*m_mgr, m_host, m_agent)
                            .sslRoad.connect(m_mgr->context().attempt(), entry, true)
                            .is(StepId::ExamineReply));
            ASSERT_TRUE(m_mgr->processIfcData());
        }
    }

    GatewayScript m_script;
    vqc_test::PrivateNamespace m_namespace;
};

// Only an IPsec attempt that the agent runs moves to a backup host when the agent
// reports the connection failed: an SSL attempt's backup hosts belong to its
// conversation with the gateway.
struct AttemptCase
{
    const char* name;
    const char* entry;
    ConnectProtocolType protocol;
    bool hasBackups;
};

void PrintTo(const AttemptCase& c, std::ostream* out)
{
    *out << c.name;
}

class IpsecBackupAttempts : public ConnectMgrIpsecBackupTest, public testing::WithParamInterface<AttemptCase>
{
};

TEST_P(IpsecBackupAttempts, HaveBackupHostsOnlyForAnIpsecAttemptWithBackups)
{
    const AttemptCase& c = GetParam();
    cert_test::withPreferences(m_namespace,
                               [&](PreferenceMgr&)
                               {
                                   EXPECT_FALSE(m_mgr->hasIkev2BackupHosts());
                                   startAttempt(c.entry, c.protocol);
                                   EXPECT_EQ(m_mgr->hasIkev2BackupHosts(), c.hasBackups);
                               });
}

INSTANTIATE_TEST_SUITE_P(Attempts, IpsecBackupAttempts,
                         testing::Values(AttemptCase{"Ipsec", "Ipsec Gate", PROTOCOL_TYPE_IPSEC, true},
                                         AttemptCase{"Ssl", "Ssl Gate", PROTOCOL_TYPE_SSL, false},
                                         AttemptCase{"IpsecWithoutBackups", "Lone Gate", PROTOCOL_TYPE_IPSEC, false}),
                         [](const testing::TestParamInfo<AttemptCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectMgrIpsecBackupTest, WithoutBackupHostsNothingIsQueuedOrTried)
{
    ASSERT_EQ(m_mgr->createConnectEvent(), 0);

    EXPECT_EQ(m_mgr->AttemptBackupServers(true), CONNECTMGR_ERROR_NO_BACKUP_HOSTS);
    EXPECT_EQ(m_mgr->AttemptBackupServers(false), CONNECTMGR_ERROR_NO_BACKUP_HOSTS);

    EXPECT_EQ(m_mgr->getNextConnectEventId(), ConnectMgr::EVENT_NONE);
    EXPECT_THAT(m_host.calls(), Not(Contains(kTryingBackup)));
}

// The move from an IPsec attempt whose agent reported the failure: queued for
// the manager's thread, or made at once with the agent answering for the backup
// host or refusing every one.
struct MoveCase
{
    const char* name;
    bool queue;
    bool agentRefuses;
    long status;
    ConnectMgr::ConnectEventId queued;
    const char* host; // the attempt's gateway afterwards; null: unchanged
    int moves;        // "Trying backup" notices
    bool backupsLeft;
    bool disconnected; // whether the move itself reported DISCONNECTED
};

void PrintTo(const MoveCase& c, std::ostream* out)
{
    *out << c.name;
}

class IpsecBackupMoves : public ConnectMgrIpsecBackupTest, public testing::WithParamInterface<MoveCase>
{
};

TEST_P(IpsecBackupMoves, QueueOrTryTheNextHost)
{
    const MoveCase& c = GetParam();
    cert_test::withPreferences(m_namespace,
                               [&](PreferenceMgr&)
                               {
                                   startAttempt("Ipsec Gate", PROTOCOL_TYPE_IPSEC);
                                   const std::string before = m_mgr->getConnectIfcData().getHost();
                                   ASSERT_EQ(m_mgr->createConnectEvent(), 0);
                                   m_agent.letsAttemptsGoAhead = !c.agentRefuses;

                                   EXPECT_EQ(m_mgr->AttemptBackupServers(c.queue), c.status);

                                   EXPECT_EQ(m_mgr->getNextConnectEventId(), c.queued);
                                   EXPECT_EQ(m_mgr->getConnectIfcData().getHost(), c.host != nullptr ? c.host : before);
                                   EXPECT_EQ(m_host.count(kTryingBackup), c.moves);
                                   EXPECT_EQ(m_mgr->hasIkev2BackupHosts(), c.backupsLeft);
                                   EXPECT_EQ(m_host.count("state: 4") > 0, c.disconnected);
                                   // The end is reported as the attempt's request's.
                                   for (const RequestCancel* ended : m_host.endsReported)
                                   {
                                       EXPECT_EQ(ended, &m_mgr->context().attempt().request());
                                   }
                                   if (c.status == 0 && !c.queue)
                                   {
                                       // The start parameters named the backup host, with the requested entry's
                                       // settings.
                                       EXPECT_EQ(m_mgr->getConnectIfcData().getURL(), c.host);
                                   }
                               });
}

INSTANTIATE_TEST_SUITE_P(
    Moves, IpsecBackupMoves,
    testing::Values(MoveCase{"QueuedForTheManagersThread", true, false, 0, ConnectMgr::EVENT_NEXT_IKEV2_BACKUP, nullptr,
                             0, true, false},
                    MoveCase{"TriedAtOnce", false, false, 0, ConnectMgr::EVENT_NONE, "backup1.example.test", 1, true,
                             false},
                    // Each refusal moves on while a backup host is left; the last one ends the attempt.
                    MoveCase{"RefusedByTheAgent", false, true, CONNECTMGR_ERROR_NO_RESPONSE_FROM_AGENT,
                             ConnectMgr::EVENT_NONE, "backup2.example.test", 2, false, true}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });
} // namespace
