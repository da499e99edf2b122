/*
 * Turns the agent's asynchronous answer into a blocking call. decodeSSOToken readies the event,
 * marks a decode pending and sends the request under the lock, then waits without the lock so that
 * onSSOTokenDecoded or abortSsoDecodeWait can record an outcome and signal. Once an answer or an
 * abort has cleared the pending flag, a later one of either is turned away. The waiter reads the
 * outcome after taking the lock again.
 */
#include "Api/Engine/SsoTokenDecoder.h"

#include "Api/Engine/PreTunnelNotifier.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CIpcResponseInfo.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"
#include "StatusCodes.h"

SsoTokenDecoder::SsoTokenDecoder(PreTunnelNotifier& notifier) : m_notifier(notifier) {}

SsoTokenDecoder::~SsoTokenDecoder() = default;

long SsoTokenDecoder::decodeSSOToken(const std::string& encoded, std::string& decoded)
{
    // Cleared before the first possible return, so a failed call does not leave the caller with an
    // older token.
    SecureString<std::string>::Reset(decoded);
    CCEvent* event = nullptr;
    {
        CAutoLock guard(m_lock);
        long status = PreTunnelNotifier::readyAnswerEvent(m_pSsoDecodeEvent, event);
        if (status != 0)
        {
            return status;
        }
        // The constructor reports through its status argument, so the request may be used only
        // after the check that follows.
        CNotifyAgentPreTunnelTlv request(status, IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN,
                                         CIpcResponseInfo::GenericResponseCB());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::CNotifyAgentPreTunnelTlv", status, nullptr, nullptr);
            return status;
        }
        if (status = request.SetEncodedSSOToken(encoded); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNotifyAgentPreTunnelTlv::SetEncodedSSOToken", status, nullptr, nullptr);
            return status;
        }
        PreTunnelNotifier::logRequestId(IPC_MSG_NAPT_EXTERNAL_SSO_TOKEN);
        // Both flags are set before the send and the lock is held across it, so an answer on
        // another thread waits for the lock and then finds a decode pending. Clearing the aborted
        // flag keeps an earlier detach from spoiling this decode.
        m_bSsoDecodePending = true;
        m_bSsoDecodeAborted = false;
        if (status = m_notifier.sendPreTunnelNotification(request); status != 0)
        {
            m_bSsoDecodePending = false;
            VQC_LOG_RETURN_CODE('E', "AgentIfc::sendPreTunnelNotification", status, nullptr, nullptr);
            return status;
        }
    }
    // The wait runs outside the lock: with it held, neither the answer nor an abort could get in
    // to signal the event.
    const long status = event->WaitEvent(kSsoDecodeWaitMs, false, false);
    CAutoLock guard(m_lock);
    m_bSsoDecodePending = false;
    // An abort signals the same event, so a status of 0 alone does not prove that a token came.
    if (status == 0 && !m_bSsoDecodeAborted)
    {
        decoded = static_cast<const std::string&>(m_decodedSsoToken);
    }
    // The stored copy is wiped on every path: an answer that came just after the
    // wait ended is not kept either.
    SecureString<std::string>::Reset(m_decodedSsoToken);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::WaitEvent", status, nullptr,
                            "No single-sign-on token answer from the agent");
        return status;
    }
    if (m_bSsoDecodeAborted)
    {
        VQC_LOG_DEBUG('W', "Detaching from the agent: the single-sign-on token is not decoded.");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (decoded.empty())
    {
        VQC_LOG_DEBUG('E', "Unexpected empty token");
        return GLOBAL_ERROR_UNEXPECTED;
    }
    if (std::string c = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3); !c.empty())
    {
        VQC_LOG_VERBOSE('I', c, 3, "token decoded");
    }
    return 0;
}

void SsoTokenDecoder::onSSOTokenDecoded(std::string token)
{
    CAutoLock guard(m_lock);
    // A decode is pending only once its event is made.
    if (!m_bSsoDecodePending)
    {
        VQC_LOG_DEBUG('W', "Received a single-sign-on token from agent when the api is not waiting for one.");
    }
    else
    {
        m_decodedSsoToken = SecureString<std::string>(token);
        // A second answer to the same request is not taken.
        m_bSsoDecodePending = false;
        // The token is stored before the signal, and the woken waiter still has to wait for this
        // method to release the lock before it reads it.
        if (long status = m_pSsoDecodeEvent->SetEvent(true); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
        }
    }
    // The parameter is this method's own string, so it is wiped whether the token was taken or
    // dropped.
    SecureString<std::string>::Reset(token);
}

void SsoTokenDecoder::abortSsoDecodeWait()
{
    CAutoLock guard(m_lock);
    if (!m_bSsoDecodePending)
    {
        return;
    }
    m_bSsoDecodePending = false;
    m_bSsoDecodeAborted = true;
    // Wakes the waiter before its time is up; the aborted flag set above tells it that no token
    // came.
    static_cast<void>(m_pSsoDecodeEvent->SetEvent(false));
}
