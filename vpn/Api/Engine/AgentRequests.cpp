/*
 * Answers what the agent asks of the client: proxy credentials, the local LAN preference, a host
 * selection and a connect. A reply is built from the response info of its request and pushed on
 * the send queue. Local LAN is answered at once, while a proxy or host request may be held until
 * the user or the selection supplies the answer. m_lock guards the held requests and the held
 * prompt, m_proxyLock the proxy settings; they are taken one after the other, not nested.
 */
#include "Api/Engine/AgentRequests.h"

#include "Api/AHS/CHeadendSelection.h"
#include "Api/Engine/AgentMessageReader.h"
#include "Api/Engine/AgentSendQueue.h"
#include "Api/Engine/IAgentLinkCB.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/IPC/CIpcMessage.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "Common/TLV/CApiCommandTlv.h"
#include "Common/TLV/CLocalLAN.h"
#include "Common/TLV/CProxyAuthentication.h"
#include "Common/i18n/UITranslator.h"
#include "StatusCodes.h"

namespace
{
// Reads an optional text attribute: a missing one is not worth a log line.
void readOptional(long status, const char* function)
{
    // Other errors are only a warning: the caller goes on with the text it has, which was empty
    // before the read.
    if (status != 0 && status != TLV_ERROR_NO_ATTRIBUTE)
    {
        VQC_LOG_RETURN_CODE('W', function, status, nullptr, nullptr);
    }
}

// Frames a reply and queues it; false when it cannot: a framing failure is logged
// under framing, the reply class's own getIpcMessage, a queueing one with
// failureText.
template <class Reply>
bool queueReply(AgentSendQueue& sendQueue, const Reply& reply, const char* framing, const char* failureText)
{
    CIpcMessage* message = nullptr;
    if (long status = reply.getIpcMessage(message); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', framing, status, nullptr, nullptr);
        return false;
    }
    if (!sendQueue.push(IpcMessagePtr(message)))
    {
        VQC_LOG_DEBUG('E', "%s", failureText);
        return false;
    }
    return true;
}
} // namespace

AgentRequests::AgentRequests(IAgentLinkCB& agent, AgentSendQueue& sendQueue, AgentMessageReader& reader)
    : m_agent(agent), m_sendQueue(sendQueue), m_reader(reader)
{
}

// Defined here, where CProxyAuthentication and CApiCommandTlv are complete types, as destroying
// the held requests requires.
AgentRequests::~AgentRequests() = default;

// Either replies at once from held settings or stores the request and prompts the user, whose
// answer comes back through sendResponse.
void AgentRequests::processProxyAuth(CIpcMessage* message)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC Message");
        return;
    }
    long status = 0;
    auto request = std::make_unique<CProxyAuthentication>(status, *message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CProxyAuthentication::CProxyAuthentication", status, nullptr, nullptr);
        // An undecodable request also drops the one held before, so a later user answer finds
        // nothing pending and ends in the failure notice.
        std::lock_guard guard(m_lock);
        m_pProxyRequest.reset();
        return;
    }
    std::string serverName;
    readOptional(request->GetServerName(serverName), "CProxyAuthentication::GetServerName");

    // Held settings answer only a request for the proxy they were entered for.
    if (std::unique_ptr<ProxyIfc> held = getProxy(); held != nullptr && isSameProxyServer(*held, serverName))
    {
        {
            // The new request supersedes the held one. It is passed to sendProxyData directly and
            // so is never stored.
            std::lock_guard guard(m_lock);
            m_pProxyRequest.reset();
        }
        sendProxyData(held.get(), request.get());
        return;
    }

    std::string domain;
    if (long rc = request->GetSGDomainName(domain); rc == 0)
    {
        // The model hears of the gateway only when the domain differs from the one the reader
        // already knows.
        if (m_reader.noteActiveGateway(domain))
        {
            m_agent.setActiveHost(domain, PROTOCOL_TYPE_UNKNOWN, false);
        }
    }
    else
    {
        readOptional(rc, "CProxyAuthentication::GetSGDomainName");
    }
    ProxyIfc proxy = proxyAsked(*request, serverName);
    ConnectPromptInfo prompt(UITranslator::Translate(UITranslator::Connect));
    proxy.setConnectPromptInfo(prompt);
    // Stores a copy, so it has to follow the prompt setup above. Settings and request are both in
    // place before the prompts go out, because sendResponse needs the two of them.
    setProxy(proxy);
    {
        std::lock_guard guard(m_lock);
        m_pProxyRequest = std::move(request);
    }
    if (!m_agent.sendProxyPrompts(prompt))
    {
        // The prompts were not taken, so they are kept for offerHeldProxyPrompt to send later.
        std::lock_guard guard(m_lock);
        m_proxyPrompt = prompt;
    }
}

// Builds the settings to prompt for. The scheme decides the type only when the realm is missing or
// empty: no realm with scheme "NTLM" gives PROXY_TYPE_NTLM, and no realm with no scheme gives
// PROXY_TYPE_BASIC. With a realm the type stays PROXY_TYPE_BASIC and the scheme is only logged.
ProxyIfc AgentRequests::proxyAsked(CProxyAuthentication& request, const std::string& serverName)
{
    std::string errorMessage;
    readOptional(request.GetErrorMessage(errorMessage), "CProxyAuthentication::GetErrorMessage");
    std::string realm;
    std::string scheme = "Basic";
    ProxyType type = PROXY_TYPE_BASIC;
    if (request.GetRealm(realm) != 0 || realm.empty())
    {
        if (std::string read; request.GetScheme(read) == 0 && !read.empty())
        {
            scheme = read;
        }
        type = scheme == "NTLM" ? PROXY_TYPE_NTLM : PROXY_TYPE_BASIC;
    }
    else if (std::string read; request.GetScheme(read) == 0 && !read.empty())
    {
        scheme = read;
    }
    VQC_LOG_DEBUG_AS("processProxyAuth", 'I', "web-launch proxy request:\n\ttype: %s\n\tserver: %s\n\trealm: %s",
                     scheme.c_str(), serverName.c_str(), realm.c_str());
    ProxyIfc proxy(type, true);
    proxy.m_tstrProxyHost = serverName;
    proxy.m_tstrProxyRealm = realm;
    if (!errorMessage.empty())
    {
        proxy.m_tstrPromptMessage = errorMessage;
    }
    return proxy;
}

// The path for a user's answer: it needs both held settings and a pending request, and sends the
// failure notice when either is missing.
void AgentRequests::processProxyAuth()
{
    std::unique_ptr<ProxyIfc> held = getProxy();
    bool pending = false;
    {
        std::lock_guard guard(m_lock);
        pending = m_pProxyRequest != nullptr;
    }
    if (held == nullptr || !pending)
    {
        m_agent.sendFailureNotice(sm_unableToProcess, WMHintReason_AgentAttached);
        return;
    }
    // Null makes sendProxyData fetch the pending request itself under the lock and check it again,
    // since it may have been dropped since the test above.
    sendProxyData(held.get(), nullptr);
}

// A null request stands for the held one; a caller that passes its own request keeps ownership,
// and m_lock is not taken.
void AgentRequests::sendProxyData(ProxyIfc* proxy, CProxyAuthentication* request)
{
    // Locked only for the held request, which another thread could replace or reset; the lock must
    // last until the reply has been constructed from it.
    std::unique_lock guard(m_lock, std::defer_lock);
    if (request == nullptr)
    {
        guard.lock();
        request = m_pProxyRequest.get();
    }
    if (request == nullptr || proxy == nullptr)
    {
        if (proxy == nullptr)
        {
            VQC_LOG_DEBUG('E', "No proxy data available.");
        }
        m_agent.sendFailureNotice(sm_unableToProcess, WMHintReason_AgentAttached);
        return;
    }
    long status = 0;
    CProxyAuthentication reply(status, static_cast<const CIpcResponseInfo&>(*request));
    if (guard.owns_lock())
    {
        guard.unlock();
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CProxyAuthentication::CProxyAuthentication", status, nullptr, nullptr);
        return;
    }
    // Credentials go out only in encrypted form, so without the crypt object nothing is sent and
    // the user gets a notice.
    if (proxy->m_pDataCrypt == nullptr)
    {
        m_agent.sendFailureNotice("VPN Session failed.  Cannot encrypt Proxy data.", WMHintReason_AgentAttached);
        return;
    }
    const unsigned char* user = proxy->getEncryptedProxyUser();
    const unsigned char* password = proxy->getEncryptedProxyPswd();
    const unsigned char* authority = proxy->getEncryptedProxyAuthority();
    struct Credential
    {
        const char* name;
        long status;
    };
    // All three setters run while the array is initialized, so every failure gets its own log line
    // below but the user sees a single notice. The lengths come from the encrypted buffers, since
    // the pointers are raw bytes without a length.
    const Credential added[] = {
        {"CProxyAuthentication::SetEnPrincipal",
         reply.SetEnPrincipal(user, static_cast<unsigned>(proxy->m_encryptedUser.size()))},
        {"CProxyAuthentication::SetEnPassword",
         reply.SetEnPassword(password, static_cast<unsigned>(proxy->m_encryptedPswd.size()))},
        {"CProxyAuthentication::SetEnAuthority",
         reply.SetEnAuthority(authority, static_cast<unsigned>(proxy->m_encryptedAuthority.size()))},
    };
    bool failed = false;
    for (const Credential& credential : added)
    {
        if (credential.status != 0)
        {
            VQC_LOG_RETURN_CODE('E', credential.name, credential.status, nullptr, nullptr);
            failed = true;
        }
    }
    if (failed)
    {
        m_agent.sendFailureNotice("VPN Session failed.  Unable to encrypt Proxy data.", WMHintReason_AgentAttached);
        return;
    }
    if (queueReply(m_sendQueue, reply, "CProxyAuthentication::getIpcMessage",
                   "ApiIpc::sendIpcMessage failed, Unable to send proxy data to agent"))
    {
        VQC_LOG_DEBUG('I', "Successfully sent proxy data to agent.");
    }
}

void AgentRequests::processLocalLan(CIpcMessage* message)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC Message");
        return;
    }
    long status = 0;
    CLocalLAN request(status, *message);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CLocalLAN::CLocalLAN", status, nullptr, nullptr);
        return;
    }
    // The cast selects the constructor that takes response info, which ties the reply to this
    // request.
    CLocalLAN reply(status, static_cast<const CIpcResponseInfo&>(request));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CLocalLAN::CLocalLAN", status, nullptr, nullptr);
        return;
    }
    // The API does not restrict local LAN access itself: the answer is always 1.
    if (status = reply.SetLocalLANFlag(true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CLocalLAN::SetLocalLANFlag", status, nullptr, nullptr);
        return;
    }
    // The result is dropped on purpose: queueReply has already logged a failure and there is
    // nothing to undo.
    static_cast<void>(queueReply(m_sendQueue, reply, "CLocalLAN::getIpcMessage",
                                 "ApiIpc::sendIpcMessage failed, Unable to set LocalLan preference"));
}

void AgentRequests::processHostSelection(CIpcMessage* message)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC Message");
        return;
    }
    long status = 0;
    auto request = std::make_unique<CApiCommandTlv>(status, *message, IPC_MSG_API_CMD_HOST_SELECTION);
    {
        std::lock_guard guard(m_lock);
        // Dropped before the status check, so a request that fails to decode leaves none pending
        // instead of an outdated one.
        m_pHostSelectionRequest.reset();
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::CApiCommandTlv", status, nullptr, nullptr);
            return;
        }
        m_pHostSelectionRequest = std::move(request);
        // The flag belongs to the request just stored; left set from the previous one, it would
        // make setHostSelection refuse the new answer.
        m_bHostSelectionAnswered = false;
    }
    // Called after the lock is released, so that a selection reporting through setHostSelection
    // can take m_lock.
    m_agent.startAHS(CHeadendSelection::REASON_RECONNECTION);
}

void AgentRequests::setHostSelection(const std::string& host)
{
    if (host.empty())
    {
        // No host to offer: the request waits for a selection that finds one.
        VQC_LOG_DEBUG('W', "Selected host is empty.");
        return;
    }
    // Held from the pending check until the answered flag is set, so two selections ending
    // together cannot both reply.
    std::unique_lock guard(m_lock);
    if (m_pHostSelectionRequest == nullptr)
    {
        VQC_LOG_DEBUG('E', "MESSAGE_ID_API_CMD_HOST_SELECTION request message is NULL");
        return;
    }
    // One reply per request: a selection that ends after another one answered the
    // request has nothing to add.
    if (m_bHostSelectionAnswered)
    {
        VQC_LOG_DEBUG('I', "MESSAGE_ID_API_CMD_HOST_SELECTION request already answered");
        return;
    }
    long status = 0;
    CApiCommandTlv reply(status, IPC_MSG_API_CMD_HOST_SELECTION,
                         static_cast<const CIpcResponseInfo&>(*m_pHostSelectionRequest));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::CApiCommandTlv", status, nullptr, nullptr);
        return;
    }
    if (status = reply.SetStringParam(host); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::SetStringParam", status, nullptr, nullptr);
        return;
    }
    // Set only once the reply is complete: a failure while building it leaves the request open for
    // another selection. From here on it counts as answered, whatever the queue returns.
    m_bHostSelectionAnswered = true;
    guard.unlock();
    static_cast<void>(queueReply(m_sendQueue, reply, "CApiCommandTlv::getIpcMessage",
                                 "ApiIpc::sendIpcMessage failed, unable to send host selection"));
}

bool AgentRequests::isHostSelectionPending()
{
    std::lock_guard guard(m_lock);
    // An answered request stays stored, so the flag has to be tested as well as the pointer.
    return m_pHostSelectionRequest != nullptr && !m_bHostSelectionAnswered;
}

void AgentRequests::processInitiateVpn(CIpcMessage* message)
{
    if (message == nullptr)
    {
        VQC_LOG_DEBUG('E', "NULL IPC Message");
        return;
    }
    long status = 0;
    CApiCommandTlv request(status, *message, IPC_MSG_API_CMD_INITIATE_CONNECT);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CApiCommandTlv::CApiCommandTlv", status, nullptr, nullptr);
        return;
    }
    // The command is decoded only to check that it is well formed; nothing from it is passed on.
    m_agent.requestConnect();
}

void AgentRequests::offerHeldProxyPrompt()
{
    if (!m_agent.isAgentRequestPending())
    {
        return;
    }
    // Copied under the lock and sent outside it, so the agent model is not called with m_lock
    // held.
    ConnectPromptInfo prompt("");
    {
        std::lock_guard guard(m_lock);
        prompt = m_proxyPrompt;
    }
    static_cast<void>(m_agent.sendProxyPrompts(prompt));
}

// Compares without regard to case against both host texts of the settings: "PROXY1" matches a held
// "proxy1". An empty server name never matches, so a request without one leads to a prompt.
bool AgentRequests::isSameProxyServer(const ProxyIfc& proxy, const std::string& serverName)
{
    const auto lower = [](std::string text)
    {
        for (char& c : text)
        {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const std::string wanted = lower(serverName);
    return !wanted.empty() && (wanted == lower(proxy.getProxyHost()) || wanted == lower(proxy.getProxyHostData()));
}

void AgentRequests::setProxy(const ProxyIfc& proxy)
{
    // Copied before locking, so the lock covers only the pointer swap.
    auto copy = std::make_unique<ProxyIfc>(proxy);
    std::lock_guard guard(m_proxyLock);
    m_pProxy = std::move(copy);
}

std::unique_ptr<ProxyIfc> AgentRequests::getProxy()
{
    std::lock_guard guard(m_proxyLock);
    // Callers get their own copy and can use it without the lock, even while the held settings are
    // replaced or reset.
    return m_pProxy != nullptr ? std::make_unique<ProxyIfc>(*m_pProxy) : nullptr;
}

// Moves the user's entries into the held settings, answers the pending request with them and then
// forgets them.
void AgentRequests::sendResponse(ConnectPromptInfo& prompt)
{
    {
        std::lock_guard guard(m_proxyLock);
        if (m_pProxy != nullptr)
        {
            m_pProxy->transferFromConnectPromptInfo(prompt);
        }
    }
    // Runs with m_proxyLock released, because it takes that lock itself through getProxy.
    processProxyAuth();
    std::lock_guard guard(m_proxyLock);
    // Reset whether or not the reply went out, so entered credentials are not kept for a later
    // request.
    m_pProxy.reset();
}
