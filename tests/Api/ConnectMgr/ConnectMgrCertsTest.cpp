// The connection manager's certificate replies: the gateway's request for
// multiple certificates (kept with the strongest offered hash algorithm once the
// TLS certificate was accepted), and a request for a client certificate when no
// candidate is left (the failure document goes to the gateway once; asking again
// ends the attempt instead of going round).

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Forms/ReplyReader.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "CommonCrypt/Certificates/CertTypes.h"
#include "ConnectMgrFakes.h"
#include "ConnectMgrFixture.h"

namespace
{
using testing::Contains;
using testing::HasSubstr;

class CertReply : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CExecutionContext::CreateMultitonInstance(m_context, CExecutionContext::CONNECT_MGR), 0);
        m_mgr = std::make_unique<ConnectMgr>(m_host, m_agent, &m_clock);
        m_mgr->getAggAuth().setAggAuthMarker("1");
        data().setProtocolType(PROTOCOL_TYPE_SSL);
    }
    void TearDown() override
    {
        m_mgr.reset();
        m_context->releaseInstance();
    }

    bool process(const std::string& xml)
    {
        bool certFlag = false;
        bool aggCertFlag = false;
        ConnectPromptInfo prompt("");
        std::string reply;
        return AttemptServices(*m_mgr, m_host, m_agent)
            .replyReader.processResponseStringFromSG(xml, prompt, reply, certFlag, aggCertFlag);
    }
    // A gateway reply read as the reply loop reads it.
    bool processIfcData(const std::string& xml)
    {
        data().setContentType(ConnectIfcData::CT_XML);
        data().setAggAuthMarker("1");
        data().setResponseString(xml);
        return m_mgr->processIfcData();
    }
    ConnectIfcData& data() { return m_mgr->getConnectIfcData(); }

    CExecutionContext* m_context = nullptr;
    FakeConnectMgrHost m_host;
    FakeConnectMgrAgent m_agent;
    FakeConnectMgrClock m_clock;
    std::unique_ptr<ConnectMgr> m_mgr;
};

std::string multiCertRequest(const std::string& accepted, const std::string& algorithms)
{
    std::string request = R"(<?xml version="1.0" encoding="UTF-8"?><config-auth client="vpn" type="auth-request">)" +
                          accepted + "<multiple-client-cert-request>";
    return request + algorithms + "</multiple-client-cert-request></config-auth>";
}

struct MultiCertCase
{
    const char* name;
    const char* accepted;
    const char* algorithms;
    bool result;
    bool requestKept;
    int algorithm;
    const char* algorithmName;
};

void PrintTo(const MultiCertCase& c, std::ostream* out)
{
    *out << c.name;
}

class MultiCertReply : public CertReply, public testing::WithParamInterface<MultiCertCase>
{
};

TEST_P(MultiCertReply, KeepsTheRequestAndTheStrongestAlgorithmOnceTheTlsCertificateWasAccepted)
{
    const MultiCertCase& c = GetParam();
    const std::string xml = multiCertRequest(c.accepted, c.algorithms);

    EXPECT_EQ(process(xml), c.result);
    EXPECT_EQ(data().getResponseType(), static_cast<ConnectIfcData::ResponseType>(28));
    EXPECT_TRUE(data().isMultiCertRequired());
    // The exact reply is what the second certificate signs.
    EXPECT_EQ(data().getMultiCertRequestData(), c.requestKept ? xml : "");
    EXPECT_EQ(data().getHashAlgorithm(), c.algorithm);
    EXPECT_EQ(data().getHashAlgorithmName(), c.algorithmName);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MultiCertReply,
    testing::Values(
        // Before the gateway accepted the TLS certificate the request waits: the reply
        // loop first hands out that certificate.
        MultiCertCase{"NotYetAccepted", "", "<hash-algorithm>sha256</hash-algorithm>", true, false, HASH_ALG_NONE, ""},
        MultiCertCase{"StrongestWinsWhateverItsPlace", "<cert-authenticated/>",
                      "<hash-algorithm>SHA512</hash-algorithm><hash-algorithm>sha256</hash-algorithm>", true, true,
                      HASH_ALG_SHA512, "SHA512"},
        MultiCertCase{"NoUsableAlgorithm", "<cert-authenticated/>", "<hash-algorithm>md5</hash-algorithm>", false, true,
                      HASH_ALG_NONE, ""},
        MultiCertCase{"NoAlgorithm", "<cert-authenticated/>", "", false, true, HASH_ALG_NONE, ""}),
    [](const testing::TestParamInfo<MultiCertCase>& info) { return std::string(info.param.name); });

TEST_F(CertReply, LaterRepliesWithoutTheRequestAreNoLongerAnsweredWithCertificates)
{
    ASSERT_TRUE(process(multiCertRequest("<cert-authenticated/>", "<hash-algorithm>sha256</hash-algorithm>")));
    ASSERT_TRUE(data().isMultiCertRequired());

    process(R"(<config-auth client="vpn" type="auth-request"><auth id="main"><form>)"
            R"(<input type="password" name="password" label="Password:"/></form></auth></config-auth>)");
    EXPECT_FALSE(data().isMultiCertRequired());
}

TEST_F(CertReply, NoCandidateLeftSendsTheFailureDocumentOnceThenEndsTheAttempt)
{
    const std::string request = R"(<config-auth client="vpn" type="auth-request"><client-cert-request/></config-auth>)";
    data().setClientCertRequested(true);

    ASSERT_TRUE(processIfcData(request));
    EXPECT_TRUE(data().getReconnect());
    EXPECT_THAT(data().getAggAuthRequest(), HasSubstr("<client-cert-fail"));
    EXPECT_TRUE(m_mgr->certificates().isClientCertAuthFailed());
    EXPECT_THAT(m_host.calls(), Contains("notice: No valid certificates available for authentication."));

    // The gateway asks again although it was told that none is left.
    EXPECT_FALSE(processIfcData(request));
    EXPECT_FALSE(data().getReconnect());
}
} // namespace
