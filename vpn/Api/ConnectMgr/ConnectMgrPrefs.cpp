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

void ConnectMgr::setProxyCredentials(const ProxyIfc& proxy)
{
    if (m_context.isUsingEventModel())
    {
        // Given on the application's thread, while the manager's thread may be
        // sending the attempt's requests through the proxy record it would replace:
        // that thread takes the answer in before its next event.
        m_attempt.postProxy(proxy);
        return;
    }
    CAutoLock guard(m_lock);
    m_connectIfcData.setProxy(new ProxyIfc(proxy));
}

bool ConnectMgr::showLinuxCertWarning()
{
    return m_context.showLinuxCertWarning();
}
