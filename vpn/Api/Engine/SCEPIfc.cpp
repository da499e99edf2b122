/*
 * Drives certificate enrollment as a conversation spread over several calls. A message from the
 * agent is parsed and dispatched by type; an information request loads the profile's settings into
 * members, and prepareCertRequest then either answers or prompts the user. The prompt's answers
 * come back through ProcessSCEPInfoFromPrompt, which runs the interrupted step again. An import
 * works alike: the delivered data waits in a member until ProcessImportCert is called. What links
 * the calls is the pending reply in m_pReply, so prompt answers are refused until a request has
 * created one.
 */
#include "Api/Engine/SCEPIfc.h"

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Config/CertificateEnrollment.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/Engine/AgentIfc.h"
#include "Api/Engine/CUserNoticeData.h"
#include "Api/Engine/ISCEPIfcReports.h"
#include "Api/Engine/StateMessages.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/MachineIDInfo.h"
#include "Common/Http/Loader/CScepSubjectNameFactory.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/NotifyAgentTlv.h"
#include "CommonCrypt/SCEP/IScepSubjectName.h"
#include "StatusCodes.h"

const std::string SCEPIfc::ChallengePWTag = "challengepw";
const std::string SCEPIfc::CertStorePWTag = "certstorepw";

namespace
{
// The stores of an import store setting; false for a setting of no known store.
bool storeMaskOf(const std::string& importStore, unsigned& mask)
{
    // The comparison is exact and case-sensitive. An unknown setting leaves the mask untouched,
    // and importCert then stops before it builds a certificate object.
    if (importStore == "All" || importStore == "User")
    {
        mask = 0x540D;
    }
    else if (importStore == "UserFirefoxNSS")
    {
        mask = 0x8;
    }
    else if (importStore == "UserPEMFile")
    {
        mask = 0x400;
    }
    else
    {
        return false;
    }
    return true;
}

std::string translated(const char* text)
{
    return StateMessages::translate(text);
}
} // namespace

SCEPIfc::SCEPIfc(ISCEPIfcReports& reports, AgentIfc& agent) : m_reports(reports), m_agent(agent) {}

SCEPIfc::~SCEPIfc() = default;

IScepSubjectName* SCEPIfc::subjectName()
{
    // The creation status is not looked at; callers test the returned pointer instead. If it is
    // null, the next call tries to create the builder again.
    if (m_pSubjectName == nullptr)
    {
        long status = 0;
        m_pSubjectName = CScepSubjectNameFactory::Create(status);
    }
    return m_pSubjectName.get();
}

long SCEPIfc::ProcessIpcMessage(CIpcMessage* message)
{
    if (message == nullptr || message->getMessageId() != IPC_MSG_SCEP)
    {
        return SCEPIFC_ERROR_BAD_IPC_MESSAGE;
    }
    long status = 0;
    // The constructor parses the message and reports through status, which has to be checked
    // before the getters are used.
    SCEPTlv request(status, *message, IPC_MSG_SCEP);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::SCEPTlv", status, nullptr, nullptr);
        return status;
    }
    SCEPTlv::SCEP_TLV_TYPE type{};
    if (status = request.GetMessageType(type); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::GetMessageType", status, nullptr, nullptr);
        return status;
    }
    // Names the chosen handler for the shared log line after the switch. The default case has its
    // own log line and returns before that one.
    const char* handler = nullptr;
    switch (type)
    {
    case SCEPTlv::SCEP_TLV_STATUS_NOTIFICATION:
        handler = "SCEPIfc::handleDisplayStatus";
        status = handleAgentDisplayStatus(request);
        break;
    case SCEPTlv::SCEP_TLV_INFO_REQUEST:
        handler = "SCEPIfc::handleInfoRequest";
        status = handleAgentCertInfoRequest(request);
        break;
    case SCEPTlv::SCEP_TLV_CERT_IMPORT:
        handler = "SCEPIfc::handleImportCert";
        status = handleAgentImportCert(request);
        break;
    case SCEPTlv::SCEP_TLV_CERT_DELETE:
        handler = "SCEPIfc::handleDeleteCertificate";
        status = handleDeleteCertificate(request);
        break;
    default:
        VQC_LOG_DEBUG('E', "Unknown SCEPTlv message type: %d", static_cast<int>(type));
        return SCEPIFC_ERROR_BAD_IPC_MESSAGE;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', handler, status, nullptr, nullptr);
    }
    return status;
}

long SCEPIfc::handleAgentDisplayStatus(SCEPTlv& message)
{
    SCEPTlv::SCEP_NOTIFICATION_TYPE id{};
    if (long status = message.GetNotificationID(id); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::GetNotificationID", status, nullptr, nullptr);
        return status;
    }
    return displayStatus(id);
}

// Manual approval, end, failure and an unknown id clear the enrollment dialogue mode, because
// nothing more is expected from the user. Starting, forwarding and the tunnel disconnect leave the
// mode as it is.
long SCEPIfc::displayStatus(SCEPTlv::SCEP_NOTIFICATION_TYPE id)
{
    switch (id)
    {
    case SCEPTlv::SCEP_NOTIFY_STARTING:
        // The banner prompt is for a graphical client alone; the notice below goes out in the
        // other modes too.
        if (m_reports.isOperatingMode(OM_GUI_CLIENT))
        {
            ConnectPromptInfo prompt("");
            prompt.addPromptEntry(
                new PromptEntry(PromptEntry::Banner, translated("Certificate Enrollment"), Prompt_Banner,
                                translated("Please wait while the Certificate Authority is contacted..."), {}));
            m_reports.setUserPrompt(prompt);
        }
        notice("Certificate Enrollment - Initiating, Please Wait.");
        return 0;
    case SCEPTlv::SCEP_NOTIFY_FORWARDED_TO_CA:
        notice("Certificate Enrollment - Request forwarded.");
        return 0;
    case SCEPTlv::SCEP_NOTIFY_MANUAL_APPROVAL_REQUIRED:
        m_reports.unsetOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
        notice("Certificate Enrollment - Certificate Authority auto-approval required. Request failed, contact "
               "administrator.");
        return 0;
    case SCEPTlv::SCEP_NOTIFY_ENDED:
        m_reports.unsetOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
        return 0;
    case SCEPTlv::SCEP_NOTIFY_FAILED:
        m_reports.unsetOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
        notice("Certificate Enrollment failed.");
        return 0;
    case SCEPTlv::SCEP_NOTIFY_DISCONNECT_TUNNEL:
        m_reports.disconnect(VPN_DISCONNECT_REASON_NONE);
        return 0;
    default:
        m_reports.unsetOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
        VQC_LOG_DEBUG('E', "Unknown SCEPTlv notification type: %d", static_cast<int>(id));
        return SCEPIFC_ERROR_UNKNOWN_DISPLAY_STATUS;
    }
}

void SCEPIfc::NotifyEnrollmentResult()
{
    static_cast<void>(displayStatus(m_lastNotification));
}

// Zero gives SCEP_NOTIFY_ENDED, the polling error gives manual approval, and any other status
// gives SCEP_NOTIFY_FAILED. For each of the three, displayStatus closes the enrollment dialogue.
SCEPTlv::SCEP_NOTIFICATION_TYPE SCEPIfc::mapStatusToNotificationID(long status)
{
    if (status == 0)
    {
        return SCEPTlv::SCEP_NOTIFY_ENDED;
    }
    return status == CERTSCEPENROLLER_ERROR_POLLING_NOT_SUPPORTED ? SCEPTlv::SCEP_NOTIFY_MANUAL_APPROVAL_REQUIRED
                                                                  : SCEPTlv::SCEP_NOTIFY_FAILED;
}

// The two failures leave different states behind. If the reply can't be constructed, m_pReply is
// null; if only its type can't be set, m_pReply holds the new reply, so a caller can still answer
// the agent with an error.
long SCEPIfc::newReply(const SCEPTlv& request, SCEPTlv::SCEP_TLV_TYPE type)
{
    long status = 0;
    auto reply = std::make_unique<SCEPTlv>(status, IPC_MSG_SCEP, static_cast<const CIpcResponseInfo&>(request));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::SCEPTlv", status, nullptr, nullptr);
        // Drops the reply of an earlier request as well; otherwise a later answer could go out
        // with the response information of the wrong request.
        m_pReply.reset();
        return status;
    }
    m_pReply = std::move(reply);
    if (status = m_pReply->SetMessageType(type); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::SetMessageType", status, nullptr, nullptr);
    }
    return status;
}

long SCEPIfc::handleAgentCertInfoRequest(SCEPTlv& message)
{
    if (long status = newReply(message, SCEPTlv::SCEP_TLV_INFO_REQUEST); status != 0)
    {
        // A null reply means that construction failed and there is nothing to answer with, so the
        // status goes back to the caller. Otherwise the agent is told of the error.
        return m_pReply != nullptr ? sendCertInfoRequestResponseToAgent(SCEPIFC_ERROR_BAD_IPC_MESSAGE) : status;
    }
    SCEPTlv::SCEP_INFO_REQUEST_TYPE type{};
    if (long status = message.GetInfoRequestType(type); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::GetInfoRequestType", status, nullptr, nullptr);
        return sendCertInfoRequestResponseToAgent(SCEPIFC_ERROR_BAD_IPC_MESSAGE);
    }
    if (type == SCEPTlv::SCEP_INFO_CERT_EXPIRY)
    {
        std::string thumbprint;
        long status = message.GetCertThumbprint(thumbprint);
        // Set to the name of the next step before that step runs, so the single log line below
        // names the one that failed. The agent sees the same general error whichever it was.
        const char* failed = "SCEPTlv::GetCertThumbprint";
        if (status == 0)
        {
            CertObj cert(thumbprint, CertType_Thumbprint, false);
            failed = "CertObj::CertObj";
            status = cert.getStatus();
            if (status == 0)
            {
                failed = "SCEPTlv::SetCertExpiry";
                status = m_pReply->SetCertExpiry(cert.getDaysUntilExpired());
            }
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', failed, status, nullptr, nullptr);
            status = SCEPIFC_ERROR_BAD_IPC_MESSAGE;
        }
        return sendCertInfoRequestResponseToAgent(status);
    }
    if (type != SCEPTlv::SCEP_INFO_ENROLLMENT_DATA)
    {
        return sendCertInfoRequestResponseToAgent(SCEPIFC_ERROR_BAD_IPC_MESSAGE);
    }
    std::string host;
    std::string profile;
    long status = message.GetSGHost(host);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::GetSGHost", status, nullptr, nullptr);
        return sendCertInfoRequestResponseToAgent(SCEPIFC_ERROR_BAD_IPC_MESSAGE);
    }
    // A missing profile name is worth a warning but doesn't end the request: with an empty name,
    // obtainEnrollmentData looks the settings up by host.
    if (message.GetProfileName(profile) != 0)
    {
        VQC_LOG_DEBUG('W', "No profile name in the enrollment data request");
    }
    if (status = obtainEnrollmentData(host, profile); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::obtainEnrollmentData", status, nullptr, nullptr);
        return sendCertInfoRequestResponseToAgent(SCEPIFC_ERROR_BAD_IPC_MESSAGE);
    }
    // No answer is sent here, because prepareCertRequest sends it itself or prompts the user
    // first. A zero status can therefore mean that the agent's answer is still to come.
    if (status = prepareCertRequest(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::prepareCertRequest", status, nullptr, nullptr);
    }
    return status;
}

long SCEPIfc::obtainEnrollmentData(const std::string& host, const std::string& profile)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    std::shared_ptr<ProfileMgr> profiles;
    std::shared_ptr<UserPreferences> user;
    long status = preferences->getProfileMgr(profiles);
    const char* failed = "PreferenceMgr::getProfileMgr";
    if (status == 0)
    {
        failed = "PreferenceMgr::getParsedPreferenceFile";
        status = preferences->getParsedPreferenceFile(PreferenceScopeUser, user);
    }
    if (status != 0 || profiles == nullptr || user == nullptr)
    {
        // A call may report success and still leave a pointer null; that case gets an error code
        // of its own, so that zero is not returned without usable settings.
        status = status != 0 ? status : SCEPIFC_ERROR_NULL_POINTER;
        VQC_LOG_RETURN_CODE('E', failed, status, nullptr, nullptr);
        return status;
    }

    // Starts the request afresh: one prompt is allowed again, and a challenge password typed for
    // an earlier request is not carried over to what may be another authority.
    m_bPrompted = false;
    m_challengePassword = SecureString<std::string>();
    m_userName = user->getDefaultUser();
    m_gatewayHost = host;
    // With host "gw1" and no profile, the lookup uses "gw1" and false; with profile "Sales" it
    // uses "Sales" and true. The flag tells the lookup whether the name came from a profile.
    const std::string name = profile.empty() ? host : profile;
    VQC_LOG_DEBUG('I', "Loading HostInitSettings for: %s", name.c_str());
    const HostInitSettings* settings = profiles->getHostInitSettings(name, !profile.empty());
    m_pEnrollment = settings != nullptr ? settings->getCertificateEnrollment() : nullptr;
    // Held beyond this call because prepareCertRequest reads m_pEnrollment again after the user
    // has answered a prompt, when the local pointer is long gone.
    m_pProfiles = profiles;
    if (m_pEnrollment == nullptr)
    {
        VQC_LOG_DEBUG('E', "HostInitSettings::getCertificateEnrollment was NULL");
        return SCEPIFC_ERROR_PROFILE_NOT_CONFIGURED;
    }
    m_importStore = m_pEnrollment->GetCertImportStore();
    // The three authority values are taken as a set from one source. A host entry with an
    // authority URL supplies all of them; without an entry, or with an empty URL, all come from
    // the enrollment settings, so a thumbprint is never paired with the other source's URL.
    if (const HostProfile* entry = profiles->getHostProfile(host); entry != nullptr && !entry->getCAURL().empty())
    {
        m_bChallengeRequired = entry->getPromptForChallengePW();
        m_caUrl = entry->getCAURL();
        m_caThumbprint = entry->getCAThumbprint();
    }
    else
    {
        m_bChallengeRequired = m_pEnrollment->GetPromptForChallengePW();
        m_caUrl = m_pEnrollment->GetCAURL();
        m_caThumbprint = m_pEnrollment->GetCAThumbprint();
    }
    return 0;
}

// Runs once for the request and again after a prompt. Each run builds the subject name from the
// start, then sends the answer, prompts, or gives up with an error.
long SCEPIfc::prepareCertRequest()
{
    IScepSubjectName* name = subjectName();
    if (name != nullptr)
    {
        // The builder is shared between runs and requests. Without clearing it, the attributes
        // added before a prompt would be added a second time afterwards.
        name->Clear();
    }
    if (m_pEnrollment == nullptr || name == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL SCEP enrollment pointers");
    }
    else
    {
        // Worked out anew on each run, so that a bit disappears once the user's answer has filled
        // the gap.
        m_missingData = 0;
        // Copied by value, because the placeholders are replaced in the string and the profile's
        // own list must keep them for the next run.
        for (std::string component : m_pEnrollment->GetDNAttrList())
        {
            if (const auto at = component.find("%USER%"); at != std::string::npos)
            {
                if (m_userName.empty())
                {
                    m_missingData |= kUserNeeded;
                    // Skips this attribute but goes on with the list, so that one run finds
                    // everything that is missing and a single prompt can ask for it.
                    continue;
                }
                // Six is the length of "%USER%". With the user name "anna", "CN=%USER%" is found
                // at 3 and becomes "CN=anna". Only the first occurrence in an attribute is
                // replaced.
                component.replace(at, 6, m_userName);
            }
            if (const auto at = component.find("%MACHINEID%"); at != std::string::npos)
            {
                // The machine id is looked up when an attribute first needs it and then kept for
                // later requests. The user can't supply it, so a failed lookup is answered with an
                // error at once instead of a prompt.
                if (m_machineId.empty())
                {
                    if (long status = getMachineID(); status != 0)
                    {
                        return sendCertInfoRequestResponseToAgent(status);
                    }
                }
                component.replace(at, 11, m_machineId);
            }
            // An attribute the builder refuses is logged and doesn't stop the request.
            if (long status = name->AddAttribute(component); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::AddDistNameAttribute", status, nullptr, nullptr);
            }
        }
    }
    // An empty password counts as missing. If the user name is missing too, m_missingData is 0x1 |
    // 0x2 = 3, and one prompt asks for both.
    if (m_bChallengeRequired && m_challengePassword.length() == 0)
    {
        m_missingData |= kChallengeNeeded;
    }
    if (m_missingData == 0)
    {
        return sendCertInfoRequestResponseToAgent(0);
    }
    // The user is asked once per request. Zero is returned while the answer is pending; if
    // something is still missing when the answers have been taken in, the agent gets the
    // insufficient-data error below.
    if (!m_bPrompted)
    {
        m_bPrompted = true;
        promptUserForInfo();
        return 0;
    }
    VQC_LOG_DEBUG('E', "Failed to obtain required SCEP enrollment data.");
    long status = sendCertInfoRequestResponseToAgent(SCEPIFC_ERROR_INSUFFICIENT_ENROLLMENT_DATA);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::sendCertInfoRequestResponseToAgent", status, nullptr, nullptr);
        // When the error reply could not be sent, one more attempt is made, now carrying the
        // status of the failed send.
        status = sendCertInfoRequestResponseToAgent(status);
    }
    return status;
}

long SCEPIfc::getMachineID()
{
    if (!MachineIDInfo::GetMachineID(m_machineId))
    {
        VQC_LOG_DEBUG('E', "MachineIDInfo::GetMachineID failed");
        // prepareCertRequest takes an empty id as "not looked up yet", so clearing it here makes
        // the next request try again.
        m_machineId.clear();
        return SCEPIFC_ERROR_ZENPROBE_MACHINE_ID_FAILED;
    }
    return 0;
}

void SCEPIfc::promptUserForInfo()
{
    m_reports.setOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
    ConnectPromptInfo prompt("");
    // ProcessSCEPInfoFromPrompt accepts answers with this prompt type alone, so the two places
    // must change together.
    prompt.setConnectPromptType(ConnectPromptType_Eap);
    prompt.setSubmitButtonName(translated("Enroll"));
    std::string message;
    // Compared as a whole value, not as a bit: the store password is asked for on its own, after
    // ProcessImportCert has set m_missingData to just this flag. The other two flags can occur
    // together and are tested bit by bit.
    if (m_missingData == kStorePasswordNeeded)
    {
        prompt.addPromptEntry(new PromptEntry(CertStorePWTag, translated("Store Password:"), Prompt_Password, "", {}));
        message = translated("Please enter your Certificate store password.");
    }
    else
    {
        if ((m_missingData & kUserNeeded) != 0)
        {
            prompt.addPromptEntry(
                new PromptEntry(PromptEntry::Username, translated("Username:"), Prompt_Input, "", {}));
        }
        if ((m_missingData & kChallengeNeeded) != 0)
        {
            prompt.addPromptEntry(new PromptEntry(ChallengePWTag, translated("CA Password:"), Prompt_Password, "", {}));
        }
        message = translated("Please enter the required data for enrollment.  If CA Password prompt is present enter "
                             "the Challenge Password required by the CA.");
    }
    // A graphical client gets the text as a banner entry in addition to the prompt's message.
    if (m_reports.isOperatingMode(OM_GUI_CLIENT))
    {
        prompt.addPromptEntry(
            new PromptEntry(PromptEntry::Banner, translated("Certificate Enrollment"), Prompt_Banner, message, {}));
    }
    prompt.setMessage(message);
    m_reports.setUserPrompt(prompt);
}

long SCEPIfc::ProcessSCEPInfoFromPrompt(ConnectPromptInfo& prompt)
{
    // Without a pending reply there is no request of the agent that these answers could belong to.
    if (m_pReply == nullptr)
    {
        return SCEPIFC_ERROR_NULL_POINTER;
    }
    if (prompt.getConnectPromptType() != ConnectPromptType_Eap)
    {
        VQC_LOG_DEBUG('E', "Unexpected prompt type");
        return SCEPIFC_ERROR_USER_PROMPT_FAILED;
    }
    // Decides how the conversation goes on: a store password resumes the import, anything else
    // resumes the enrollment request.
    bool storePasswordAnswered = false;
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        const std::string& name = entry->getPromptName();
        if (name == ChallengePWTag)
        {
            // Kept in the member as well as in the reply, because prepareCertRequest checks the
            // member. An empty answer still counts as missing there.
            m_challengePassword = SecureString<std::string>(entry->getTrueValue());
            if (long status = m_pReply->SetCAPass(m_challengePassword); status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "SCEPTlv::SetCAPass", status, nullptr, nullptr);
                return status;
            }
        }
        else if (name == PromptEntry::Username)
        {
            m_userName = entry->getTrueValue();
        }
        else if (name == CertStorePWTag)
        {
            m_storePassword = SecureString<std::string>(entry->getTrueValue());
            storePasswordAnswered = true;
        }
    }
    // Passes true because the user has already agreed to the import; this is another attempt with
    // the newly typed store password.
    const long status = storePasswordAnswered ? ProcessImportCert(true) : prepareCertRequest();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', storePasswordAnswered ? "SCEPIfc::ProcessImportCert" : "SCEPIfc::prepareCertRequest",
                            status, nullptr, nullptr);
    }
    return status;
}

long SCEPIfc::handleAgentImportCert(SCEPTlv& message)
{
    std::vector<unsigned char> data;
    if (long status = message.GetP12Data(data); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::GetP12Data", status, nullptr, nullptr);
        return status;
    }
    // Kept in a member because the import happens in a later call, and may happen more than once
    // if the store password is wrong.
    m_pkcs12Data = std::move(data);
    long status = 0;
    auto reply = std::make_unique<SCEPTlv>(status, IPC_MSG_SCEP, static_cast<const CIpcResponseInfo&>(message));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::SCEPTlv", status, nullptr, nullptr);
        return status;
    }
    m_pReply = std::move(reply);
    if (status = message.GetCertAccessControl(m_accessControl); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::GetCertAccessControl", status, nullptr, nullptr);
        return status;
    }
    if (status = m_pReply->SetMessageType(SCEPTlv::SCEP_TLV_CERT_IMPORT); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::SetMessageType", status, nullptr, nullptr);
        // From here a reply exists, so the agent is told of the failure instead of waiting for the
        // user's decision.
        return sendImportCertResponseToAgent(SCEPIFC_ERROR_BAD_IPC_MESSAGE);
    }
    // Nothing is imported yet. The user is warned first, and zero says only that the message was
    // taken in; the decision arrives through ProcessImportCert.
    prepareCertImport();
    return 0;
}

void SCEPIfc::prepareCertImport()
{
    m_reports.setOperatingMode(OM_CERT_ENROLLMENT_DIALOGUE);
    m_reports.linuxCertImportWarnUser();
}

// Answers the agent on every path but one: a wrong store password leaves the reply pending and
// prompts the user.
long SCEPIfc::ProcessImportCert(bool import)
{
    if (!import)
    {
        VQC_LOG_DEBUG('W', "Certificate import was declined");
        return sendImportCertResponseToAgent(SCEPIFC_ERROR_IMPORT_DECLINED);
    }
    notice("Certificate Enrollment - Storing Certificate.");
    const long status = importCert();
    if (status == 0)
    {
        notice("Certificate Enrollment - Certificate successfully imported.");
        VQC_LOG_DEBUG('I', "Certificate import succeeded");
        return sendImportCertResponseToAgent(0);
    }
    if (status == CERTSTORE_ERROR_BAD_PASSWORD)
    {
        // Replaces the whole value, so that flags left from an information request don't turn this
        // into the enrollment prompt. The typed password comes back through
        // ProcessSCEPInfoFromPrompt, which calls this method again; another wrong one leads here
        // once more.
        m_missingData = kStorePasswordNeeded;
        promptUserForInfo();
        return 0;
    }
    if (status == CERTSTORE_ERROR_VERIFY_TOUCHID_NO_PIN_SET)
    {
        // Built here and not through notice(), which marks its messages as information; this one
        // has to appear as an error. The tunnel is then asked to disconnect before the agent gets
        // its answer.
        CUserNoticeData data(std::string("Certificate Enrollment - Certificate import has failed. Please make sure "
                                         "device passcode is enabled and try again."),
                             MsgType_Error, false, false, false, false);
        m_reports.notice(data);
        m_reports.disconnect(VPN_DISCONNECT_REASON_NONE);
        return sendImportCertResponseToAgent(status);
    }
    notice("Certificate Enrollment - Certificate import has failed.");
    VQC_LOG_RETURN_CODE('E', "SCEPIfc::importCert", status, nullptr, nullptr);
    return sendImportCertResponseToAgent(status);
}

long SCEPIfc::importCert()
{
    unsigned mask = 0;
    if (!storeMaskOf(m_importStore, mask))
    {
        VQC_LOG_DEBUG('E', "Unknown certificate import store '%s'", m_importStore.c_str());
        return SCEPIFC_ERROR_IMPORT_FAILED;
    }
    // Constructing the object from the PKCS#12 data is the import itself, into the stores of the
    // mask; getStatus then tells how it went.
    auto cert = std::make_unique<CertObj>(m_pkcs12Data.data(), static_cast<unsigned int>(m_pkcs12Data.size()),
                                          static_cast<std::string&>(m_pkcs12Password),
                                          static_cast<std::string&>(m_storePassword), mask);
    if (const long status = cert->getStatus(); status != 0)
    {
        // A wrong password is an expected outcome that ProcessImportCert turns into a prompt, so
        // it is not logged as an error.
        if (status != CERTSTORE_ERROR_BAD_PASSWORD)
        {
            VQC_LOG_RETURN_CODE('E', "CertObj::CertObj", status, nullptr, nullptr);
        }
        return status;
    }
    // Gives up ownership: after release() this method no longer deletes the certificate, and the
    // receiver holds the raw pointer.
    m_reports.setEnrollClientCert(cert.release());
    return 0;
}

long SCEPIfc::handleDeleteCertificate(SCEPTlv& message)
{
    if (long status = newReply(message, SCEPTlv::SCEP_TLV_INFO_REQUEST); status != 0)
    {
        return status;
    }
    std::string thumbprint;
    if (long status = message.GetCertThumbprint(thumbprint); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::GetCertThumbprint", status, nullptr, nullptr);
        return status;
    }
    ApiCert stores;
    const long status = stores.DeleteCertificate(thumbprint);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "Apicert::DeleteCertificate", status, nullptr, nullptr);
    }
    return status;
}

// Each step runs only if the ones before it succeeded, and failed names the latest one tried for
// the log line at the end.
long SCEPIfc::InformAgentLegacyRequest(std::string& url)
{
    long status = 0;
    NotifyAgentTlv request(status, IPC_MSG_NAAT_SCEP_INITIATE);
    const char* failed = "NotifyAgentTlv::NotifyAgentTlv";
    if (status == 0)
    {
        failed = "NotifyAgentTlv::SetSCEPHostUrl";
        status = request.SetSCEPHostUrl(url);
    }
    CIpcMessage* message = nullptr;
    if (status == 0)
    {
        failed = "NotifyAgentTlv::getIpcMessage";
        status = request.getIpcMessage(message);
    }
    if (status == 0)
    {
        failed = "AgentIfc::SendIpcMessageToAgent";
        status = m_agent.SendIpcMessageToAgent(*message);
    }
    // Reached after a failed send too, so the message is destroyed either way. It is still null
    // when an earlier step failed before asking for it.
    if (message != nullptr)
    {
        message->destroyIpcMessage();
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', failed, status, nullptr, nullptr);
    }
    return status;
}

// The given status is what the agent is told, while result tracks whether the reply could be
// built. An error status goes out alone; the subject name and the password are added for zero.
long SCEPIfc::sendCertInfoRequestResponseToAgent(long status)
{
    if (m_pReply == nullptr)
    {
        return SCEPIFC_ERROR_NULL_POINTER;
    }
    long result = m_pReply->SetMessageStatus(status);
    if (result == 0 && status == 0)
    {
        std::vector<unsigned char> der;
        IScepSubjectName* name = subjectName();
        result = name != nullptr ? name->GetDER(der) : SCEPIFC_ERROR_NULL_POINTER;
        if (result == 0)
        {
            result = m_pReply->SetDistName(der);
        }
        // The field is left out when there is no challenge password, as when the authority's
        // settings don't ask for one.
        if (result == 0 && m_challengePassword.length() != 0)
        {
            result = m_pReply->SetCAPass(m_challengePassword);
        }
    }
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPIfc::sendCertInfoRequestResponseToAgent", result, nullptr, nullptr);
        return result;
    }
    return sendSCEPResponseToAgent();
}

// An import answer carries the outcome and no enrollment data, so the status is all that is set.
// Zero here means that the answer was sent, not that the import succeeded.
long SCEPIfc::sendImportCertResponseToAgent(long status)
{
    if (m_pReply == nullptr)
    {
        return SCEPIFC_ERROR_NULL_POINTER;
    }
    if (long result = m_pReply->SetMessageStatus(status); result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SCEPTlv::SetMessageStatus", result, nullptr, nullptr);
        return result;
    }
    return sendSCEPResponseToAgent();
}

// Needs a non-null m_pReply; both callers check it first. Sending doesn't clear the reply, which
// is why prepareCertRequest can send a second time.
long SCEPIfc::sendSCEPResponseToAgent()
{
    CIpcMessage* message = nullptr;
    // The returned status is dropped because the pointer, null beforehand, serves as the test for
    // success.
    static_cast<void>(m_pReply->getIpcMessage(message));
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "SCEPTlv::getIpcMessage return pIpcMessage equal to NULL");
        return SCEPIFC_ERROR_NULL_POINTER;
    }
    const long status = m_agent.SendIpcMessageToAgent(*message);
    // Destroyed before the send status is looked at, so that a failed send releases the message
    // too.
    message->destroyIpcMessage();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::SendIpcMessageToAgent", status, nullptr, nullptr);
    }
    return status;
}

void SCEPIfc::notice(const std::string& text)
{
    CUserNoticeData data(text, MsgType_Info, false, false, false, false);
    m_reports.notice(data);
}
