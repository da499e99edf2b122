/*
 * Reads one gateway reply and decides how the attempt goes on. Without aggregate authentication
 * the reply is parsed to a flat element list and handed to the form reader; with it, the document
 * type selects the branch. The outcome is spread over several places: the return value, the
 * prompt, the reply document, the two certificate flags and the state in the context's data. A
 * true result with an empty reply therefore means that the prompt or the attempt's state holds the
 * answer. Steps that read the document tree come before the form is moved out of it.
 */
#include "Api/ConnectMgr/Forms/ReplyReader.h"

#include <cstdlib>
#include <string>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Forms/CertificateSteps.h"
#include "Api/ConnectMgr/Forms/FormReader.h"
#include "Api/ConnectMgr/ProfileSync/ProfileSync.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Xml/NVAttributes.h"
#include "Common/Foundation/Xml/XmlElement.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "StatusCodes.h"

namespace
{
// Whether a page of the form dialogue says that the login is done: the success
// page, or a document of the kind "complete".
bool saysLoginIsDone(const XmlIfcMgr& flat)
{
    for (const XmlElement& element : flat.getElementList())
    {
        const std::string& name = element.getElementName();
        const NVAttributes& attributes = *element.getElementAttributes();
        if ((name == DialogueTags::AuthTag &&
             attributes.getAttributeValue(DialogueTags::IdTag) == DialogueTags::SuccessTag) ||
            (name == "config-auth" && attributes.getAttributeValue(DialogueTags::TypeTag) == "complete"))
        {
            return true;
        }
    }
    return false;
}
} // namespace

ReplyReader::ReplyReader(AttemptContext& context, FormReader& formReader, ProfileSync& profileSync,
                         AttemptPosture& posture, AttemptCertificates& certificates, CertificateSteps& certSteps)
    : m_context(context), m_formReader(formReader), m_profileSync(profileSync), m_posture(posture),
      m_certificates(certificates), m_certSteps(certSteps)
{
}

// The parser delivers the elements into mgr, whose content is meant to be used only after status
// 0.
long ReplyReader::processXml(XmlIfcMgr& mgr, const std::string& xml)
{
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

// The outputs are reset first, so an early return leaves nothing from a previous reply. A document
// type that none of the branches knows ends in false with an empty reply.
bool ReplyReader::processResponseStringFromSG(const std::string& xml, ConnectPromptInfo& prompt, std::string& reply,
                                              bool& certFlag, bool& aggCertFlag)
{
    certFlag = false;
    aggCertFlag = false;
    reply.clear();
    if (!m_context.attempt().isAggAuthEnabled())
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
        // The cookie must already be in the context's data when this runs. The test comes before
        // the form reader, which empties the element list it is given.
        if (!m_context.data().hasAuthCookie() && saysLoginIsDone(mgr))
        {
            // The session of this dialogue comes as its cookie alone: a page that
            // ends the login without it grants nothing and asks for nothing more.
            VQC_LOG_DEBUG('E', "Received a page that ends the login without the session cookie");
            return false;
        }
        const bool result = m_formReader.setPromptAttributes(mgr, prompt);
        if (!result)
        {
            VQC_LOG_DEBUG('E', "ConnectMgr::setPromptAttributes failed");
        }
        return result;
    }
    XmlAggAuthMgr mgr;
    if (const long status = m_context.aggAuth().processXML(xml, mgr, true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AggrAuth::processXML", status, nullptr, nullptr);
        return false;
    }
    const std::string type = mgr.getDocType();
    if (type == "hello")
    {
        // The init document answers in the version the gateway's hello announced.
        reply = m_context.aggAuth().CreateInitXML(mgr.getAggAuthVersion());
        return true;
    }
    if (type == "auth-pending")
    {
        // Neither a prompt nor a reply document is produced; the response type alone tells the
        // caller to wait.
        m_context.data().setResponseType(ConnectIfcData::RT_AUTH_PENDING);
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
    return false;
}

// An ordinary reply must have both its auth and its config part. After a critical error neither is
// required: the whole document is flattened, so that the form reader can find the error wherever
// it stands.
bool ReplyReader::processCompleteReply(XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt, std::string& reply)
{
    XmlIfcMgr flat;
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
            // Passed on before the config part is checked, so the port takes effect even if the
            // reply is then refused for lacking that part.
            m_profileSync.handleClientServicesPort(port);
        }
        ElemToFlatList(*auth, flat);
        const XmlHierarchicalElement* config = mgr.getConfigPart();
        if (config == nullptr)
        {
            VQC_LOG_DEBUG('E', "Received xml COMPLETE with no <config> element");
            return false;
        }
        m_context.data().setBasePackageUri(config->getDescendantValue("base-package-uri"));
        if (m_context.attempt().connectionType() == Attempt::kConnectionTypeSsl)
        {
            if (IConnectIfc* conversation = m_context.attempt().getConnectIfc(); conversation != nullptr)
            {
                // Reached only when both parts are present and no critical error came, and only
                // for an SSL attempt; on the IPsec road this state is not set here.
                conversation->setState(IConnectIfc::IFC_STATE_AUTHENTICATED);
            }
        }
    }
    else if (const XmlHierarchicalElement* root = mgr.getRootElement(); root != nullptr)
    {
        ElemToFlatList(*root, flat);
    }
    // Token and version come from the aggregate authentication object, not from mgr, and are
    // stored on the critical error path as well.
    m_context.data().setAuthCookie(m_context.aggAuth().getSessionToken());
    m_context.data().setAvailableVersion(m_context.aggAuth().getAvailableVersion());
    // The result is dropped on purpose of the flow: the acknowledgement goes back whether or not
    // the form gave a valid prompt.
    static_cast<void>(m_formReader.setPromptAttributes(flat, prompt));
    reply = m_context.aggAuth().CreateAckXML();
    return true;
}

// The checks run from the most urgent to the plain form: posture, a certificate request, multiple
// certificates, the certificate time-out, and then the prompt. The first that applies settles the
// reply, so moving one changes which demand is answered when a reply carries several.
bool ReplyReader::processAuthRequestReply(const std::string& xml, XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt,
                                          std::string& reply, bool& certFlag, bool& aggCertFlag)
{
    if (const std::string port = mgr.getDescendantValue("csport"); !port.empty())
    {
        m_profileSync.handleClientServicesPort(port);
    }
    // Noted before the branches that return early, unlike setMultiCertRequired further down, which
    // is reached only when no single certificate is requested.
    m_context.data().setMultiCertRequestSeen(mgr.isMultiCertAuthRequired());
    if (const std::string idle = mgr.getDescendantValue("auth-idle-timeout"); !idle.empty())
    {
        // Reads the leading decimal digits: "300" gives 300, "60s" gives 60, and text without
        // digits gives 0. When the element is absent or empty the earlier value stays.
        m_context.data().setAuthIdleTimeout(static_cast<std::uint32_t>(std::strtoul(idle.c_str(), nullptr, 10)));
    }
    // The processed mark keeps a repeated demand from starting the assessment again. If the demand
    // was handled without being answered, the rest of the reply is read as usual.
    if (mgr.isZenprobeRequired() && !m_context.data().getProcessedNimbrelData())
    {
        bool answered = false;
        if (!m_posture.processPostureDemand(mgr, m_context.attempt().request().abortToken(), answered))
        {
            return false;
        }
        if (answered)
        {
            // Only the posture token is checked: the answer goes out at once.
            m_context.sendAnswersAgain();
            return true;
        }
    }
    // Looked up while the document tree is whole, since the form is later moved out of it; the
    // result is used only after the certificate branches.
    const XmlHierarchicalElement* timeout = mgr.getDescendant(DialogueTags::ErrorTag, DialogueTags::IdTag, "86");
    if (mgr.isCertRequired())
    {
        VQC_LOG_DEBUG('I', "Client certificate requested by peer (via AggAuth)");
        // The init document is stored before the roads part, built with the version remembered
        // from earlier in the dialogue, as this reply is not a hello.
        m_context.data().setAggAuthRequest(m_context.aggAuth().CreateInitXMLusingCachedAggAuthVersion());
        if (m_context.data().getProtocolType() == PROTOCOL_TYPE_SSL)
        {
            if (!m_context.data().isClientCertRequested())
            {
                // Set only when the TLS handshake had not already asked for a certificate.
                m_context.data().setUserCertSelectPrompt(true);
            }
            // A certificate is chosen as for a request of the TLS handshake, also
            // when the handshake asked for none: no selection prompt follows on this
            // platform, and a reply left without a prompt, a new connection or an
            // end would keep the attempt waiting for nothing. The next connection
            // offers the candidate, or tells the gateway that none is left.
            m_context.data().setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
            return true;
        }
        // The IPsec road: the agent adds the chosen candidate's thumbprint to the
        // init document; without a candidate the gateway learns the failure.
        if (m_certificates.getCertForIpsecProtocol())
        {
            certFlag = true;
            reply = m_context.aggAuth().CreateInitXML(mgr.getAggAuthVersion());
            return true;
        }
        reply = m_context.aggAuth().CreateCertFailXML();
        // The failure is recorded both with the certificates and in the attempt's data. The second
        // mark is what keeps a later error "86" from being taken for a time-out.
        m_certificates.setClientCertAuthFailed(true);
        m_context.data().setCertAuthFailed(true);
        return true;
    }
    m_context.data().setMultiCertRequired(mgr.isMultiCertAuthRequired());
    if (mgr.isMultiCertAuthRequired())
    {
        // The only branch that can raise aggCertFlag; elsewhere it keeps the false it was reset
        // to.
        return m_certSteps.processMultiCertRequestReply(xml, mgr, prompt, reply, certFlag, aggCertFlag);
    }
    // Error "86" counts as a time-out only if no certificate failure is on record and the response
    // type is still RT_CONNECTED. Otherwise the reply goes on to the form. The false returned here
    // differs from other failures by the time-out mark in the data.
    if (timeout != nullptr && !m_context.data().isCertAuthFailed() &&
        m_context.data().getResponseType() == ConnectIfcData::RT_CONNECTED)
    {
        m_context.data().setCertAuthTimedOut(true);
        return false;
    }
    XmlHierarchicalElement* auth = mgr.getAuthPart();
    if (auth == nullptr)
    {
        VQC_LOG_DEBUG('E', "Received xml AUTH_REQUEST with no <auth> and no <client-cert-request> element");
        return false;
    }
    // Has to run before the move below, while mgr still holds the complete document.
    m_certSteps.rememberMultiCertAuthenticated(mgr);
    // The form moves to the flat list, which consumes the tree below <auth>.
    XmlIfcMgr flat;
    MoveElemToFlatList(*auth, flat);
    return m_formReader.setPromptAttributes(flat, prompt);
}
