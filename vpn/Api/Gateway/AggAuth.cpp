/*
 * Builds the XML documents sent to the gateway and takes from its replies the state that later
 * documents carry. Each Create method fills a local writer between startDocument and finish.
 * processXML stores the opaque element and form id of an auth-request, and the session token, id,
 * version and config of a complete reply; auth-reply, auth-poll and logout send the token, id and
 * opaque back. A reply therefore has to be processed before the document that answers it is
 * created. A new init or a logout wipes the session.
 */
#include "Api/Gateway/AggAuth.h"

#include "Api/Gateway/AggAuthCredentialCheck.h"
#include "Api/Gateway/AggAuthMask.h"
#include "Api/Gateway/CCustomAttributes.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Gateway/xml/XmlAggAuthWriter.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "StatusCodes.h"

// The documents the client writes, then the gateway's replies: parsing, the parts
// AggAuth keeps, and the tree helpers.

namespace
{
const char kClient[] = "vpn";
const char kOpaque[] = "opaque";
// This is the answer's name only; its element in the document is group-select.
const char kGroupList[] = "group_list";
const char kZenProbeToken[] = "zen-probe-token";

// Answer names that go out as "password" in an auth-reply.
bool isSentAsPassword(const std::string& name)
{
    // Several answers can end up as password elements: pin and new_password in one form give two
    // of them, told apart only by the order of the answers.
    return name == "pin" || name == "syspin" || name == "answer" || name == "password" || name == "whichpin" ||
           name == "new_password";
}

// The form's rule fields: read locally, never sent in an auth-reply.
bool isLeftOut(const std::string& name)
{
    // Names are matched exactly. A further rule field has to be listed here, or an auth-reply
    // sends it as an element of that name.
    return name == "password_min" || name == "password_days" || name == "verify_password" || name == "verify_pin" ||
           name == "pin_type" || name == "pin_max" || name == "pin_min" || name == "net_access";
}

// Answers that go outside the auth element: the loops over the answers skip them, and
// addHeldAnswers writes them once auth is closed.
bool isHeld(const std::string& name)
{
    return name == kGroupList || name == kZenProbeToken;
}

// One text of a certificate-chain entry: the value when it is present and
// readable, else false after logging the entry's missing-value text.
bool readEntryText(bool present, long status, const char* missingText)
{
    // The caller's getter has already run by now, even for an absent value, so presence has to be
    // tested as well as the status.
    if (!present || status != 0)
    {
        VQC_LOG_DEBUG_AS("addClientCertChain", 'E', "%s", missingText);
        return false;
    }
    return true;
}

// Adds the element's attributes to the collector's current element, ascending by name.
void addFlatAttributes(const XmlHierarchicalElement& element, XmlIfcMgr& collector)
{
    std::list<std::pair<std::string, std::string>> attributes;
    element.getAttributesList(attributes);
    for (auto& [name, value] : attributes)
    {
        collector.addAttribute(name, value);
        // The list is local and holds copies of the values, which may be secret, so each one is
        // wiped once the collector has been given it.
        SecureString<std::string>::Reset(value);
    }
}
} // namespace

// The empty name marks that no config has been stored yet; getConfigStr tests for it.
AggAuth::AggAuth() : m_opaque(kOpaque), m_configPart("") {}

AggAuth::~AggAuth()
{
    wipeSession();
}

// Wipes the token and id only. The opaque element, form id, group choice and config stay, so a
// caller that must drop more does it itself, as CreateLogoutXML does.
void AggAuth::wipeSession()
{
    SecureString<std::string>::Reset(m_sessionToken);
    SecureString<std::string>::Reset(m_sessionId);
}

void AggAuth::Clear()
{
    wipeSession();
}

// Both values go into the init documents. The group select set here lasts only until the next
// auth-reply or auth-poll, where addHeldAnswers overwrites it; the group access stays.
void AggAuth::SetInitXMLParameters(const std::string& groupSelect, const std::string& groupAccess)
{
    m_groupSelect = groupSelect;
    m_groupAccess = groupAccess;
}

// The values go into static members of the writer, so they apply to the documents of every AggAuth
// object, not just this one.
void AggAuth::SetKLIdexParameters(const AnswerList& deviceAttributes, const std::map<std::string, bool>& macAddresses)
{
    XmlAggAuthWriter::sm_deviceIDAttribs = deviceAttributes;
    XmlAggAuthWriter::sm_macAddressMap = macAddresses;
}

// Only the exact text "2" selects version 2; "3" or an empty text gives version 1.
std::string AggAuth::CreateInitXML(const std::string& version)
{
    return CreateInitXML(version == "2" ? AGGAUTH_VERSION_2 : AGGAUTH_VERSION_1);
}

// Starts a new exchange and fixes the version for the documents that follow. The opaque element is
// kept, so an init after an auth-request still returns what the gateway sent.
std::string AggAuth::CreateInitXML(AGGAUTH_VERSION version)
{
    wipeSession();
    m_availableVersion.clear();
    m_version = version;
    return createInit(false);
}

std::string AggAuth::CreateInitXMLusingCachedAggAuthVersion()
{
    return CreateInitXML(m_version);
}

// Unlike CreateInitXML, this leaves the stored session and version as they are, although the
// document itself carries no token or id.
std::string AggAuth::CreateCertFailXML()
{
    return createInit(true);
}

std::string AggAuth::createInit(bool certFail)
{
    XmlAggAuthWriter writer;
    startDocument(writer, "init");
    addOpaqueForGateway(writer);
    if (certFail)
    {
        writer.addChildlessElement("client-cert-fail", "", nullptr);
    }
    // An empty group choice leaves its element out instead of sending an empty one.
    if (!m_groupSelect.empty())
    {
        writer.addChildlessElement("group-select", m_groupSelect, nullptr);
    }
    if (!m_groupAccess.empty())
    {
        writer.addChildlessElement("group-access", m_groupAccess, nullptr);
    }
    writer.addCapabilities(m_version);
    return finish(writer);
}

// For example, the answers username, pin, pin_min and group_list give a username and a password
// element inside auth, nothing for pin_min, and a group-select after auth.
void AggAuth::CreateAuthReplyXML(const AnswerList& answers, std::string& out,
                                 const std::list<CCertificateInfoTlv*>* certChain)
{
    // The string may still hold an earlier reply with the user's secrets, and a plain assignment
    // could leave those bytes in memory.
    SecureString<std::string>::Reset(out);
    XmlAggAuthWriter writer;
    startDocument(writer, "auth-reply");
    addSession(writer);
    if (writer.openElement("auth", nullptr))
    {
        for (const auto& [name, value] : answers)
        {
            if (isHeld(name) || isLeftOut(name))
            {
                continue;
            }
            writer.addChildlessElement(isSentAsPassword(name) ? "password" : name, value, nullptr);
        }
        // Under version 1 a given chain is ignored without an error.
        if (certChain != nullptr && m_version == AGGAUTH_VERSION_2)
        {
            addClientCertChain(writer, *certChain);
        }
        writer.closeElement("auth");
    }
    addHeldAnswers(writer, answers);
    out = finish(writer);
}

std::string AggAuth::CreateAuthPollXML(const std::string& ssoSession, const std::string& ssoSessionHash,
                                       const std::string& hashMethod, const AnswerList& answers)
{
    XmlAggAuthWriter writer;
    startDocument(writer, "auth-poll");
    addSession(writer);
    if (writer.openElement("auth", nullptr))
    {
        writer.addChildlessElement("sso-session", ssoSession, nullptr);
        writer.addChildlessElement("sso-session-hash", ssoSessionHash, nullptr);
        writer.addChildlessElement("sso-hash-method", hashMethod, nullptr);
        // Unlike in an auth-reply, the answers keep their own names and the rule fields are not
        // left out: pin goes out as pin.
        for (const auto& [name, value] : answers)
        {
            if (!isHeld(name))
            {
                writer.addChildlessElement(name, value, nullptr);
            }
        }
        writer.closeElement("auth");
    }
    addHeldAnswers(writer, answers);
    return finish(writer);
}

std::string AggAuth::CreateLogoutXML(const std::string& reason)
{
    XmlAggAuthWriter writer;
    startDocument(writer, "logout");
    writer.addChildlessElement("logout-reason", reason, nullptr);
    // The token decides for both: without one, the id is not sent either.
    if (m_sessionToken.length() != 0)
    {
        writer.addChildlessElement("session-token", m_sessionToken, nullptr);
        writer.addChildlessElement("session-id", m_sessionId, nullptr);
    }
    addOpaqueForGateway(writer);
    std::string document = finish(writer);
    // The session is wiped only now because the document above needed it. A second logout then
    // carries neither token nor id.
    wipeSession();
    m_availableVersion.clear();
    // The new element has no is-for attribute, so the next init does not return the opaque of the
    // ended session.
    m_opaque = XmlHierarchicalElement(kOpaque);
    return document;
}

// Adopts a session that the caller already has: the token and id are stored, so a later auth-reply
// or logout carries them too. The arguments must not refer to the members, which are wiped before
// the arguments are read.
std::string AggAuth::CreateConfigRequestXML(const std::string& sessionToken, const std::string& sessionId)
{
    wipeSession();
    m_sessionToken = SecureString<std::string>(sessionToken);
    m_sessionId = SecureString<std::string>(sessionId);
    XmlAggAuthWriter writer;
    startDocument(writer, "config-request");
    writer.addChildlessElement("session-token", m_sessionToken, nullptr);
    writer.addChildlessElement("session-id", m_sessionId, nullptr);
    return finish(writer);
}

std::string AggAuth::CreateAckXML()
{
    XmlAggAuthWriter writer;
    startDocument(writer, "ack");
    return finish(writer);
}

void AggAuth::startDocument(XmlAggAuthWriter& writer, const char* type) const
{
    writer.startDocument(kClient, type, m_version);
}

// Lets init and logout return the opaque only if it is marked for sg, so an init before the first
// auth-request has none. addSession writes the element without this test.
void AggAuth::addOpaqueForGateway(XmlAggAuthWriter& writer) const
{
    if (m_opaque.getAttribute("is-for") == "sg")
    {
        writer.addElement(m_opaque);
    }
}

// The token and id are empty until a complete reply or a config request sets them; unlike in
// CreateLogoutXML, they are passed on without a test.
void AggAuth::addSession(XmlAggAuthWriter& writer) const
{
    writer.addChildlessElement("session-token", m_sessionToken, nullptr);
    writer.addChildlessElement("session-id", m_sessionId, nullptr);
    writer.addElement(m_opaque);
}

// The token is written before the group, whatever their order in the answers, and of duplicate
// names the last one wins. The pointers refer into answers, which stays unchanged meanwhile.
void AggAuth::addHeldAnswers(XmlAggAuthWriter& writer, const AnswerList& answers)
{
    const std::string* zenProbeToken = nullptr;
    const std::string* groupList = nullptr;
    for (const auto& [name, value] : answers)
    {
        if (name == kZenProbeToken)
        {
            zenProbeToken = &value;
        }
        else if (name == kGroupList)
        {
            groupList = &value;
        }
    }
    if (zenProbeToken != nullptr)
    {
        writer.addChildlessElement(kZenProbeToken, *zenProbeToken, nullptr);
    }
    if (groupList != nullptr)
    {
        writer.addChildlessElement("group-select", *groupList, nullptr);
    }
    // The stored group follows the latest answers: without a group_list it becomes empty, and the
    // next init has no group-select.
    m_groupSelect = groupList != nullptr ? *groupList : std::string();
}

// Each entry stands alone: one that lacks a needed value is logged and skipped, and the rest still
// go out. An entry's texts are read before its element is opened, so a skipped entry leaves no
// half-written client-cert-chain.
void AggAuth::addClientCertChain(XmlAggAuthWriter& writer, const std::list<CCertificateInfoTlv*>& certChain)
{
    static const char kNeedStore[] = "cert-store attribute is required for the client-cert-chain.";
    for (const CCertificateInfoTlv* entry : certChain)
    {
        if (entry == nullptr)
        {
            continue;
        }
        // An absent flag counts as false; one that is present but unreadable skips the entry.
        bool viaProtocol = false;
        if (entry->HasCertExchangedViaProtocol() && entry->GetCertExchangedViaProtocol(viaProtocol) != 0)
        {
            VQC_LOG_DEBUG_AS("addClientCertChain", 'E',
                             "Failed to retrieve the value for client-cert-exchanged-via-protocol. Will continue.");
            continue;
        }
        std::string store;
        if (!readEntryText(entry->HasCertStoreMultiCertAuth(), entry->GetCertStoreMultiCertAuth(store), kNeedStore))
        {
            continue;
        }
        const XmlAggAuthWriter::AttributeList storeAttribute = {{"cert-store", store}};
        // Such an entry needs only its store and the marker element, so its certificate and
        // signature are not read or required.
        if (viaProtocol)
        {
            if (writer.openElement("client-cert-chain", &storeAttribute))
            {
                writer.addChildlessElement("client-cert-sent-via-protocol", "", nullptr);
                writer.closeElement("client-cert-chain");
            }
            continue;
        }
        std::string certificate;
        std::string format;
        std::string signature;
        std::string hashAlgorithm;
        // The chain of tests stops at the first missing text, so an entry logs one reason at most,
        // and later getters are not called.
        if (!readEntryText(entry->HasCertBase64(), entry->GetCertBase64(certificate),
                           "client-cert is required for the client-cert-chain") ||
            !readEntryText(entry->HasCertFormat(), entry->GetCertFormat(format),
                           "cert-format attribute is required for the client-cert") ||
            !readEntryText(entry->HasCertAuthSignatureBase64(), entry->GetCertAuthSignatureBase64(signature),
                           "client-cert-auth-signature is required for the client-cert-chain") ||
            !readEntryText(entry->HasCertAuthSignatureHashAlg(), entry->GetCertAuthSignatureHashAlg(hashAlgorithm),
                           "hash-algorithm-chosen attribute is required for the client-cert-auth-signature"))
        {
            continue;
        }
        if (writer.openElement("client-cert-chain", &storeAttribute))
        {
            const XmlAggAuthWriter::AttributeList formatAttribute = {{"cert-format", format}};
            const XmlAggAuthWriter::AttributeList hashAttribute = {{"hash-algorithm-chosen", hashAlgorithm}};
            writer.addChildlessElement("client-cert", certificate, &formatAttribute);
            writer.addChildlessElement("client-cert-auth-signature", signature, &hashAttribute);
            writer.closeElement("client-cert-chain");
        }
    }
}

std::string AggAuth::finish(XmlAggAuthWriter& writer)
{
    writer.finish();
    return writer.getDocument();
}

// Nothing is stored until the text has parsed and its root and type are accepted, so a rejected
// reply leaves the session and opaque as they were. The reader belongs to the caller, who can go
// on reading the parsed tree after a return of 0.
long AggAuth::processXML(const std::string& text, XmlAggAuthMgr& reader, bool stripPostTunnelAttributes)
{
    if (text.empty())
    {
        return AGGAUTH_ERROR_NOTHING_TO_PARSE;
    }
    // The parser expands no entity and reads no external resource.
    XmlParser parser(&reader, true);
    if (const long status = parser.parseXml(text); status != 0)
    {
        // The parser's own status goes to the log only; the caller gets the same code for every
        // parse failure.
        VQC_LOG_RETURN_CODE('E', "XmlParser::parseXml", status, nullptr, "Unable to process response from Gateway.");
        return AGGAUTH_ERROR_FAILED_TO_PARSE_XML;
    }
    if (reader.getRootElement() == nullptr)
    {
        VQC_LOG_DEBUG('E', "Missing root element in the xml document");
        return AGGAUTH_ERROR_INVALID_XML_DOCUMENT;
    }
    const std::string type = reader.getDocType();
    if (reader.getRootName() != "config-auth" || type.empty())
    {
        VQC_LOG_DEBUG('E', "Received unknown xml document format");
        return AGGAUTH_ERROR_UNKNOWN_XML_DOCUMENT;
    }
    // These replies are accepted, but they change nothing that is stored here.
    if (type == "hello" || type == "auth-pending")
    {
        return 0;
    }
    if (type == "auth-request")
    {
        saveOpaqueForSG(reader);
        saveAuthFormId(reader);
        return 0;
    }
    if (type == "complete")
    {
        // The token and id are replaced separately, each only if its element is present: a reply
        // with just a token keeps the earlier id.
        if (const XmlHierarchicalElement* token = reader.getChild("session-token", "", ""); token != nullptr)
        {
            SecureString<std::string>::Reset(m_sessionToken);
            m_sessionToken = SecureString<std::string>(token->getElementValue());
        }
        if (const XmlHierarchicalElement* id = reader.getChild("session-id", "", ""); id != nullptr)
        {
            SecureString<std::string>::Reset(m_sessionId);
            m_sessionId = SecureString<std::string>(id->getElementValue());
        }
        m_availableVersion = reader.getDescendantValue("pkgversion");
        saveConfigPart(reader, stripPostTunnelAttributes);
        return 0;
    }
    VQC_LOG_DEBUG('E', "Received xml document of unsupported type: %s", type.c_str());
    return AGGAUTH_ERROR_UNSUPPORTED_AGGR_AUTH_MSG_TYPE;
}

void AggAuth::saveOpaqueForSG(const XmlAggAuthMgr& reader)
{
    const XmlHierarchicalElement* opaque = reader.getChild("opaque", "", "");
    // An opaque for another receiver, or none at all, leaves the stored one in place for the next
    // document.
    if (opaque != nullptr && opaque->getAttribute("is-for") == "sg")
    {
        m_opaque = *opaque;
    }
}

// The id tells verifyCredentials which form the answers belong to. A request without an auth part
// keeps the last id.
void AggAuth::saveAuthFormId(const XmlAggAuthMgr& reader)
{
    if (const XmlHierarchicalElement* auth = reader.getAuthPart(); auth != nullptr)
    {
        m_authFormId = auth->getAttribute("id");
    }
}

void AggAuth::saveConfigPart(XmlAggAuthMgr& reader, bool stripPostTunnelAttributes)
{
    XmlHierarchicalElement* config = reader.getConfigPart();
    // A complete reply without a config keeps the config of an earlier one.
    if (config == nullptr)
    {
        return;
    }
    // The elements are deleted in the reader's own tree, before the config is stored, so neither
    // m_configPart nor the caller's reader has them afterwards.
    if (stripPostTunnelAttributes)
    {
        const XmlHierarchicalElement* opaque = config->findChildElement("opaque", "", "");
        XmlHierarchicalElement* custom = opaque != nullptr ? opaque->findChildElement("custom-attr", "", "") : nullptr;
        if (custom != nullptr)
        {
            std::list<std::string> postTunnel;
            CCustomAttributes::GetPostTunnelCustomAttributes(postTunnel);
            custom->deleteChildElements(postTunnel);
        }
    }
    m_configPart = *config;
}

std::string AggAuth::getConfigStr() const
{
    std::string text;
    if (!m_configPart.getElementName().empty())
    {
        ElemtoXMLStr(m_configPart, text);
    }
    return text;
}

// The result points into m_configPart, so it must not be used after another complete reply has
// replaced the config or this object is gone. It is null if either level is missing.
const XmlHierarchicalElement* AggAuth::getCustomPart() const
{
    const XmlHierarchicalElement* opaque = m_configPart.findChildElement("opaque", "", "");
    return opaque != nullptr ? opaque->findChildElement("custom-attr", "", "") : nullptr;
}

void ElemtoXMLStr(const XmlHierarchicalElement& element, std::string& out)
{
    // Without startDocument, the text is the element itself and not a whole client document.
    XmlAggAuthWriter writer;
    writer.addElement(element);
    SecureString<std::string>::Reset(out);
    out = writer.getDocument();
}

// Each element is ended before its children are added, so the nesting is lost: a with child b,
// which holds c, becomes the entries a, b, c side by side, parents first. The tree itself stays
// unchanged.
void ElemToFlatList(const XmlHierarchicalElement& element, XmlIfcMgr& collector)
{
    collector.addElement(element.getElementName());
    // The value and the attributes belong to the collector's current element, so both must be
    // given between addElement and endElement.
    collector.setElementValue(element.getElementValue());
    addFlatAttributes(element, collector);
    collector.endElement(element.getElementName());
    for (const auto& child : element.getChildElements())
    {
        ElemToFlatList(*child, collector);
    }
}

// Gives the same order of entries as ElemToFlatList but uses up the tree: the element loses its
// value and children, so the caller must not read them from it afterwards.
void MoveElemToFlatList(XmlHierarchicalElement& element, XmlIfcMgr& collector)
{
    collector.addElement(element.getElementName());
    collector.takeElementValue(element);
    addFlatAttributes(element, collector);
    collector.endElement(element.getElementName());
    // Each child is released as soon as it is moved, so a long list of options is
    // never held twice, in the tree and in the collector.
    for (std::unique_ptr<XmlHierarchicalElement>& child : element.releaseChildElements())
    {
        MoveElemToFlatList(*child, collector);
        child.reset();
    }
}

// Checks the answers against the form of the last auth-request, so processXML must have handled
// that request first.
long AggAuth::verifyCredentials(const AnswerList& answers) const
{
    return AggAuthCredentialCheck::verifyCredentials(m_authFormId, answers);
}

std::string AggAuth::Mask(const std::string& xml)
{
    return AggAuthMask::Mask(xml);
}
