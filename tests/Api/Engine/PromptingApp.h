#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Api/Model/ConnectPromptInfo.h"
#include "RecordingApp.h"

// A recording application outside the event model (callbacks come at once, on
// the engine's threads) that keeps the last prompt it was shown, so that a test
// can wait for it and answer it.
class PromptingApp : public RecordingApp
{
public:
    PromptingApp() : RecordingApp(false) {}

    void UserPromptCB(ConnectPromptInfo& prompt) override
    {
        RecordingApp::UserPromptCB(prompt);
        std::lock_guard lock(m_mutex);
        m_prompt = std::make_unique<ConnectPromptInfo>(prompt);
        m_shownPrompts.push_back({prompt.getConnectPromptType(), prompt.getMessage(), prompt.getRequestContext()});
        m_pPending = &prompt;
        m_shown.notify_all();
    }

    // The prompt shown last, waiting up to limit for one of the type (and, when
    // given, with the message); null when none came.
    ConnectPromptInfo* waitForPrompt(std::chrono::seconds limit, ConnectPromptType type,
                                     const std::string& message = "")
    {
        const auto wanted = [&]
        {
            return m_pPending != nullptr && m_pPending->getConnectPromptType() == type &&
                   (message.empty() || m_pPending->getMessage() == message);
        };
        std::unique_lock lock(m_mutex);
        m_shown.wait_for(lock, limit, wanted);
        return wanted() ? m_pPending : nullptr;
    }

    // Whether a prompt of the type, with the message and the request context, was
    // shown, waiting up to limit for it; later prompts may have followed it.
    bool waitForShownPrompt(std::chrono::seconds limit, ConnectPromptType type, const std::string& message,
                            int requestContext)
    {
        const Shown wanted{type, message, requestContext};
        std::unique_lock lock(m_mutex);
        return m_shown.wait_for(
            lock, limit,
            [&] { return std::find(m_shownPrompts.begin(), m_shownPrompts.end(), wanted) != m_shownPrompts.end(); });
    }

    void NoticeCB(const std::string& notice, MessageType type, bool sensitive) override
    {
        RecordingApp::NoticeCB(notice, type, sensitive);
        std::lock_guard lock(m_mutex);
        m_notices.push_back(notice);
        m_shown.notify_all();
    }

    // Whether the notice came (at least count times), waiting up to limit for it.
    bool waitForNotice(std::chrono::seconds limit, const std::string& notice, std::size_t count = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_shown.wait_for(
            lock, limit,
            [&] { return static_cast<std::size_t>(std::count(m_notices.begin(), m_notices.end(), notice)) >= count; });
    }

    // A copy of the prompt shown last, as it was shown.
    std::unique_ptr<ConnectPromptInfo> shownPrompt()
    {
        std::lock_guard lock(m_mutex);
        return m_prompt != nullptr ? std::make_unique<ConnectPromptInfo>(*m_prompt) : nullptr;
    }

private:
    struct Shown
    {
        ConnectPromptType type;
        std::string message;
        int requestContext;
        bool operator==(const Shown&) const = default;
    };

    std::mutex m_mutex;
    std::condition_variable m_shown;
    std::unique_ptr<ConnectPromptInfo> m_prompt;
    ConnectPromptInfo* m_pPending = nullptr;
    std::vector<std::string> m_notices;
    std::vector<Shown> m_shownPrompts;
};
