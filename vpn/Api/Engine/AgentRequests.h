#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Api/Model/ConnectPromptInfo.h"
#include "Common/ProxyRecord/ProxyIfc.h"

class AgentMessageReader;
class AgentSendQueue;
class CApiCommandTlv;
class CIpcMessage;
class CProxyAuthentication;
class IAgentLinkCB;
class ProxyIfc;

// The agent's requests that the API answers: proxy credentials (PROXYAUTH), local
// LAN access (LOCALLAN), the choice of a secure gateway (API_CMD_HOST_SELECTION)
// and a connection of its own (API_CMD_INITIATE_CONNECT). Every answer is a reply
// bound to the request's response information and goes through the endpoint's
// send queue; what the agent model must know goes to it through its interface. The process* operations run on the IPC
// thread, which alone replaces the pending requests; the answers for proxy credentials and host selection come from the
// application's or the headend selection's thread.
class AgentRequests
{
public:
    // sendQueue and reader are the endpoint's send queue and message reader.
    AgentRequests(IAgentLinkCB& agent, AgentSendQueue& sendQueue, AgentMessageReader& reader);
    ~AgentRequests();
    AgentRequests(const AgentRequests&) = delete;
    AgentRequests& operator=(const AgentRequests&) = delete;

    // PROXYAUTH: answered at once from the proxy settings the agent model holds for
    // the same proxy server; otherwise the request is kept and the user prompted.
    void processProxyAuth(CIpcMessage* message);
    // Sends the credentials the user entered for the pending request.
    void processProxyAuth();
    // The reply with the enciphered credentials of proxy for request (the pending
    // one when null); a failure notice when there is nothing to send.
    void sendProxyData(ProxyIfc* proxy, CProxyAuthentication* request);
    // LOCALLAN: always answered with 1.
    void processLocalLan(CIpcMessage* message);
    // API_CMD_HOST_SELECTION: kept, and a headend selection started.
    void processHostSelection(CIpcMessage* message);
    // Answers the pending host-selection request with the selected host's address,
    // once: a request already answered gets no second reply. An empty host (the
    // selection chose none) sends nothing and leaves the request waiting.
    void setHostSelection(const std::string& host);
    // Whether a host-selection request waits for its answer.
    bool isHostSelectionPending();
    // API_CMD_INITIATE_CONNECT: the agent model connects or keeps the request.
    void processInitiateVpn(CIpcMessage* message);
    // The proxy prompt held back until the service is ready, offered again.
    void offerHeldProxyPrompt();

    // The proxy settings held while the user answers the agent's proxy prompt, or
    // that the connection engine set; a copy replaces them.
    void setProxy(const ProxyIfc& proxy);
    // The user's answer to a proxy prompt (type 2) goes to the agent; the held
    // settings are dropped after it.
    void sendResponse(ConnectPromptInfo& prompt);

    static constexpr const char* sm_unableToProcess = "Unable to process remote proxy request.  Please try again.";

private:
    // A copy of the held proxy settings, or null when none are held.
    std::unique_ptr<ProxyIfc> getProxy();
    // The proxy settings a request asks credentials for: its server and realm, basic
    // or NTLM by its scheme, its error message as the prompt's message.
    ProxyIfc proxyAsked(CProxyAuthentication& request, const std::string& serverName);
    // Whether the held settings are for the proxy server the request names.
    static bool isSameProxyServer(const ProxyIfc& proxy, const std::string& serverName);

    IAgentLinkCB& m_agent;
    AgentSendQueue& m_sendQueue;
    AgentMessageReader& m_reader;
    // Guards the agent's pending requests (proxy credentials, host selection) and
    // the held proxy prompt: the IPC thread takes the requests, the application's
    // thread answers them.
    std::mutex m_lock;
    std::unique_ptr<CProxyAuthentication> m_pProxyRequest;
    // The last host-selection request, kept after its answer, and whether it got
    // that answer (cleared by the next request).
    std::unique_ptr<CApiCommandTlv> m_pHostSelectionRequest;
    bool m_bHostSelectionAnswered = false;
    // The held proxy settings, under their own lock (taken alone).
    std::mutex m_proxyLock;
    std::unique_ptr<ProxyIfc> m_pProxy;
    ConnectPromptInfo m_proxyPrompt{""};
};
