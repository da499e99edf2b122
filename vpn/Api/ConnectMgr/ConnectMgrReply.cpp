/*
 * Turns one gateway reply into an outcome for the caller: a filled prompt, a document to send
 * back, or a changed state in the connection data. The reply is parsed either as a flat prompt
 * document or, with aggregate authentication in use, as a typed document whose type selects the
 * handler. For the aggregate form, m_aggAuth holds the session values and writes the answers,
 * while a parser object made for each reply holds its elements. False tells the caller that no
 * usable outcome came of the reply. True with an empty reply string means there is no document to
 * send.
 */
#include <cstdlib>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Dialogue/CertificateSteps.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "StatusCodes.h"

// What a gateway reply asks for: a prompt set, a document to send back, or a
// change of the attempt's state.

long ConnectMgr::processXml(XmlIfcMgr& mgr, const std::string& xml)
{
    // The parser is given mgr to work with, so callers read the result from mgr, and only after a
    // status of 0.
    XmlParser parser(&mgr, true);
    const long status = parser.parseXml(xml);
    if (status != 0)
    {
        // The reply may carry the gateway's secrets: it is logged masked.
        VQC_LOG_RETURN_CODE('E', "XmlParser::parseXml", status, nullptr, "Unable to process response from Gateway.\n%s",
                            AggAuth::Mask(xml).c_str());
    }
    return status;
}

bool ConnectMgr::processResponseStringFromSG(const std::string& xml, ConnectPromptInfo& prompt, std::string& reply,
                                             bool& certFlag, bool& aggCertFlag)
{
    // All three outputs are reset first, so a document or flag from an earlier reply cannot be
    // taken for an answer to this one.
    certFlag = false;
    aggCertFlag = false;
    reply.clear();
    if (!isAggAuthEnabled())
    {
        if (xml.empty())
        {
            return false;
        }
        XmlIfcMgr mgr;
        if (const long status = processXml(mgr, xml); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectMgr::processXml", status, nullptr, nullptr);
            return false;
        }
        const bool result = setPromptAttributes(mgr, prompt);
        if (!result)
        {
            VQC_LOG_DEBUG('E', "ConnectMgr::setPromptAttributes failed");
        }
        return result;
    }
    // This object lives for one reply only. What must outlast it, such as the session token, is
    // read from m_aggAuth later.
    XmlAggAuthMgr mgr;
    if (const long status = m_aggAuth.processXML(xml, mgr, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AggrAuth::processXML", status, nullptr, nullptr);
        return false;
    }
    const std::string type = mgr.getDocType();
    // A hello is answered with an init document in the version the gateway named; the prompt is
    // left as it was.
    if (type == "hello")
    {
        reply = m_aggAuth.CreateInitXML(mgr.getAggAuthVersion());
        return true;
    }
    // Only the response type records that the gateway is still waiting: no prompt is filled and
    // the reply stays empty.
    if (type == "auth-pending")
    {
        m_connectIfcData.setResponseType(ConnectIfcData::RT_AUTH_PENDING);
        return true;
    }
    if (type == "complete")
    {
        return processCompleteReply(mgr, prompt, reply);
    }
    if (type == "auth-request")
    {
        return processAuthRequestReply(xml, mgr, prompt, reply, certFlag, aggCertFlag);
    }
    // An unknown document type ends like a failed parse: false, with an empty reply.
    return false;
}

bool ConnectMgr::processCompleteReply(XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt, std::string& reply)
{
    XmlIfcMgr flat;
    // An ordinary completion must carry both <auth> and <config>. One with a critical error need
    // not: its whole root element is flattened instead, so that the prompt can be filled from it.
    if (!mgr.isCriticalErrorReceived())
    {
        const XmlHierarchicalElement* auth = mgr.getAuthPart();
        if (auth == nullptr)
        {
            VQC_LOG_DEBUG('E', "Received xml COMPLETE with no <auth> element");
            return false;
        }
        if (const std::string port = mgr.getDescendantValue("csport"); !port.empty())
        {
            m_profileSync.handleClientServicesPort(port);
        }
        ElemToFlatList(*auth, flat);
        const XmlHierarchicalElement* config = mgr.getConfigPart();
        if (config == nullptr)
        {
            VQC_LOG_DEBUG('E', "Received xml COMPLETE with no <config> element");
            return false;
        }
        m_connectIfcData.setBasePackageUri(config->getDescendantValue("base-package-uri"));
        // Only on the SSL path is the conversation marked as authenticated; if there is none, the
        // step is skipped.
        if (m_attempt.connectionType() == kConnectionTypeSsl)
        {
            if (IConnectIfc* conversation = getConnectIfc(); conversation != nullptr)
            {
                conversation->setState(IConnectIfc::IFC_STATE_AUTHENTICATED);
            }
        }
    }
    else if (const XmlHierarchicalElement* root = mgr.getRootElement(); root != nullptr)
    {
        ElemToFlatList(*root, flat);
    }
    // Both branches meet here, so the cookie and the version are stored after a critical error
    // too.
    m_connectIfcData.setAuthCookie(m_aggAuth.getSessionToken());
    m_connectIfcData.setAvailableVersion(m_aggAuth.getAvailableVersion());
    // The result is dropped on purpose: the acknowledgement below is due whether or not the prompt
    // attributes could be set.
    static_cast<void>(setPromptAttributes(flat, prompt));
    reply = m_aggAuth.CreateAckXML();
    return true;
}

// The checks run in a fixed order, and the first that applies decides: posture, single
// certificate, multiple certificates, timeout, and last the form for the user. A later check may
// rely on the earlier ones not having applied.
bool ConnectMgr::processAuthRequestReply(const std::string& xml, XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt,
                                         std::string& reply, bool& certFlag, bool& aggCertFlag)
{
    if (const std::string port = mgr.getDescendantValue("csport"); !port.empty())
    {
        m_profileSync.handleClientServicesPort(port);
    }
    // Recorded for each authentication request that gets here, while setMultiCertRequired below is
    // reached only when no single certificate is asked for.
    m_connectIfcData.setMultiCertRequestSeen(mgr.isMultiCertAuthRequired());
    if (const std::string idle = mgr.getDescendantValue("auth-idle-timeout"); !idle.empty())
    {
        // Leading decimal digits count: "30" and "30s" both give 30, and text without a number
        // gives 0. An absent element leaves the earlier value in place.
        m_connectIfcData.setAuthIdleTimeout(static_cast<std::uint32_t>(std::strtoul(idle.c_str(), nullptr, 10)));
    }
    // Once the posture data has been processed, a repeated demand is passed over and the request
    // is handled by the checks below.
    if (mgr.isZenprobeRequired() && !m_connectIfcData.getProcessedNimbrelData())
    {
        bool answered = false;
        if (!m_posture.processPostureDemand(mgr, answered))
        {
            return false;
        }
        if (answered)
        {
            // Only the posture token is checked: the answer goes out at once.
            userResponse(m_context.isUsingEventModel());
            return true;
        }
    }
    // Looked up here but used only after both certificate branches, which take precedence over it.
    const XmlHierarchicalElement* timeout = mgr.getDescendant(ErrorTag, IdTag, "86");
    if (mgr.isCertRequired())
    {
        VQC_LOG_DEBUG('I', "Client certificate requested by peer (via AggAuth)");
        // Stored before the paths divide. The SSL path returns without a reply string, so the
        // document has to be in the connection data for the next connection.
        m_connectIfcData.setAggAuthRequest(m_aggAuth.CreateInitXMLusingCachedAggAuthVersion());
        if (m_connectIfcData.getProtocolType() == PROTOCOL_TYPE_SSL)
        {
            if (!m_connectIfcData.isClientCertRequested())
            {
                m_connectIfcData.setUserCertSelectPrompt(true);
            }
            // A certificate is chosen as for a request of the TLS handshake, also
            // when the handshake asked for none: no selection prompt follows on this
            // platform, and a reply left without a prompt, a new connection or an
            // end would keep the attempt waiting for nothing. The next connection
            // offers the candidate, or tells the gateway that none is left.
            m_connectIfcData.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
            return true;
        }
        // The IPsec road: the agent adds the chosen candidate's thumbprint to the
        // init document; without a candidate the gateway learns the failure.
        if (m_certificates.getCertForIpsecProtocol())
        {
            // The flag tells the caller that this init document goes out with a certificate.
            certFlag = true;
            reply = m_aggAuth.CreateInitXML(mgr.getAggAuthVersion());
            return true;
        }
        // True is returned although no certificate was found, because the failure document still
        // has to be sent. The failure mark also keeps a later request out of the timeout branch
        // below.
        reply = m_aggAuth.CreateCertFailXML();
        m_certificates.setClientCertAuthFailed(true);
        m_connectIfcData.setCertAuthFailed(true);
        return true;
    }
    m_connectIfcData.setMultiCertRequired(mgr.isMultiCertAuthRequired());
    if (mgr.isMultiCertAuthRequired())
    {
        return m_certSteps.processMultiCertRequestReply(xml, mgr, prompt, reply, certFlag, aggCertFlag);
    }
    // All three conditions are needed. With error id 86, no earlier certificate failure and a
    // response type of RT_CONNECTED, the timeout is marked and false is returned without filling a
    // prompt.
    if (timeout != nullptr && !m_connectIfcData.isCertAuthFailed() &&
        m_connectIfcData.getResponseType() == ConnectIfcData::RT_CONNECTED)
    {
        m_connectIfcData.setCertAuthTimedOut(true);
        return false;
    }
    const XmlHierarchicalElement* auth = mgr.getAuthPart();
    if (auth == nullptr)
    {
        VQC_LOG_DEBUG('E', "Received xml AUTH_REQUEST with no <auth> and no <client-cert-request> element");
        return false;
    }
    XmlIfcMgr flat;
    ElemToFlatList(*auth, flat);
    const bool result = setPromptAttributes(flat, prompt);
    // Runs after the prompt is filled and whatever its result, since it takes its facts from mgr
    // and not from the prompt.
    m_certSteps.rememberMultiCertAuthenticated(mgr);
    return result;
}
