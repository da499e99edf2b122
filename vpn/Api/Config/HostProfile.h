#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "AgentEnums.h"
#include "Api/Config/HostEnums.h"
#include "Api/Config/IHostData.h"

// One secure-gateway entry of a client profile: the values of IHostData plus the
// group, the backup and load-balancing servers, certificate pins, SCEP settings
// and on-demand domain lists. A value object without a lock; the profile reader
// fills it element by element through setActiveElement / setActiveElementValue /
// setAttribute. Only the exact text "true" reads as true.
class HostProfile : public IHostData
{
public:
    explicit HostProfile(bool hostInProfile);
    HostProfile(const HostProfile& other);
    // Takes the IHostData values of source through its getters; everything else empty.
    explicit HostProfile(const IHostData& source);
    HostProfile& operator=(const HostProfile& other);
    ~HostProfile() override = default;

    void setHostName(const std::string& name) override { m_hostName = name; }
    std::string getHostName() const override { return m_hostName; }
    void setHostAddress(const std::string& address) override { m_hostAddress = address; }
    std::string getHostAddress() const override { return m_hostAddress.empty() ? m_hostName : m_hostAddress; }
    // The texts of getHostName and getHostAddress, without a copy.
    const std::string& hostNameText() const { return m_hostName; }
    const std::string& hostAddressText() const { return m_hostAddress.empty() ? m_hostName : m_hostAddress; }
    // "Manual", "Auto" or "None"; anything else is logged and stored as "Auto".
    void setCertificatePolicy(const std::string& policy) override;
    std::string getCertificatePolicy() const override { return m_certificatePolicy; }
    // Stored unchecked.
    void setPrimaryProtocol(const std::string& protocol) override { m_primaryProtocol = protocol; }
    std::string getPrimaryProtocol() const override { return m_primaryProtocol; }
    void setStandardAuthOnly(bool standardAuthOnly) override { m_standardAuthOnly = standardAuthOnly; }
    bool getStandardAuthOnly() const override { return m_standardAuthOnly; }
    void setAuthMethodDuringIKENegotiation(const std::string& method) override
    {
        setDetail(&Details::authMethod, method);
    }
    std::string getAuthMethodDuringIKENegotiation() const override { return details().authMethod; }
    void setIKEIdentity(const std::string& identity) override { setDetail(&Details::ikeIdentity, identity); }
    std::string getIKEIdentity() const override { return details().ikeIdentity; }
    void setCertAuthHash(const std::string& hash) override { setDetail(&Details::certAuthHash, hash); }
    std::string getCertAuthHash() const override { return details().certAuthHash; }
    bool getHostInProfile() const override { return m_hostInProfile; }
    void setHostInProfile(bool inProfile) override { m_hostInProfile = inProfile; }

    // 0 "Auto", 1 "None", 2 "Manual"; another value is logged and stored as "Auto".
    void setCertificatePolicy(CertAuthMode mode);
    // 1 "SSL", 2 "IPsec"; another value is logged and stored as "SSL".
    void setPrimaryProtocol(ConnectProtocolType protocol);
    // 3 to 7 store the method and set standard-auth-only; 8 clears both; others are logged.
    void setAuthMethodDuringIKENegotiation(USER_AUTH_METHOD method);

    std::string getUserGroup() const { return m_userGroup; }
    std::string getAutomaticSCEPHost() const { return details().automaticSCEPHost; }
    std::string getCAURL() const { return details().caURL; }
    std::string getCAThumbprint() const { return details().caThumbprint; }
    bool getPromptForChallengePW() const { return m_promptForChallengePW; }
    bool isConnectOnDemandEnabled() const { return m_connectOnDemand; }
    bool isActiveOnImportEnabled() const { return m_activateOnImport; }
    bool isHostInProfile() const { return m_hostInProfile; }
    const std::list<std::string>& getAlwaysConnectDomainList() const { return details().alwaysConnectDomains; }
    const std::list<std::string>& getNeverConnectDomainList() const { return details().neverConnectDomains; }
    const std::list<std::string>& getConnectIfNeededDomainList() const { return details().connectIfNeededDomains; }
    // Read in place, in document order, duplicates included.
    const std::list<std::string>& getBackupServerList() const { return m_backupServers; }
    const std::list<std::string>& getLoadBalancingServerList() const { return details().loadBalancingServers; }
    const std::list<std::string>& getCertificatePinList() const { return details().certificatePins; }

    // Nine "Key=value" lines for the log.
    std::string GetDescription() const;

    // The elements whose text or attributes an entry takes; Element::None for any other name.
    enum class Element : unsigned char
    {
        None,
        HostName,
        HostAddress,
        UserGroup,
        BackupServerList,
        LoadBalancingServerList,
        CertificatePinList,
        CertificatePolicy,
        ConnectOnDemand,
        ActivateOnImport,
        AlwaysConnectDomainList,
        NeverConnectDomainList,
        ConnectIfNeededDomainList,
        AutomaticSCEPHost,
        CAURL,
        PrimaryProtocol,
        StandardAuthenticationOnly,
        AuthMethodDuringIKENegotiation,
        IKEIdentity,
    };
    // The element of that name, compared exactly (case included).
    static Element elementOf(std::string_view name);

    // Reader callbacks: the element whose text comes next, its text, and an attribute.
    // A name the entry does not know makes the next texts drop until another is set.
    void setActiveElement(const std::string& name) { m_activeElement = elementOf(name); }
    void setActiveElement(Element element) { m_activeElement = element; }
    void setActiveElementValue(const std::string& value);
    void setAttribute(const std::string& name, const std::string& value);

    static const std::string ProtocolIPsec;
    static const std::string ProtocolSSL;
    static const std::string AuthMethodEAP_MD5;
    static const std::string AuthMethodEAP_MSCHAPv2;
    static const std::string AuthMethodEAP_GTC;
    static const std::string AuthMethodIKE_RSA;
    static const std::string AuthMethodIKE_ECDSA;
    static const std::string CertPolicyManual;
    static const std::string CertPolicyAuto;
    static const std::string CertPolicyNone;

private:
    // Reads and writes the fields for the compact form the profile manager keeps.
    friend class PackedHostProfile;

    // The values most entries leave empty, kept apart so that an entry without them
    // stays small: made by the first setter that stores a value.
    struct Details
    {
        std::string automaticSCEPHost;
        std::string caURL;
        std::string caThumbprint;
        std::string authMethod;
        std::string ikeIdentity;
        std::string certAuthHash;
        std::list<std::string> alwaysConnectDomains;
        std::list<std::string> neverConnectDomains;
        std::list<std::string> connectIfNeededDomains;
        std::list<std::string> loadBalancingServers;
        std::list<std::string> certificatePins;
    };

    // The entry's details, or empty ones when it has none.
    const Details& details() const;
    Details& writableDetails();
    // Stores a text of the details; an empty text needs none made.
    void setDetail(std::string Details::*field, const std::string& value);

    std::string m_hostName;
    std::string m_hostAddress;
    std::string m_userGroup;
    std::string m_certificatePolicy;
    std::string m_primaryProtocol;
    std::list<std::string> m_backupServers;
    std::unique_ptr<Details> m_pDetails;
    Element m_activeElement = Element::None;
    bool m_promptForChallengePW = false;
    bool m_connectOnDemand = false;
    bool m_activateOnImport = false;
    bool m_standardAuthOnly = false;
    bool m_hostInProfile = false;
};
