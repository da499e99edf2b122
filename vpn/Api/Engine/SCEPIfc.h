#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"
#include "Common/TLV/SCEPTlv.h"

class AgentIfc;
class CertificateEnrollment;
class CIpcMessage;
class ConnectPromptInfo;
class ISCEPIfcReports;
class IScepSubjectName;
class ProfileMgr;

// The API's side of certificate enrollment, which the agent runs with the
// certificate authority: it answers the agent's requests for the enrollment data
// (the subject name built from the profile's settings, the user name and the
// authority's challenge password, asking the user for what is missing), imports
// the enrolled certificate the agent delivers as PKCS#12 after the user agreed,
// reports the agent's progress notices, and asks the agent to start an enrollment.
//
// One request at a time: each information, import or delete request replaces the
// pending reply, and every reply carries the response information of the request
// it answers. Operating-mode bit 0x400 marks an enrollment dialogue in progress.
// No lock: the engine serialises the calls (agent messages on the IPC thread,
// prompt answers on the application's thread).
class SCEPIfc
{
public:
    static const std::string ChallengePWTag;
    static const std::string CertStorePWTag;
    // The password with which the agent protects the PKCS#12 data it delivers.
    static constexpr const char* kDefaultPkcs12Password = "kq7wZ";

    SCEPIfc(ISCEPIfcReports& reports, AgentIfc& agent);
    ~SCEPIfc();
    SCEPIfc(const SCEPIfc&) = delete;
    SCEPIfc& operator=(const SCEPIfc&) = delete;

    // Parses and dispatches a SCEP message of the agent.
    [[nodiscard]] long ProcessIpcMessage(CIpcMessage* message);
    // The user's answers to the enrollment prompt.
    [[nodiscard]] long ProcessSCEPInfoFromPrompt(ConnectPromptInfo& prompt);
    // The user's answer to the store warning: true imports the certificate.
    [[nodiscard]] long ProcessImportCert(bool import);
    // Asks the agent to start an enrollment with the SCEP host.
    [[nodiscard]] long InformAgentLegacyRequest(std::string& url);
    // Shows the last notification.
    void NotifyEnrollmentResult();
    static SCEPTlv::SCEP_NOTIFICATION_TYPE mapStatusToNotificationID(long status);

private:
    [[nodiscard]] long handleAgentDisplayStatus(SCEPTlv& message);
    [[nodiscard]] long handleAgentCertInfoRequest(SCEPTlv& message);
    [[nodiscard]] long handleAgentImportCert(SCEPTlv& message);
    [[nodiscard]] long handleDeleteCertificate(SCEPTlv& message);
    [[nodiscard]] long obtainEnrollmentData(const std::string& host, const std::string& profile);
    [[nodiscard]] long prepareCertRequest();
    void promptUserForInfo();
    void prepareCertImport();
    [[nodiscard]] long importCert();
    [[nodiscard]] long displayStatus(SCEPTlv::SCEP_NOTIFICATION_TYPE id);
    [[nodiscard]] long getMachineID();
    // A new pending reply of the given type for the request.
    [[nodiscard]] long newReply(const SCEPTlv& request, SCEPTlv::SCEP_TLV_TYPE type);
    [[nodiscard]] long sendSCEPResponseToAgent();
    [[nodiscard]] long sendCertInfoRequestResponseToAgent(long status);
    [[nodiscard]] long sendImportCertResponseToAgent(long status);
    void notice(const std::string& text);
    // The subject-name builder, made on first use.
    IScepSubjectName* subjectName();

    static constexpr std::uint16_t kUserNeeded = 0x1;
    static constexpr std::uint16_t kChallengeNeeded = 0x2;
    static constexpr std::uint16_t kStorePasswordNeeded = 4;

    std::unique_ptr<IScepSubjectName> m_pSubjectName;
    ISCEPIfcReports& m_reports;
    AgentIfc& m_agent;
    std::unique_ptr<SCEPTlv> m_pReply;
    // The profiles that own m_pEnrollment.
    std::shared_ptr<ProfileMgr> m_pProfiles;
    const CertificateEnrollment* m_pEnrollment = nullptr;
    std::uint16_t m_missingData = 0;
    bool m_bPrompted = false;
    SecureString<std::string> m_challengePassword;
    std::string m_userName;
    std::string m_machineId;
    bool m_bChallengeRequired = false;
    std::string m_gatewayHost;
    SecureString<std::string> m_storePassword;
    SCEPTlv::SCEP_NOTIFICATION_TYPE m_lastNotification = SCEPTlv::SCEP_NOTIFY_FAILED;
    SecureString<std::string> m_pkcs12Password{std::string(kDefaultPkcs12Password)};
    std::vector<unsigned char> m_pkcs12Data;
    std::string m_importStore;
    std::string m_caUrl;
    std::string m_caThumbprint;
    int m_accessControl = 0;
};
