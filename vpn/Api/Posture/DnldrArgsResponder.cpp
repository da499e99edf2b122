/*
 * Builds one CDnldrArgsTlv reply from the attempt's data and the live source, and sends it to the
 * agent. The session part comes first, then the connection, the certificates and the host name.
 * Setter results go through VQC_SET_OR_RETURN, which logs a failure and returns it from the
 * enclosing method, so a failure inside a part is logged there and again by
 * processDnldrArgsRequest. A reply is sent only when every part returned 0; a partly filled one is
 * dropped.
 */
#include "Api/Posture/DnldrArgsResponder.h"

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Posture/IDnldrArgsSource.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "Common/TLV/CDnldrArgsTlv.h"
#include "StatusCodes.h"

namespace
{
constexpr int kConnectionSsl = 2;
constexpr int kConnectionIpsec = 3;
constexpr const char* kExternalBrowser = "external";

// Logs a failed setter under its name; the status is passed on.
long Checked(long status, const char* setter)
{
    if (status != 0)
    {
        // The same function name is passed for every failure, so the setter text is what tells the
        // log entries apart.
        VQC_LOG_RETURN_CODE_AS("processDnldrArgsRequest", 'E', setter, status, nullptr, nullptr);
    }
    return status;
}

// Sets each (setter, value) in turn; the first failure ends it.
#define VQC_SET_OR_RETURN(call, name)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        const long setStatus = Checked((call), name);                                                                  \
        if (setStatus != 0)                                                                                            \
        {                                                                                                              \
            return setStatus;                                                                                          \
        }                                                                                                              \
    } while (false)

// A set-up status that counts as success for the optional proxy values.
long PresentOrAbsent(long status)
{
    return status == TLV_ERROR_NO_ATTRIBUTE ? 0 : status;
}

std::string AddressText(bool present, const CIPAddr& address)
{
    // An absent address becomes an empty string, which setConnection still passes to the setter.
    return present ? std::string(address.getIPAddrStr()) : std::string();
}
} // namespace

DnldrArgsResponder::DnldrArgsResponder(ConnectIfcData& data, IDnldrArgsSource& source) : m_data(data), m_source(source)
{
}

// Fills the values for one of three kinds of session. A non-empty aggregate authentication marker
// decides first, whatever the connection type is; after that the type selects IPsec or SSL. Each
// branch sets its own token, gateway URL and operating mode, so a new branch has to supply all
// three.
long DnldrArgsResponder::setSession(CDnldrArgsTlv& reply)
{
    if (!m_data.getAggAuthMarker().empty())
    {
        // Fetched once, so that the configuration, the token and the ID come from the same answer
        // of the source.
        const IDnldrArgsSource::AggAuthSession session = m_source.getAggAuthSession();
        VQC_SET_OR_RETURN(reply.SetConfigXml(session.configXml), "CDnldrArgsTlv::SetConfigXml");
        VQC_SET_OR_RETURN(reply.SetSessionToken(session.sessionToken), "CDnldrArgsTlv::SetSessionToken");
        VQC_SET_OR_RETURN(reply.SetSessionID(session.sessionId), "CDnldrArgsTlv::SetSessionID");
        VQC_SET_OR_RETURN(reply.SetGatewayURL(m_source.getBaseURLFromAggConfig()), "CDnldrArgsTlv::SetGatewayURL");
        VQC_SET_OR_RETURN(reply.SetOperatingMode(DNLDR_MODE_AGGREGATE_AUTH), "CDnldrArgsTlv::SetOperatingMode");
        const std::string& logoutURL = m_data.getSsoLogoutUrl();
        // The logout URL is sent only if there is one and the sign-on used the external browser.
        // Otherwise the attribute is not set at all.
        if (!logoutURL.empty() && m_data.getSsoBrowserMode() == kExternalBrowser)
        {
            const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_SAML, 1);
            if (!component.empty())
            {
                VQC_LOG_VERBOSE('I', component, 1, "set external logout url into dnldrArgsTlv %s", logoutURL.c_str());
            }
            VQC_SET_OR_RETURN(reply.SetExternalSSOLogoutUrl(logoutURL), "CDnldrArgsTlv::SetExternalSSOLogoutUrl");
        }
        VQC_SET_OR_RETURN(reply.SetAlternativeProfileName(m_source.getAlternativeProfileName()),
                          "CDnldrArgsTlv::SetDefaulProfileName");
        return 0;
    }
    const int connectionType = m_source.getConnectionType();
    if (connectionType == kConnectionIpsec)
    {
        // For IPsec the source supplies the token and profile values directly, so no configuration
        // cookie is parsed.
        const IDnldrArgsSource::IpsecSession session = m_source.getIpsecSession();
        VQC_SET_OR_RETURN(reply.SetSessionToken(session.sessionToken), "CDnldrArgsTlv::SetSessionToken");
        VQC_SET_OR_RETURN(reply.SetProfileURI(session.profileUri), "CDnldrArgsTlv::SetProfileURI");
        VQC_SET_OR_RETURN(reply.SetProfileHash(session.profileHash), "CDnldrArgsTlv::SetProfileHash");
        VQC_SET_OR_RETURN(reply.SetGatewayURL(m_data.getURL()), "CDnldrArgsTlv::SetGatewayURL");
        VQC_SET_OR_RETURN(reply.SetOperatingMode(DNLDR_MODE_SESSION), "CDnldrArgsTlv::SetOperatingMode");
        return 0;
    }
    // Only SSL is left to handle. Another value ends the request with an error before a session
    // value is set.
    if (connectionType != kConnectionSsl)
    {
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    VQC_SET_OR_RETURN(reply.SetSessionToken(m_data.getAuthCookie()), "CDnldrArgsTlv::SetSessionToken");
    VQC_SET_OR_RETURN(reply.SetGatewayURL(m_data.getURL()), "CDnldrArgsTlv::SetGatewayURL");
    IDnldrArgsSource::ConfigCookieValues cookie;
    // The cookie must be parsed before the setters below read its fields. If parsing fails, its
    // status ends the reply, although the token and URL are already set.
    VQC_SET_OR_RETURN(m_source.parseConfigCookie(m_data.getConfigCookie(), cookie), "CConfigCookie::ParseConfigCookie");
    VQC_SET_OR_RETURN(reply.SetBaseURI(cookie.baseUri), "CDnldrArgsTlv::SetBaseURI");
    VQC_SET_OR_RETURN(reply.SetServerCertHash(cookie.serverCertHash), "CDnldrArgsTlv::SetServerCertHash");
    VQC_SET_OR_RETURN(reply.SetOptionalModules(cookie.optionalModules), "CDnldrArgsTlv::SetOptionalModules");
    VQC_SET_OR_RETURN(reply.SetProfileURI(cookie.profileUri), "CDnldrArgsTlv::SetProfileURI");
    VQC_SET_OR_RETURN(reply.SetProfileHash(cookie.profileHash), "CDnldrArgsTlv::SetProfileHash");
    VQC_SET_OR_RETURN(reply.SetL10nURI(cookie.l10nUri), "CDnldrArgsTlv::SetL10nURI");
    VQC_SET_OR_RETURN(reply.SetOperatingMode(DNLDR_MODE_SESSION), "CDnldrArgsTlv::SetOperatingMode");
    return 0;
}

long DnldrArgsResponder::setConnection(CDnldrArgsTlv& reply)
{
    std::string primary = AddressText(m_data.hasPrimaryHostAddr(), m_data.getPrimaryHostAddr());
    std::string secondary = AddressText(m_data.hasSecondaryHostAddr(), m_data.getSecondaryHostAddr());
    // With primary "A" and secondary "B", the reply names "B" as primary and "A" as secondary. If
    // no secondary address is known, the primary field goes out empty and "A" moves to the
    // secondary field.
    if (!m_data.getUsePrimaryAddress())
    {
        // The connection fell back to the secondary address: it comes first now.
        primary.swap(secondary);
    }
    VQC_SET_OR_RETURN(reply.SetGatewayPrimaryIPAddress(primary), "CDnldrArgsTlv::SetGatewayPrimaryIPAddress");
    VQC_SET_OR_RETURN(reply.SetGatewaySecondaryIPAddress(secondary), "CDnldrArgsTlv::SetGatewaySecondaryIPAddress");

    // The state is read once, so the value checked is the value sent. States other than these
    // three fail the whole request.
    const STATE state = m_source.getCurrentState();
    if (state != STATE_CONNECTING && state != STATE_DISCONNECTED && state != STATE_AUTHENTICATING)
    {
        VQC_LOG_DEBUG('E', "Unexpected tunnel state");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    VQC_SET_OR_RETURN(reply.SetTunnelState(state), "CDnldrArgsTlv::SetTunnelState");
    VQC_SET_OR_RETURN(reply.SetConnectionType(m_data.getProtocolType()), "CDnldrArgsTlv::SetConnectionType");

    const bool determineProxy = m_data.getDetermineProxy();
    VQC_LOG_DEBUG('W', "Determine proxy: %s", determineProxy ? "true" : "false");
    // Just this setter and the proxy string's may report a missing attribute without ending the
    // reply. The same status from another setter is a failure.
    VQC_SET_OR_RETURN(PresentOrAbsent(reply.SetDetermineProxy(determineProxy)), "CDnldrArgsTlv::SetDetermineProxy");
    VQC_SET_OR_RETURN(PresentOrAbsent(reply.SetProxyString(m_data.getCachedProxyString())),
                      "CDnldrArgsTlv::SetStringProxy");
    ProxyIfc* proxy = m_data.getProxy();
    // Without a proxy object the reply carries only the two proxy values set above.
    if (proxy != nullptr)
    {
        VQC_SET_OR_RETURN(proxy->transferToDnldrArgsTlv(reply), "CDnldrArgsTlv::transferToDnldrArgsTlv");
    }
    return 0;
}

long DnldrArgsResponder::setCertificates(CDnldrArgsTlv& reply)
{
    // Each row ties a certificate to the setter for its place in the reply. The client certificate
    // is described with its chain, the aggregate authentication one without. The latter counts
    // only when multiple certificates are required; otherwise its pointer is null and the loop
    // passes over the row. The pointers are only used here, not released.
    const struct
    {
        CertObj* certificate;
        bool withChain;
        long (CDnldrArgsTlv::*setter)(const CCertificateInfoTlv&);
        const char* setterName;
    } certificates[] = {
        {m_data.getClientAuthCert(), true, &CDnldrArgsTlv::SetCertificateInfo, "CDlndrArgsTlv::SetCertificateInfo"},
        {m_data.isMultiCertRequired() ? m_data.getAggAuthClientCert() : nullptr, false,
         &CDnldrArgsTlv::SetAggAuthCertificateInfo, "CDlndrArgsTlv::SetAggAuthCertificateInfo"},
    };
    for (const auto& entry : certificates)
    {
        if (entry.certificate == nullptr)
        {
            continue;
        }
        // A new object for each row keeps one certificate's values out of the other's entry.
        CCertificateInfoTlv info;
        VQC_SET_OR_RETURN(m_source.getCertificateInfo(*entry.certificate, entry.withChain, info),
                          "CertObj::GetCertificateInfo");
        // The status is held back from the macro, which would log the no-data result and end the
        // reply. With that result the loop simply goes on to the next row.
        const long status = (reply.*entry.setter)(info);
        // Empty certificate information adds nothing.
        if (status != CERTIFICATEINFO_ERROR_NO_DATA)
        {
            VQC_SET_OR_RETURN(status, entry.setterName);
        }
    }
    return 0;
}

// The request's content is not read: the reply depends only on the attempt's data and the source.
long DnldrArgsResponder::processDnldrArgsRequest(const CIpcMessage&)
{
    long status = 0;
    // The constructor reports its result through this variable, so it has to be checked before the
    // first setter is called.
    CDnldrArgsTlv reply(status);
    VQC_SET_OR_RETURN(status, "CDnldrArgsTlv::CDnldrArgsTlv");
    VQC_SET_OR_RETURN(setSession(reply), "DnldrArgsResponder::setSession");
    VQC_SET_OR_RETURN(setConnection(reply), "DnldrArgsResponder::setConnection");
    VQC_SET_OR_RETURN(setCertificates(reply), "DnldrArgsResponder::setCertificates");
    VQC_SET_OR_RETURN(reply.SetSGFriendlyHostName(m_source.getConnectHost()), "CDnldrArgsTlv::SetSGFriendlyHostName");

    CIpcMessage* message = nullptr;
    VQC_SET_OR_RETURN(reply.getIpcMessage(message), "CDnldrArgsTlv::getIpcMessage");
    // The send status is kept rather than checked at once, because an early return here would skip
    // the release of the message below. The message is therefore destroyed whether or not the send
    // succeeded.
    status = m_source.sendIpcMessageToAgent(*message);
    message->destroyIpcMessage();
    return Checked(status, "AgentIfc::sendIpcMessageToAgent");
}
