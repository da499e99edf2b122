#include <memory>
#include <mutex>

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
const char kStoreWarning[] = "Certificate Enrollment - To successfully store your certificate please close all web "
                             "browser windows before proceeding.";
} // namespace

void ConnectMgr::setProxyCredentials(const ProxyIfc& proxy)
{
    if (m_clientIfc.isUsingEventModel())
    {
        // Given on the application's thread, while the manager's thread may be
        // sending the attempt's requests through the proxy record it would replace:
        // that thread takes the answer in before its next event.
        auto answer = std::make_shared<const ProxyIfc>(proxy);
        std::lock_guard<std::mutex> guard(m_pendingProxyLock);
        m_pPendingProxy = std::move(answer);
        return;
    }
    CAutoLock guard(m_lock);
    m_connectIfcData.setProxy(new ProxyIfc(proxy));
}

void ConnectMgr::takePendingProxy()
{
    std::shared_ptr<const ProxyIfc> answer;
    {
        std::lock_guard<std::mutex> guard(m_pendingProxyLock);
        answer.swap(m_pPendingProxy);
    }
    if (answer != nullptr)
    {
        m_connectIfcData.setProxy(new ProxyIfc(*answer));
    }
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
