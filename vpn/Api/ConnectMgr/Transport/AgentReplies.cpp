/*
 * Answers the agent's user-authentication requests over IPC, one reply to a request.
 * setPendingUserAuthRequest stores the request in a single slot; the response methods then go
 * through replyToAgent, which takes it out, builds a reply from it, has the caller's lambda fill
 * in the content and sends the frame. With an empty slot they return
 * CONNECTMGR_ERROR_NOT_INITIALIZED, so a second answer to the same request fails. The lock guards
 * the slot alone and is not held while a reply is filled or sent.
 */
#include "Api/ConnectMgr/Transport/AgentReplies.h"

#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/IConnectMgrAgent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "Common/TLV/UserAuthenticationTlv.h"
#include "CommonCrypt/CDataCrypt.h"
#include "StatusCodes.h"

AgentReplies::AgentReplies(AttemptContext& context, IConnectMgrAgent& agent) : m_context(context), m_agent(agent) {}

// A request still waiting is replaced, and the next reply goes to the new one. A null request
// empties the slot.
void AgentReplies::setPendingUserAuthRequest(std::shared_ptr<UserAuthenticationTlv> request)
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    if (m_pAgentRequestInfo != nullptr)
    {
        // Only the newest request is answered.
        VQC_LOG_DEBUG('W', "Unexpected User Auth while User Auth is in progress");
    }
    m_pAgentRequestInfo = std::move(request);
}

// A snapshot: another thread may take the request right after the lock is released, so
// replyToAgent relies on what it takes and not on this.
bool AgentReplies::hasPendingUserAuthRequest()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_pAgentRequestInfo != nullptr;
}

// Reading and emptying happen under one lock, and a moved-from shared_ptr is null, so two threads
// can't both get the same request.
std::shared_ptr<UserAuthenticationTlv> AgentReplies::takePendingUserAuthRequest()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return std::move(m_pAgentRequestInfo);
}

// fill sets the content of the reply and returns a status; setterName only names that step in the
// log. If building or filling fails, nothing is sent and the request is used up, so a retry needs
// a new request from the agent.
template <typename Fill> long AgentReplies::replyToAgent(const char* setterName, Fill fill)
{
    std::shared_ptr<UserAuthenticationTlv> request = takePendingUserAuthRequest();
    if (request == nullptr)
    {
        VQC_LOG_DEBUG('E', "No Response Info for response");
        return CONNECTMGR_ERROR_NOT_INITIALIZED;
    }
    long status = 0;
    // The constructor reports its failure through status, which is why status is declared before
    // it and checked before fill touches the reply.
    UserAuthenticationTlv reply(status, static_cast<const CIpcResponseInfo&>(*request), &CDataCrypt::CreateDataCrypt);
    // The request is answered once, whatever happens to its reply.
    request.reset();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::UserAuthenticationTlv", status, nullptr, nullptr);
        return status;
    }
    if (status = fill(reply); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', setterName, status, nullptr, nullptr);
        return status;
    }
    return sendUserAuthenticationTlvToAgent(reply);
}

// The frame that getIpcMessage hands out is released here, by destroyIpcMessage and not by delete.
long AgentReplies::sendUserAuthenticationTlvToAgent(UserAuthenticationTlv& reply)
{
    CIpcMessage* frame = nullptr;
    if (const long status = reply.getIpcMessage(frame); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::getIpcMessage", status, nullptr, nullptr);
        return status;
    }
    // Success with a null frame is turned into an error, because the send below dereferences it.
    if (frame == nullptr)
    {
        VQC_LOG_DEBUG('E', "UserAuthenticationTlv::getIpcMessage return pIpcMessage equal to NULL");
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    const long status = m_agent.SendIpcMessageToAgent(*frame);
    // Comes before the status check, so the frame is released after a failed send as well.
    frame->destroyIpcMessage();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "AgentIfc::sendIpcMessageToAgent", status, nullptr, nullptr);
    }
    return status;
}

long AgentReplies::sendAggAuthResponseToAgent(const std::string& document, bool certificate, bool bannerAccepted,
                                              bool aggAuthCertificate)
{
    // Capturing by reference is enough here and in the methods below: replyToAgent runs the lambda
    // before it returns and doesn't keep it.
    return replyToAgent("UserAuthenticationTlv::SetAggAuthResponse",
                        [&](UserAuthenticationTlv& reply) {
                            return reply.SetAggAuthResponse(document, certificate, bannerAccepted, aggAuthCertificate);
                        });
}

long AgentReplies::sendEapCredentialsResponseToAgent(const std::string& identity, const std::string& password)
{
    return replyToAgent("UserAuthenticationTlv::SetEapCredentialsResponse", [&](UserAuthenticationTlv& reply)
                        { return reply.SetEapCredentialsResponse(identity, password); });
}

// Replies first and records the thumbprint afterwards. An error can therefore also mean that the
// reply went out and only reading the thumbprint failed; calling again would then find no request.
long AgentReplies::sendCertThumbprintResponseToAgent(const CCertificateInfoTlv& info, bool aggAuth)
{
    long status = replyToAgent(aggAuth ? "UserAuthenticationTlv::SetAggAuthCertThumbprintResponse"
                                       : "UserAuthenticationTlv::SetCertThumbprintResponse",
                               [&](UserAuthenticationTlv& reply) {
                                   return aggAuth ? reply.SetAggAuthCertThumbprintResponse(info)
                                                  : reply.SetCertThumbprintResponse(info);
                               });
    if (status != 0)
    {
        return status;
    }
    std::string thumbprint;
    if (status = info.GetThumbprint(thumbprint); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::GetThumbprint", status, nullptr, nullptr);
        return status;
    }
    if (!aggAuth)
    {
        // Only the plain certificate response is remembered in the preferences, not the aggAuth
        // one. Missing preferences are no error.
        if (std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences(); preferences != nullptr)
        {
            preferences->setClientCertThumbprint(thumbprint);
        }
    }
    return 0;
}

// failure is what the agent is told; the return value says whether telling it worked, so 0 here
// doesn't mean that a certificate was found.
long AgentReplies::sendCertThumbprintFailureResponseToAgent(long failure, bool aggAuth)
{
    return replyToAgent(aggAuth ? "UserAuthenticationTlv::SetAggAuthCertThumbprintFailureResponse"
                                : "UserAuthenticationTlv::SetCertThumbprintFailureResponse",
                        [&](UserAuthenticationTlv& reply)
                        {
                            return aggAuth ? reply.SetAggAuthCertThumbprintFailureResponse(failure)
                                           : reply.SetCertThumbprintFailureResponse(failure);
                        });
}

// Goes out with the certificate info beside the signature, and unlike the thumbprint response it
// leaves the preferences alone.
long AgentReplies::sendCertSigningResponseToAgent(const std::vector<unsigned char>& signature,
                                                  const CCertificateInfoTlv& info)
{
    return replyToAgent("UserAuthenticationTlv::SetCertSigningResponse",
                        [&](UserAuthenticationTlv& reply) { return reply.SetCertSigningResponse(signature, info); });
}

// Answers the signing request with an error code, which uses the request up just as a signature
// would.
long AgentReplies::sendCertSigningFailureResponseToAgent(long failure)
{
    return replyToAgent("UserAuthenticationTlv::SetCertSigningFailureResponse",
                        [&](UserAuthenticationTlv& reply) { return reply.SetCertSigningFailureResponse(failure); });
}

// result travels inside the reply and is not looked at here; a failed authentication that was
// reported properly still returns 0.
long AgentReplies::sendAuthCompleteResponseToAgent(long result)
{
    return replyToAgent("UserAuthenticationTlv::SetAuthCompleteResponse",
                        [&](UserAuthenticationTlv& reply) { return reply.SetAuthCompleteResponse(result); });
}

// As above, the verdict on the server certificate is the content of the reply, and the return
// value covers the sending alone.
long AgentReplies::sendServerCertResponseToAgent(long result)
{
    return replyToAgent("UserAuthenticationTlv::SetServerCertResponse",
                        [&](UserAuthenticationTlv& reply) { return reply.SetServerCertResponse(result); });
}
