#pragma once

// The connection manager against fakes of the engine, the agent model and the
// certificate stores, with the agent's user-authentication requests framed and
// enciphered as the agent sends them and its replies parsed back.

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Ipsec/IpsecAnswers.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "CertFakes.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "CommonCrypt/CDataCrypt.h"
#include "ConnectMgrFakes.h"
#include "InMemoryCrypt.h"

namespace ipsec_test
{
using cert_test::FakeCertificate;

// The agent model that keeps every frame sent to the agent, parsed back.
class RecordingAgent : public FakeConnectMgrAgent
{
public:
    long SendIpcMessageToAgent(const CIpcMessage& message) override
    {
        if (const long refused = refusal.load(); refused != 0)
        {
            return refused;
        }
        long status = 0;
        auto reply = std::make_unique<UserAuthenticationTlv>(status, message, &CDataCrypt::CreateDataCrypt);
        std::lock_guard<std::mutex> guard(m_mutex);
        replies.push_back(std::move(reply));
        return status;
    }

    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return replies.size();
    }

    std::vector<std::unique_ptr<UserAuthenticationTlv>> replies;
    // The link refuses every frame with this status (0: none is refused).
    std::atomic<long> refusal{0};

private:
    std::mutex m_mutex;
};

// A framed request of the agent, owned by the test.
struct Frame
{
    Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame()
    {
        if (message != nullptr)
        {
            message->destroyIpcMessage();
        }
    }
    CIpcMessage* message = nullptr;
};

// The engine that keeps the prompts it is handed; the user's prompt is the last one.
class PromptHost : public FakeConnectMgrHost
{
public:
    void setUserPrompt(ConnectPromptInfo& prompt) override { prompts.push_back(prompt); }
    ConnectPromptInfo getConnectPromptInfo() override
    {
        return prompts.empty() ? ConnectPromptInfo("") : prompts.back();
    }
    std::vector<ConnectPromptInfo> prompts;
};

class ConnectMgrIpsecTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_crypt.ready());
        ASSERT_EQ(CExecutionContext::CreateMultitonInstance(m_context, CExecutionContext::CONNECT_MGR), 0);
        m_host.eventModel = false;
        m_mgr = std::make_unique<ConnectMgr>(m_host, m_agent, &m_clock);
    }

    void TearDown() override
    {
        m_mgr.reset();
        m_context->releaseInstance();
    }

    // A request of the agent with the given id, filled by build.
    template <typename Build> std::unique_ptr<Frame> request(std::uint32_t id, Build build)
    {
        long status = 0;
        UserAuthenticationTlv tlv(status, CIpcResponseInfo(CIpcResponseInfo::GenericResponseCB(), id, 7),
                                  &CDataCrypt::CreateDataCrypt);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(build(tlv), 0);
        auto frame = std::make_unique<Frame>();
        EXPECT_EQ(tlv.getIpcMessage(frame->message), 0);
        return frame;
    }

    long deliver(const Frame& frame) { return m_mgr->SetInboundIpcMessage(frame.message, false); }

    // The user's answer to a prompt of the IPsec attempt the agent runs.
    void answerRelayed(ConnectPromptInfo& answer)
    {
        m_mgr->context().attempt().setConnectionType(Attempt::kConnectionTypeIpsec);
        m_mgr->sendResponse(answer);
    }

    // A certificate candidate whose fake certificate lives as long as the test.
    CertObj* candidate(const std::string& name, bool expired)
    {
        const std::time_t now = std::time(nullptr);
        m_certs.push_back(expired ? std::make_unique<FakeCertificate>(name, 1, now - 200000, now - 100000)
                                  : std::unique_ptr<FakeCertificate>(FakeCertificate::valid(name, 1)));
        m_objects.push_back(std::make_unique<CertObj>(m_certs.back().get(), CertType_None, false));
        return m_objects.back().get();
    }

    // The user gives the key's PIN in the one prompt shown, after which the key
    // signs, and the answer goes to the manager.
    void givePin(const PromptHost& host, FakeCertificate& key, const std::string& value)
    {
        ASSERT_EQ(host.prompts.size(), 1u);
        ConnectPromptInfo answer = host.prompts[0];
        PromptEntry* pin = answer.getPromptEntry(DialogueTags::CertStorePswdTag);
        ASSERT_NE(pin, nullptr);
        key.m_signStatus = 0;
        pin->setValue(value);
        answerRelayed(answer);
    }

    vqc_test::InMemoryCrypt m_crypt;
    cert_test::FakeStores m_stores;
    CExecutionContext* m_context = nullptr;
    FakeConnectMgrHost m_host;
    RecordingAgent m_agent;
    FakeConnectMgrClock m_clock;
    std::unique_ptr<ConnectMgr> m_mgr;
    std::vector<std::unique_ptr<FakeCertificate>> m_certs;
    std::vector<std::unique_ptr<CertObj>> m_objects;
};
} // namespace ipsec_test
