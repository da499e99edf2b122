/*
 * Readies the shared transport for one request of an attempt: peer URL, selected address, group
 * cookie, certificate prompt and client certificate, in that order. It then settles the receive
 * timeout, which reaches the caller through an out parameter. Nothing is sent here. When a step
 * fails, the ones before it are not undone, so a non-zero status means a partly prepared
 * transport.
 */
#include <cstdlib>

#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Http/CTransport.h"
#include "StatusCodes.h"

// Preparing the transport for a request of the attempt. Kept apart: the
// preference headers and the certificate headers cannot meet in one source.

namespace
{
constexpr unsigned kDefaultReceiveTimeout = 30;
constexpr long kMinimumAuthenticationTimeout = 10;
constexpr long kMaximumAuthenticationTimeout = 120;
} // namespace

void ConnectIfc::offerClientCert(const ConnectIfcData& data)
{
    // The attempt's certificate, or none. A transport that cannot take it (it
    // logs why) offers none, and a gateway that requires one refuses the handshake.
    if (CCertificate* certificate = data.getClientAuthCertificate(); certificate != nullptr)
    {
        m_pTransport->SetClientCert(certificate);
        return;
    }
    m_pTransport->ClearClientCert();
}

long ConnectIfc::initTransportData(ConnectIfcData& data, unsigned& receiveTimeoutSeconds)
{
    // Written before the first check, so the caller holds 30 s even after an early error return.
    receiveTimeoutSeconds = kDefaultReceiveTimeout;
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    long status = m_pTransport->SetPeerURL(data.getURL(), true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
        return status;
    }
    m_pTransport->CachePeerURLAsOrigURL();
    // A zero address is no error at this point; the transport's peer address is left as it was.
    if (const CIPAddr& address = selectedAddress(data); !address.isZero())
    {
        m_pTransport->SetPeerAddress(address);
    }
    if (data.hasGroupURLCookie())
    {
        if (status = m_pTransport->SetGroupURLCookie(data.getGroupURLCookie()); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setGroupURLCookie", status, nullptr, nullptr);
            return status;
        }
    }
    m_pTransport->SetUserCertSelectPrompt(data.getUserCertSelectPrompt());
    offerClientCert(data);
    // Once the user is authenticated the preference is not consulted and the default stands.
    if (m_eState == IFC_STATE_AUTHENTICATED)
    {
        return 0;
    }
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    std::string text;
    if (status = preferences->getPreferenceValue(AuthenticationTimeout, text); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", status, nullptr, "AuthenticationTimeout");
        return status;
    }
    // Text without a leading number yields 0, which fails the range test. "45" gives 45 s and
    // "120" is still accepted, while "121" logs the warning, keeps 30 s and still returns 0.
    const long seconds = std::strtol(text.c_str(), nullptr, 10);
    if (seconds >= kMinimumAuthenticationTimeout && seconds <= kMaximumAuthenticationTimeout)
    {
        receiveTimeoutSeconds = static_cast<unsigned>(seconds);
    }
    else
    {
        VQC_LOG_DEBUG('W',
                      "The authentication timeout configured in the profile (%i s) is outside the allowed range. The "
                      "default timeout will be used (%u s)",
                      static_cast<int>(seconds), receiveTimeoutSeconds);
    }
    return 0;
}
