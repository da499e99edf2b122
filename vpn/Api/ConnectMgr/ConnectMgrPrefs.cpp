#include <memory>

#include "Api/Certificates/CertEnrollmentDecisions.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Gateway/CCustomAttributes.h"
#include "Api/Scripting/ScriptingMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

// What the attempt takes from the user's preferences and profiles and hands to
// the scripts: the proxy answer, the local profile the gateway may ask to keep,
// the scripting manager's news of a tunnel that came up, and the certificate-store
// warning of an enrollment.

namespace
{
// The automatic-enrollment question reads only the engine's modes, the connect
// host and the user's files; it asks nothing of the user and sends nothing to the
// agent, so those parts of the host refuse.
class EnrollmentQuestionHost final : public ICertDecisionHost
{
public:
    EnrollmentQuestionHost(ConnectMgr& manager, IConnectMgrHost& engine) : m_manager(manager), m_engine(engine) {}

    bool isOperatingMode(OperatingMode mode) override { return m_engine.isOperatingMode(mode); }
    void notice(const std::string& text, MessageType type) override { m_engine.notice(text, type); }
    long askCertWarning(const std::string&, const std::list<std::string>&, bool, bool& accepted,
                        bool& importChosen) override
    {
        accepted = false;
        importChosen = false;
        return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
    }
    long askCertBlocked(const std::string&, bool& stopBlocking) override
    {
        stopBlocking = false;
        return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
    }
    void setUserPrompt(ConnectPromptInfo& prompt) override { m_engine.setUserPrompt(prompt); }
    void setLastVpnError(unsigned) override {}
    std::string getDefaultHostName() override { return ""; }
    std::string getConnectHost() override { return m_manager.getConnectHost(); }
    bool startConnectRequest(const std::string&) override { return false; }
    long sendCertSigningResponseToAgent(const std::vector<unsigned char>&, CCertificateInfoTlv&) override
    {
        return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
    }
    long sendCertSigningFailureResponseToAgent(long) override { return CONNECTMGR_ERROR_NOT_IMPLEMENTED; }
    std::shared_ptr<UserPreferences> getUserPreferences() override { return m_manager.getUserPreferences(); }
    std::shared_ptr<ProfileMgr> getProfileMgr() override { return m_manager.getProfileMgr(); }

private:
    ConnectMgr& m_manager;
    IConnectMgrHost& m_engine;
};

const char kStoreWarning[] = "Certificate Enrollment - To successfully store your certificate please close all web "
                             "browser windows before proceeding.";
} // namespace

void ConnectMgr::setProxyCredentials(const ProxyIfc& proxy)
{
    CAutoLock guard(m_lock);
    m_connectIfcData.setProxy(new ProxyIfc(proxy));
}

bool ConnectMgr::ShouldAutoSCEPEnroll(bool resetDefaultGroup)
{
    EnrollmentQuestionHost host(*this, m_clientIfc);
    CertEnrollmentDecisions decisions(host, m_connectIfcData, m_clientCertAuthFailed);
    return decisions.ShouldAutoSCEPEnroll(resetDefaultGroup);
}

void ConnectMgr::notifyScriptingOfTunnel()
{
    CInstanceSmartPtr<CScriptingMgr> scripting;
    if (!scripting)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<ispScriptingMgr>", SCRIPTINGMGR_ERROR_NO_INSTANCE, nullptr,
                            nullptr);
        return;
    }
    scripting->SetSCEPAutoEnrollment(ShouldAutoSCEPEnroll(false));
    scripting->PreferencesReloaded();
}

bool ConnectMgr::useLocalProfileAsAlternative(const std::string& gatewayProfile)
{
    m_alternativeProfileName.clear();
    const XmlHierarchicalElement* custom =
        gatewayProfile.empty() && isAggAuthEnabled() ? m_aggAuth.getCustomPart() : nullptr;
    if (custom == nullptr || !CCustomAttributes(*custom).UseLocalProfileAsAlternative())
    {
        return false;
    }
    VQC_LOG_DEBUG('I', "Using local profile as default");
    m_alternativeProfileName = getActiveProfile();
    return true;
}

bool ConnectMgr::showLinuxCertWarning()
{
    m_clientIfc.notice("Please respond to browser warning notice.", MsgType_Info);
    m_clientIfc.setBanner(std::string(kStoreWarning) + "\n");
    if (const long status = waitForUserResponse(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::bannerRequest", status, nullptr, nullptr);
        return false;
    }
    return m_clientIfc.getUserResponse();
}
