#include <string>

#include "Api/ConnectMgr/ConnectMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"

// Local enrollment on the IPsec road. The gateway's form came relayed by the
// agent inside the IKE exchange; its certificate authority is reached over
// HTTPS, so the exchange is given up and the enrollment link is fetched on a
// connection of its own. The rest (PKCS#12 reply, import password, the new
// connection with the imported certificate) is the SSL road's
// (ConnectMgrCertImport.cpp).

void ConnectMgr::leaveIpsecForLocalEnrollment()
{
    // The agent reports the tunnel's end; the engine holds that DISCONNECTED back
    // while the enrollment request is pending, so the attempt goes on.
    if (const long status = Disconnect(VPN_DISCONNECT_REASON_NONE); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::Disconnect", status, nullptr, nullptr);
    }
    m_attempt.setConnectionType(kConnectionTypeSsl);
    m_attempt.setLeftIpsecForLocalEnrollment(true);
}
