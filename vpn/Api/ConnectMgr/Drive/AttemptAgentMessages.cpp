/*
 * Takes the agent's IPC messages during a connection attempt and turns each handled kind into a
 * call on the part that acts on it. processIpcMessage picks the handler by message ID; the handler
 * parses the message's TLV and passes the result on: authentication requests to AttemptDriver,
 * redirects into the attempt's connection data, expiry warnings to AttemptCertificates, downloader
 * argument requests to the posture code. Status 0 means success throughout, and the first failing
 * step ends a handler with its status.
 */
#include "Api/ConnectMgr/Drive/AttemptAgentMessages.h"

#include <memory>
#include <string>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Certificates/CertObj.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Drive/AttemptDriver.h"
#include "Api/ConnectMgr/Transport/AgentReplies.h"
#include "Api/Posture/AttemptPosture.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "Common/TLV/CRedirectTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "CommonCrypt/CDataCrypt.h"
#include "StatusCodes.h"

AttemptAgentMessages::AttemptAgentMessages(AttemptContext& context, AttemptDriver& drive, AgentReplies& replies,
                                           AttemptCertificates& certificates, AttemptPosture& posture)
    : m_context(context), m_drive(drive), m_replies(replies), m_certificates(certificates), m_posture(posture)
{
}

// Tells whether a message is to go to the thread. The two downloader argument requests give false,
// although processIpcMessage handles them as well; other IDs give true, even those that
// processIpcMessage then rejects as unexpected.
bool AttemptAgentMessages::shouldSendToThread(const CIpcMessage& message)
{
    const IPC_MESSAGE_ID id = message.getMessageId();
    return id != IPC_MSG_REQUEST_DNLDR_ARGS && id != IPC_MSG_REQUEST_DNLDR_ARGS_MGMT;
}

long AttemptAgentMessages::processIpcMessage(const CIpcMessage& message)
{
    const IPC_MESSAGE_ID id = message.getMessageId();
    long status = 0;
    // Names the chosen handler for the shared failure log after the switch. It is still null in
    // the default case, which is why that case returns directly and never reaches the log.
    const char* handler = nullptr;
    switch (id)
    {
    case IPC_MSG_USER_AUTHENTICATION:
        handler = "ConnectMgr::processUserAuthenticationIpcMessage";
        status = processUserAuthenticationIpcMessage(message);
        break;
    case IPC_MSG_REDIRECT:
        handler = "ConnectMgr::processRedirectIpcMessage";
        status = processRedirectIpcMessage(message);
        break;
    case IPC_MSG_REQUEST_DNLDR_ARGS:
    case IPC_MSG_REQUEST_DNLDR_ARGS_MGMT:
        handler = "ConnectMgr::processDnldrArgsRequest";
        status = m_posture.dnldrArgs().processDnldrArgsRequest(message);
        break;
    case IPC_MSG_API_CMD_WARN_CERT_EXPIRY:
        handler = "ConnectMgr::processWarnCertExpiryIpcMessage";
        status = processWarnCertExpiryIpcMessage(message);
        break;
    default:
        VQC_LOG_DEBUG('E', "Unexpected IPC message ID '%s'", CStringUtils::IpcMessageIdToString(id, true).c_str());
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // The handlers in this class log the call that failed; this second entry adds which handler it
    // happened in, and the status goes back unchanged.
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', handler, status, nullptr, nullptr);
    }
    return status;
}

long AttemptAgentMessages::processUserAuthenticationIpcMessage(const CIpcMessage& message)
{
    long status = 0;
    // The constructor reports a parse failure through status, its first argument, so the object
    // must not be used until status has been checked. The TLVs in the other handlers work the same
    // way.
    auto request = std::make_shared<UserAuthenticationTlv>(status, message, &CDataCrypt::CreateDataCrypt);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CUserAuthenticationTlv::CUserAuthenticationTlv", status, nullptr, nullptr);
        return status;
    }
    // A second owner, taken before the move below empties request. It keeps the TLV alive for the
    // whole dispatch, even if the pending request is replaced while a handler runs.
    const std::shared_ptr<UserAuthenticationTlv> current = request;
    // Stored before the dispatch, so the request is already the pending one when its handler runs.
    m_replies.setPendingUserAuthRequest(std::move(request));
    // One row per authentication type: the test on the request, the driver method that serves it,
    // and the name logged if that method fails. A new type needs only a new row, provided both
    // signatures match.
    struct Kind
    {
        bool (UserAuthenticationTlv::*test)() const;
        long (AttemptDriver::*road)(const UserAuthenticationTlv&);
        const char* name;
    };
    static constexpr Kind kinds[] = {
        {&UserAuthenticationTlv::IsTypeAggAuth, &AttemptDriver::processAggAuthRequest,
         "ConnectMgr::processAggAuthRequest"},
        {&UserAuthenticationTlv::IsTypeEapCredentials, &AttemptDriver::processEapCredentials,
         "ConnectMgr::processEapCredentials"},
        {&UserAuthenticationTlv::IsTypeCertThumbprint, &AttemptDriver::processCertThumbprintRequest,
         "ConnectMgr::processCertThumbprintRequest"},
        {&UserAuthenticationTlv::IsTypeAggAuthCertThumbprint, &AttemptDriver::processAggAuthCertThumbprintRequest,
         "ConnectMgr::processAggAuthCertThumbprintRequest"},
        {&UserAuthenticationTlv::IsTypeCertSigning, &AttemptDriver::processCertSigningRequest,
         "ConnectMgr::processCertSigningRequest"},
        {&UserAuthenticationTlv::IsTypeAuthComplete, &AttemptDriver::processAuthCompleteRequest,
         "ConnectMgr::processAuthCompleteRequest"},
        {&UserAuthenticationTlv::IsTypeServerCert, &AttemptDriver::processServerCertRequest,
         "ConnectMgr::processServerCertRequest"}};
    // The rows are tried in order and the first match ends the search, so one request runs at most
    // one driver method. If only IsTypeCertSigning holds, four tests fail, the fifth matches and
    // processCertSigningRequest gives the returned status.
    for (const Kind& kind : kinds)
    {
        if (((*current).*kind.test)())
        {
            status = (m_drive.*kind.road)(*current);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', kind.name, status, nullptr, nullptr);
            }
            return status;
        }
    }
    VQC_LOG_DEBUG('E', "Unknown User Authentication type");
    return CONNECTMGR_ERROR_NOT_IMPLEMENTED;
}

long AttemptAgentMessages::processRedirectIpcMessage(const CIpcMessage& message)
{
    long status = 0;
    CRedirectTlv redirect(status, message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::CRedirectTlv", status, nullptr, nullptr);
        return status;
    }
    std::string address;
    if (status = redirect.GetRedirectAddress(address); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::GetRedirectAddress", status, nullptr, nullptr);
        return status;
    }
    // The scheme and the closing slash are added here, so the redirect address has to come without
    // them.
    m_context.data().setURL("https://" + address + "/");
    std::string primary;
    if (status = redirect.GetPrimaryIPAddress(primary); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::GetPrimaryIPAddress", status, nullptr, nullptr);
        return status;
    }
    std::string secondary;
    if (status = redirect.GetSecondaryIPAddress(secondary); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRedirectTlv::GetSecondaryIPAddress", status, nullptr, nullptr);
        return status;
    }
    // Both addresses are handed over in one call, and only after both were read, so a failed read
    // leaves the stored pair as it was.
    if (status = m_context.data().updateHostAddresses(primary, secondary); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfcData::updateHostAddresses", status, nullptr, nullptr);
        return status;
    }
    // The hash kept so far belongs to the server used before the redirect and must not be applied
    // to the new one. It is dropped only once the new addresses have been accepted.
    m_context.data().clearServerCertHash();
    return 0;
}

long AttemptAgentMessages::processWarnCertExpiryIpcMessage(const CIpcMessage& message)
{
    long status = 0;
    const CApiCommandTlv command(status, message, IPC_MSG_API_CMD_WARN_CERT_EXPIRY);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::CApiCommandTlv", status, nullptr, nullptr);
        return status;
    }
    std::string thumbprint;
    if (status = command.GetStringParam(thumbprint); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::GetStringParam", status, nullptr, nullptr);
        return status;
    }
    // The message carries only a thumbprint, so the certificate is looked up by it. CertObj keeps
    // its result in getStatus() instead of an output argument, and a failed lookup ends here
    // without a warning.
    CertObj cert(thumbprint, CertType_Thumbprint, false);
    if (status = cert.getStatus(); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::CertObj", status, nullptr,
                            "failed to retrieve client certificate with thumbprint %s", thumbprint.c_str());
        return status;
    }
    // The warning gives back no status, so the message counts as handled once the certificate was
    // found.
    m_certificates.warnClientCertExpiry(cert);
    return 0;
}
