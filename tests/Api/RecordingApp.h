/*
 * Turns client callbacks into short text lines that a test can compare, in the order they arrived.
 * Most overrides format their arguments and pass them to record(), which stores the line and the
 * calling thread under one mutex. EventAvailable is counted apart or left to the base class, and
 * EventNotificationInternalCB leaves no trace. The readers return copies, so a test can look while
 * callbacks still arrive on other threads.
 */
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Surface/ClientIfcBase.h"

// An application on the internal facade that records every callback it gets,
// with the thread it ran on.
class RecordingApp : public ClientIfcBase
{
public:
    // With true, EventAvailable is only counted; with false, it goes to the base class and the
    // counter stays at 0.
    explicit RecordingApp(bool overrideEventAvailable = true) : m_overrideEventAvailable(overrideEventAvailable) {}

    void StatsCB(VPNStats&) override { record("stats"); }
    // The state is written as its number and the sub-state is dropped: state 1 with text
    // "Connected" gives "state 1 Connected".
    void StateCB(VPNState state, VPNSubState, std::string text) override
    {
        record("state " + std::to_string(state) + " " + text);
    }
    void BannerCB(const std::string& banner) override { record("banner " + banner); }
    void PreConnectReminderCB(const std::string& reminder) override { record("reminder " + reminder); }
    void NoticeCB(const std::string& notice, MessageType, bool) override { record("notice " + notice); }
    void ExitNoticeCB(const std::string& notice, int code) override
    {
        record("exit " + std::to_string(code) + " " + notice);
    }
    void ServiceReadyCB() override { record("ready"); }
    void UserPromptCB(ConnectPromptInfo& prompt) override { record("prompt " + prompt.getMessage()); }
    void WMHintCB(WMHint hint, WMHintReason reason) override
    {
        record("hint " + std::to_string(hint) + " " + std::to_string(reason));
    }
    void deliverWebLaunchHostCB(const std::string& host) override { record("host " + host); }
    void CertBlockedCB(const std::string& text) override { record("blocked " + text); }
    void CertWarningCB(const std::string& server, const std::list<std::string>& errors, bool importAllowed) override
    {
        // Keeps the number of errors, not their texts: two errors for "gw" with import allowed
        // give "warning gw 2 1".
        record("warning " + server + " " + std::to_string(errors.size()) + " " + std::to_string(importAllowed));
    }
    void EventAvailable() override
    {
        if (!m_overrideEventAvailable)
        {
            // Called before the mutex is taken. A callback made from here on the same thread locks
            // it in record(), and std::mutex can't be locked twice by one thread.
            ClientIfcBase::EventAvailable();
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_eventAvailableCalls;
    }
    void EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>&) override {}

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Item i is the thread of item i in events(). The two calls lock separately, so a callback
    // between them can make one copy longer.
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    int eventAvailableCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_eventAvailableCalls;
    }
    // Empties both lists under one lock, so their indexes still match afterwards.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
        m_threads.clear();
        m_eventAvailableCalls = 0;
    }

private:
    void record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_threads.push_back(std::this_thread::get_id());
    }

    // Read without the mutex, as it is set only in the constructor.
    bool m_overrideEventAvailable;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_threads;
    int m_eventAvailableCalls = 0;
};
