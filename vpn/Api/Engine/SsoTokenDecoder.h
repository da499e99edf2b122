#pragma once

#include <memory>
#include <string>

#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/SecureString.h"

class CCEvent;
class PreTunnelNotifier;

// The decoding of a single-sign-on token by the agent: the encoded token goes out
// as a pre-tunnel notification and the caller waits for the agent's answer. The
// decoded token is kept only while a decode waits and is wiped on every path;
// neither token is logged. A detach ends a wait under way.
class SsoTokenDecoder
{
public:
    // The longest wait for the agent's decoding.
    static constexpr unsigned kSsoDecodeWaitMs = 3000;

    explicit SsoTokenDecoder(PreTunnelNotifier& notifier);
    ~SsoTokenDecoder();
    SsoTokenDecoder(const SsoTokenDecoder&) = delete;
    SsoTokenDecoder& operator=(const SsoTokenDecoder&) = delete;

    // 0 with the token in decoded; EVENT_ERROR_WAIT_TIMEOUT when no answer came;
    // GLOBAL_ERROR_UNEXPECTED for an empty answer or a wait ended by detach.
    [[nodiscard]] long decodeSSOToken(const std::string& encoded, std::string& decoded);
    // The IPC thread's hand-over of the agent's decoded token: kept and the waiter
    // woken while a decode waits; wiped and dropped otherwise.
    void onSSOTokenDecoded(std::string token);
    // Ends a decode wait under way (the agent link is gone).
    void abortSsoDecodeWait();

private:
    PreTunnelNotifier& m_notifier;
    // The decode, under m_lock (the event is made by the first decode and lives as
    // long as the object).
    CManualLock m_lock{500};
    std::unique_ptr<CCEvent> m_pSsoDecodeEvent;
    SecureString<std::string> m_decodedSsoToken;
    bool m_bSsoDecodePending = false;
    bool m_bSsoDecodeAborted = false;
};
