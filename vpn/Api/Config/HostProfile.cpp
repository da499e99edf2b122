/*
 * Turns the texts and attributes of one gateway entry into its fields. The reader names an
 * element, elementOf maps the name to an Element value, and setActiveElementValue stores the next
 * text under it and then forgets the element. Attributes must therefore arrive between those two
 * calls. Values that are often empty live in a separately allocated block: details() reads it
 * without creating it, while setDetail and writableDetails() create it on demand. Copying an entry
 * duplicates the block, so two entries do not share one.
 */
#include "Api/Config/HostProfile.h"

#include <string_view>
#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"

using namespace std::string_view_literals;

namespace
{

// "True" and "1" give false, and no log line tells of it.
bool isTrue(const std::string& value)
{
    return value == "true";
}

} // namespace

// These texts are both what the setters compare with and what the fields hold. They are
// initialised at run time, so a HostProfile built while another source file's globals are being
// initialised may copy them too early.
const std::string HostProfile::ProtocolIPsec = "IPsec";
const std::string HostProfile::ProtocolSSL = "SSL";
const std::string HostProfile::AuthMethodEAP_MD5 = "EAP-MD5";
const std::string HostProfile::AuthMethodEAP_MSCHAPv2 = "EAP-MSCHAPv2";
const std::string HostProfile::AuthMethodEAP_GTC = "EAP-GTC";
const std::string HostProfile::AuthMethodIKE_RSA = "IKE-RSA";
const std::string HostProfile::AuthMethodIKE_ECDSA = "IKE-ECDSA";
const std::string HostProfile::CertPolicyManual = "Manual";
const std::string HostProfile::CertPolicyAuto = "Auto";
const std::string HostProfile::CertPolicyNone = "None";

HostProfile::HostProfile(bool hostInProfile)
    : m_certificatePolicy(CertPolicyAuto), m_primaryProtocol(ProtocolSSL), m_hostInProfile(hostInProfile)
{
}

// Written by hand because the unique_ptr member rules out a generated copy. The fields start at
// their defaults and the assignment fills them, so a new field has to be added to operator= alone.
HostProfile::HostProfile(const HostProfile& other) : IHostData()
{
    *this = other;
}

// Policy and protocol are taken over unchecked. If source is a HostProfile without an address, its
// getter returns the host name, so name "gw" with an empty address gives the new entry the address
// "gw", which a later setHostName does not change.
HostProfile::HostProfile(const IHostData& source)
    : m_hostName(source.getHostName()), m_hostAddress(source.getHostAddress()),
      m_certificatePolicy(source.getCertificatePolicy()), m_primaryProtocol(source.getPrimaryProtocol()),
      m_standardAuthOnly(source.getStandardAuthOnly()), m_hostInProfile(source.getHostInProfile())
{
    // These three go through setters because they belong to the details block; if all are empty,
    // none is allocated.
    setAuthMethodDuringIKENegotiation(source.getAuthMethodDuringIKENegotiation());
    setIKEIdentity(source.getIKEIdentity());
    setCertAuthHash(source.getCertAuthHash());
}

const HostProfile::Details& HostProfile::details() const
{
    // One shared, constant empty block serves all entries without details. A list reference taken
    // from such an entry, say by getCertificatePinList, points here and stays empty even after the
    // entry gets its first pin.
    static const Details kNone;
    return m_pDetails != nullptr ? *m_pDetails : kNone;
}

HostProfile::Details& HostProfile::writableDetails()
{
    if (m_pDetails == nullptr)
    {
        m_pDetails = std::make_unique<Details>();
    }
    return *m_pDetails;
}

// An empty text must still be stored once a block exists, or an old value could not be cleared:
// "id1" followed by "" leaves "". Without a block the field already reads as empty, so nothing is
// allocated.
void HostProfile::setDetail(std::string Details::*field, const std::string& value)
{
    if (m_pDetails != nullptr || !value.empty())
    {
        writableDetails().*field = value;
    }
}

HostProfile& HostProfile::operator=(const HostProfile& other)
{
    if (&other == this)
    {
        return *this;
    }
    m_hostName = other.m_hostName;
    m_hostAddress = other.m_hostAddress;
    m_userGroup = other.m_userGroup;
    m_certificatePolicy = other.m_certificatePolicy;
    m_primaryProtocol = other.m_primaryProtocol;
    m_backupServers = other.m_backupServers;
    // A deep copy: later changes to one entry do not show in the other. If other has no block, the
    // one held here is freed, so old details do not survive the assignment.
    m_pDetails = other.m_pDetails != nullptr ? std::make_unique<Details>(*other.m_pDetails) : nullptr;
    // The reader's place is copied too, so a copy made between an element and its text takes that
    // text the same way.
    m_activeElement = other.m_activeElement;
    m_promptForChallengePW = other.m_promptForChallengePW;
    m_connectOnDemand = other.m_connectOnDemand;
    m_activateOnImport = other.m_activateOnImport;
    m_standardAuthOnly = other.m_standardAuthOnly;
    m_hostInProfile = other.m_hostInProfile;
    return *this;
}

void HostProfile::setCertificatePolicy(const std::string& policy)
{
    if (policy == CertPolicyManual || policy == CertPolicyAuto || policy == CertPolicyNone)
    {
        m_certificatePolicy = policy;
        return;
    }
    // The comparison is exact, so "auto" lands here as well. An earlier valid policy is
    // overwritten, not kept.
    VQC_LOG_DEBUG('E', "Invalid certificate policy \"%s\" specified in profile. Defaulting to Automatic.",
                  policy.c_str());
    m_certificatePolicy = CertPolicyAuto;
}

void HostProfile::setCertificatePolicy(CertAuthMode mode)
{
    switch (mode)
    {
    case CERT_AUTH_MODE_AUTOMATIC:
        m_certificatePolicy = CertPolicyAuto;
        break;
    case CERT_AUTH_MODE_NONE:
        m_certificatePolicy = CertPolicyNone;
        break;
    case CERT_AUTH_MODE_MANUAL:
        m_certificatePolicy = CertPolicyManual;
        break;
    default:
        VQC_LOG_DEBUG('E', "Invalid cert auth mode: %i. Defaulting to Automatic.", static_cast<int>(mode));
        m_certificatePolicy = CertPolicyAuto;
        break;
    }
}

void HostProfile::setPrimaryProtocol(ConnectProtocolType protocol)
{
    if (protocol == PROTOCOL_TYPE_SSL)
    {
        m_primaryProtocol = ProtocolSSL;
    }
    else if (protocol == PROTOCOL_TYPE_IPSEC)
    {
        m_primaryProtocol = ProtocolIPsec;
    }
    else
    {
        VQC_LOG_DEBUG('E', "Invalid ConnectProtocolType: %i. Defaulting to SSL.", static_cast<int>(protocol));
        m_primaryProtocol = ProtocolSSL;
    }
}

// Unlike the text overload, which stores just the method, this one keeps the standard-auth-only
// flag in step with it.
void HostProfile::setAuthMethodDuringIKENegotiation(USER_AUTH_METHOD method)
{
    const std::string* text = nullptr;
    switch (method)
    {
    case USER_AUTH_METHOD_IKE_RSA:
        text = &AuthMethodIKE_RSA;
        break;
    case USER_AUTH_METHOD_IKE_ECDSA:
        text = &AuthMethodIKE_ECDSA;
        break;
    case USER_AUTH_METHOD_EAP_MD5:
        text = &AuthMethodEAP_MD5;
        break;
    case USER_AUTH_METHOD_EAP_MSCHAPV2:
        text = &AuthMethodEAP_MSCHAPv2;
        break;
    case USER_AUTH_METHOD_EAP_GTC:
        text = &AuthMethodEAP_GTC;
        break;
    case USER_AUTH_METHOD_EAP_AGGREGATE:
        // The aggregate method is expressed by no method text and a cleared flag. Going through
        // setDetail avoids allocating a block just to hold an empty text.
        setDetail(&Details::authMethod, std::string());
        m_standardAuthOnly = false;
        return;
    // An unexpected value returns before the stores below, so method and flag both keep what they
    // had.
    default:
        VQC_LOG_DEBUG('E', "Unexpected auth method: %i.", static_cast<int>(method));
        return;
    }
    writableDetails().authMethod = *text;
    m_standardAuthOnly = true;
}

// Shows the stored address, not the fallback of getHostAddress: an entry with only a name prints
// an empty "Host=" line. Reading through details() means that logging does not allocate a block.
std::string HostProfile::GetDescription() const
{
    const Details& more = details();
    return "Name=" + m_hostName + "\nHost=" + m_hostAddress + "\nCertPolicy=" + m_certificatePolicy +
           "\nCertHash=" + more.certAuthHash + "\nStandardAuthOnly=" + (m_standardAuthOnly ? "1" : "0") +
           "\nIKEAuthMode=" + more.authMethod + "\nIKEIdentity=" + more.ikeIdentity +
           "\nProtocolType=" + m_primaryProtocol + "\nHostinProfile=" + (m_hostInProfile ? "1" : "0") + "\n";
}

HostProfile::Element HostProfile::elementOf(std::string_view name)
{
    // A new element needs a row here and a case in setActiveElementValue; without the row its name
    // maps to Element::None and its text is dropped.
    static constexpr std::pair<std::string_view, Element> kElements[] = {
        {"HostName"sv, Element::HostName},
        {"HostAddress"sv, Element::HostAddress},
        {"UserGroup"sv, Element::UserGroup},
        {"BackupServerList"sv, Element::BackupServerList},
        {"LoadBalancingServerList"sv, Element::LoadBalancingServerList},
        {"CertificatePinList"sv, Element::CertificatePinList},
        {"CertificatePolicy"sv, Element::CertificatePolicy},
        {"ConnectOnDemand"sv, Element::ConnectOnDemand},
        {"ActivateOnImport"sv, Element::ActivateOnImport},
        {"AlwaysConnectDomainList"sv, Element::AlwaysConnectDomainList},
        {"NeverConnectDomainList"sv, Element::NeverConnectDomainList},
        {"ConnectIfNeededDomainList"sv, Element::ConnectIfNeededDomainList},
        {"AutomaticSCEPHost"sv, Element::AutomaticSCEPHost},
        {"CAURL"sv, Element::CAURL},
        {"PrimaryProtocol"sv, Element::PrimaryProtocol},
        {"StandardAuthenticationOnly"sv, Element::StandardAuthenticationOnly},
        {"AuthMethodDuringIKENegotiation"sv, Element::AuthMethodDuringIKENegotiation},
        {"IKEIdentity"sv, Element::IKEIdentity},
    };
    for (const auto& [text, element] : kElements)
    {
        if (text == name)
        {
            return element;
        }
    }
    return Element::None;
}

// Each text uses up its element. After setting BackupServerList, the texts "a" and "b" store only
// "a"; the element must be set again before "b".
void HostProfile::setActiveElementValue(const std::string& value)
{
    switch (m_activeElement)
    {
    case Element::None:
        return;
    case Element::HostName:
        m_hostName = value;
        break;
    case Element::HostAddress:
        m_hostAddress = value;
        break;
    case Element::UserGroup:
        m_userGroup = value;
        break;
    case Element::BackupServerList:
        m_backupServers.push_back(value);
        break;
    case Element::LoadBalancingServerList:
        // The lists in the details block are appended to directly, so even an empty text becomes
        // an item and creates the block.
        writableDetails().loadBalancingServers.push_back(value);
        break;
    case Element::CertificatePinList:
        writableDetails().certificatePins.push_back(value);
        break;
    case Element::CertificatePolicy:
        setCertificatePolicy(value);
        break;
    case Element::ConnectOnDemand:
        m_connectOnDemand = isTrue(value);
        break;
    case Element::ActivateOnImport:
        m_activateOnImport = isTrue(value);
        break;
    case Element::AlwaysConnectDomainList:
        writableDetails().alwaysConnectDomains.push_back(value);
        break;
    case Element::NeverConnectDomainList:
        writableDetails().neverConnectDomains.push_back(value);
        break;
    case Element::ConnectIfNeededDomainList:
        writableDetails().connectIfNeededDomains.push_back(value);
        break;
    case Element::AutomaticSCEPHost:
        setDetail(&Details::automaticSCEPHost, value);
        break;
    case Element::CAURL:
        setDetail(&Details::caURL, value);
        break;
    case Element::PrimaryProtocol:
        // The check is made here because setPrimaryProtocol with a text stores anything it is
        // given.
        if (value == ProtocolIPsec || value == ProtocolSSL)
        {
            m_primaryProtocol = value;
        }
        else
        {
            VQC_LOG_DEBUG('E', "Invalid PrimaryProtocol \"%s\" specified in profile. Defaulting to SSL.",
                          value.c_str());
            m_primaryProtocol = ProtocolSSL;
        }
        break;
    case Element::StandardAuthenticationOnly:
        m_standardAuthOnly = isTrue(value);
        break;
    case Element::AuthMethodDuringIKENegotiation:
        // Any text is kept, known method or not, and the flag is left to the
        // StandardAuthenticationOnly element.
        setDetail(&Details::authMethod, value);
        break;
    case Element::IKEIdentity:
        setDetail(&Details::ikeIdentity, value);
        break;
    }
    // Also keeps attributes that come after the text from being credited to this element.
    m_activeElement = Element::None;
}

void HostProfile::setAttribute(const std::string& name, const std::string& value)
{
    // Both attributes belong to CAURL and count only while it is active, so they have to be
    // delivered before its text, which resets the element. Other attribute names are ignored.
    if (m_activeElement != Element::CAURL)
    {
        return;
    }
    if (name == "PromptForChallengePW")
    {
        m_promptForChallengePW = isTrue(value);
    }
    else if (name == "Thumbprint")
    {
        setDetail(&Details::caThumbprint, value);
    }
}
