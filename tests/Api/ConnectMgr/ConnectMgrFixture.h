#pragma once

// A connection manager for each test, against the fakes of the engine, the
// agent model and the clock, with the execution context it runs in.

#include <memory>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "ConnectMgrFakes.h"

// m_mgr is made in SetUp and released in TearDown, before its context. A test
// that sets the fakes up first does so in its SetUp before calling this one.
template <class Host = FakeConnectMgrHost, class Agent = FakeConnectMgrAgent, class Base = testing::Test>
class ConnectMgrFixture : public Base
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CExecutionContext::CreateMultitonInstance(m_context, CExecutionContext::CONNECT_MGR), 0);
        m_mgr = std::make_unique<ConnectMgr>(m_host, m_agent, &m_clock);
    }
    void TearDown() override
    {
        m_mgr.reset();
        if (m_context != nullptr)
        {
            m_context->releaseInstance();
        }
    }
    ConnectIfcData& data() { return m_mgr->getConnectIfcData(); }

    CExecutionContext* m_context = nullptr;
    Host m_host;
    Agent m_agent;
    FakeConnectMgrClock m_clock;
    std::unique_ptr<ConnectMgr> m_mgr;
};
