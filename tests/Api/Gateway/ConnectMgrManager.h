#pragma once

// The connection manager of a test, with its execution context and the recording
// host, answering agent and instant clock of ConnectMgrPeers.h.

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/Foundation/Utility/CExecutionContext.h"
#include "ConnectMgrPeers.h"

namespace gateway_test
{

// A connection manager with its execution context, host, agent and clock.
class Manager
{
public:
    Manager()
    {
        EXPECT_EQ(CExecutionContext::CreateMultitonInstance(m_context, CExecutionContext::CONNECT_MGR), 0);
        manager = std::make_unique<ConnectMgr>(host, agent, &clock);
    }
    ~Manager()
    {
        manager.reset();
        if (m_context != nullptr)
        {
            m_context->releaseInstance();
        }
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The manager's thread (the event model's) handles what was queued, then ends.
    void runQueuedEvents()
    {
        EXPECT_EQ(manager->createThreadStartEvent(), 0);
        std::thread thread([this] { manager->run(); });
        EXPECT_EQ(manager->WaitForConnectThreadToStart(), 0);
        EXPECT_TRUE(manager->stopEventLoop());
        thread.join();
    }

    RecordingHost host;
    AnsweringAgent agent;
    InstantClock clock;
    std::unique_ptr<ConnectMgr> manager;

private:
    CExecutionContext* m_context = nullptr;
};

} // namespace gateway_test
