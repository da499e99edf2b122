#include "Api/Gateway/AggAuth.h"

#include "Api/Gateway/xml/XmlAggAuthWriter.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/CCertificateInfoTlv.h"

// The documents the client writes. Replies are read in AggAuthReply.cpp, answers
// checked and logs masked in AggAuthCredentials.cpp.

namespace
{
const char kClient[] = "vpn";
const char kOpaque[] = "opaque";
const char kGroupList[] = "group_list";
const char kZenProbeToken[] = "zen-probe-token";

// Answer names that go out as "password" in an auth-reply.
bool isSentAsPassword(const std::string& name)
{
    return name == "pin" || name == "syspin" || name == "answer" || name == "password" || name == "whichpin" ||
           name == "new_password";
}

// The form's rule fields: read locally, never sent in an auth-reply.
bool isLeftOut(const std::string& name)
{
    return name == "password_min" || name == "password_days" || name == "verify_password" || name == "verify_pin" ||
           name == "pin_type" || name == "pin_max" || name == "pin_min" || name == "net_access";
}

bool isHeld(const std::string& name)
{
    return name == kGroupList || name == kZenProbeToken;
}

// One text of a certificate-chain entry: the value when it is present and
// readable, else false after logging the entry's missing-value text.
bool readEntryText(bool present, long status, const char* missingText)
{
    if (!present || status != 0)
    {
        VQC_LOG_DEBUG_AS("addClientCertChain", 'E', "%s", missingText);
        return false;
    }
    return true;
}
} // namespace

AggAuth::AggAuth() : m_opaque(kOpaque), m_configPart("") {}

AggAuth::~AggAuth()
{
    wipeSession();
}

void AggAuth::wipeSession()
{
    SecureString<std::string>::Reset(m_sessionToken);
    SecureString<std::string>::Reset(m_sessionId);
}

void AggAuth::Clear()
{
    wipeSession();
}

void AggAuth::SetInitXMLParameters(const std::string& groupSelect, const std::string& groupAccess)
{
    m_groupSelect = groupSelect;
    m_groupAccess = groupAccess;
}

void AggAuth::SetKLIdexParameters(const AnswerList& deviceAttributes, const std::map<std::string, bool>& macAddresses)
{
    XmlAggAuthWriter::sm_deviceIDAttribs = deviceAttributes;
    XmlAggAuthWriter::sm_macAddressMap = macAddresses;
}

std::string AggAuth::CreateInitXML(const std::string& version)
{
    return CreateInitXML(version == "2" ? AGGAUTH_VERSION_2 : AGGAUTH_VERSION_1);
}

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

void AggAuth::CreateAuthReplyXML(const AnswerList& answers, std::string& out,
                                 const std::list<CCertificateInfoTlv*>* certChain)
{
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
    if (m_sessionToken.length() != 0)
    {
        writer.addChildlessElement("session-token", m_sessionToken, nullptr);
        writer.addChildlessElement("session-id", m_sessionId, nullptr);
    }
    addOpaqueForGateway(writer);
    std::string document = finish(writer);
    wipeSession();
    m_availableVersion.clear();
    m_opaque = XmlHierarchicalElement(kOpaque);
    return document;
}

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

void AggAuth::addOpaqueForGateway(XmlAggAuthWriter& writer) const
{
    if (m_opaque.getAttribute("is-for") == "sg")
    {
        writer.addElement(m_opaque);
    }
}

void AggAuth::addSession(XmlAggAuthWriter& writer) const
{
    writer.addChildlessElement("session-token", m_sessionToken, nullptr);
    writer.addChildlessElement("session-id", m_sessionId, nullptr);
    writer.addElement(m_opaque);
}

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
    m_groupSelect = groupList != nullptr ? *groupList : std::string();
}

void AggAuth::addClientCertChain(XmlAggAuthWriter& writer, const std::list<CCertificateInfoTlv*>& certChain)
{
    static const char kNeedStore[] = "cert-store attribute is required for the client-cert-chain.";
    for (const CCertificateInfoTlv* entry : certChain)
    {
        if (entry == nullptr)
        {
            continue;
        }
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
