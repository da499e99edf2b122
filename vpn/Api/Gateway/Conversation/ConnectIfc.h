#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "AgentEnums.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/Conversation/AgentConnectAnswer.h"
#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Api/Gateway/Conversation/GatewayDownloads.h"
#include "Api/Gateway/Conversation/GatewayLogout.h"
#include "Api/Gateway/Conversation/PackageLocator.h"
#include "Api/Gateway/Conversation/PostureTokenCheck.h"
#include "Api/Gateway/Conversation/ProxyWalk.h"
#include "Api/Gateway/Conversation/RedirectFollower.h"
#include "Api/Gateway/Conversation/ReplyClassifier.h"
#include "Api/Gateway/IConnectIfc.h"
#include "Common/Foundation/Utility/CThreadDrive.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

class CHttpHeaderResponse;
class IConnectIfcCB;

// The HTTPS conversation of one connection attempt with the secure gateway (the
// implementation of IConnectIfc, living with the HTTP stack). It sends the first
// request of the attempt (connect) and every later one (send) and leaves the
// outcome of every operation in the attempt: a ResponseType and a last error (the
// user text of TranslateStatusCode and the status code). The connection manager
// reads the classification rather than the returned status alone.
//
// The work is its collaborators': ConversationTransport owns the HTTP transport and
// the request primitives, ProxyWalk carries the first request, RedirectFollower
// follows the gateway's redirects, ReplyClassifier classifies the outcomes,
// PostureTokenCheck polls the posture token and bypasses the scan, PackageLocator
// finds the client packages, GatewayDownloads fetches the posture and downloader
// files, GatewayLogout ends the session and AgentConnectAnswer takes the agent's
// answer to the connect notice. The operations named below that others do are
// one-line delegations.
//
// One thread drives the conversation at a time: every operation that reaches the
// transport holds its drive (CThreadDrive; an operation may use another). That
// is the thread that runs the attempt's request, but for the cancel's logout
// (runLogout), which a cancel at once runs on its own thread: it waits for the
// request's thread to give the conversation up, which that thread does at once
// once the cancel has aborted the request's token (every request, pause and
// redirect asks it). The posture library's thread only asks
// isWaitingForNimbrelToken, which takes no lock. The state moves idle -> connected
// (after the first successful connect) -> authenticated (session and configuration
// cookies received, or set by the connection manager).
class ConnectIfc : public IConnectIfc
{
public:
    // Makes the transport (a CTransportCurlStatic) with the user agent and the
    // persistent "X-Quilvane-Version" header; result is non-zero when the object is
    // unusable. cb (may be null) answers the transport's certificate questions and
    // the redirect and captive-portal callbacks. The protocol is not kept.
    ConnectIfc(long& result, ConnectProtocolType protocol, IConnectIfcCB* cb);
    ~ConnectIfc() override;
    ConnectIfc(const ConnectIfc&) = delete;
    ConnectIfc& operator=(const ConnectIfc&) = delete;

    // Public for the connection manager, which also marks the conversation
    // authenticated when authentication finished elsewhere.
    ConnectIfcState m_eState = IFC_STATE_IDLE;
    // Gateway policy forbids further HTTP(S) requests (see setHttpNotAllowed).
    bool m_bHttpNotAllowed = false;

    // --- Requests ---------------------------------------------------------------------

    // The first request of an attempt and its redirects. CONNECTIFC_ERROR_ALREADY_CONNECTED
    // unless idle. Without a proxy in the attempt the public-proxy list is walked
    // (when built), falling back to a direct connection. A reply that is not a secure
    // gateway's fails an SSL attempt with CTRANSPORT_ERROR_NON_VAREK_GATEWAY.
    [[nodiscard]] long connect(ConnectIfcData& data) override;
    // Every later request of the authentication exchange.
    // CONNECTIFC_ERROR_NOT_CONNECTED before a successful connect.
    [[nodiscard]] long send(ConnectIfcData& data) override;
    // Whether the transport still holds a request's body. Neither connect nor send
    // leaves the body it sent (the user's answers, it may be) there, whether the
    // request went or failed: a retry takes it from the attempt again.
    bool holdsRequestBody() const { return m_transport.holdsRequestBody(); }
    // The logout GET of the gateway session (GatewayLogout).
    [[nodiscard]] long requestLogout(ConnectIfcData& data) override;
    // The request's abort token for every later request (ConversationTransport).
    void setAbortToken(std::shared_ptr<const CAbortToken> abort) override;
    // The cancel's logout under its own end; see IConnectIfc.
    [[nodiscard]] long runLogout(std::shared_ptr<const CAbortToken> end, std::chrono::steady_clock::time_point deadline,
                                 const std::function<long()>& logout) override;

    // --- Pieces of the requests (ConversationTransport) --------------------------------

    [[nodiscard]] long AddPersistentHeaders();
    // receiveTimeoutSeconds becomes 30 or, before authentication, the
    // AuthenticationTimeout preference when it lies from 10 to 120.
    [[nodiscard]] long initTransportData(ConnectIfcData& data, unsigned& receiveTimeoutSeconds);
    [[nodiscard]] long changeHttpRequestType(ConnectIfcData& data, bool useGet);
    [[nodiscard]] long sendRequest(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds,
                                   bool useClientCert, bool useGet, const std::string& body);
    std::string getRequestString(ConnectIfcData& data, const char* separator, int encode);
    std::string getRequestStringFromCredentials(ConnectIfcData& data, const char* separator, int encode);
    static void SetAggregateAuthFlag(ConnectIfcData& data, const CHttpHeaderResponse& reply);
    void convertContentTypeToXML(ConnectIfcData& data);
    void populateStrapHeader(const std::string& pubKey, const std::string& dhPubKey);
    bool getCookie(CookieType type, std::string& value);
    bool hasCookie(CookieType type);
    static void TrimWhiteSpace(std::string& text);
    static void TrimSlashes(std::string& text);

    // Drops the transport when notAllowed: every later request then fails with
    // CONNECTIFC_ERROR_NOT_INITIALIZED.
    void setHttpNotAllowed(bool notAllowed) override;
    bool isHttpNotAllowed() const override { return m_bHttpNotAllowed; }
    ConnectIfcState getState() const override { return m_eState; }
    void setState(ConnectIfcState state) override { m_eState = state; }

    // --- Redirects (RedirectFollower) ----------------------------------------------------

    [[nodiscard]] long handleRedirects(ConnectIfcData& data);

    // --- The agent's answer (AgentConnectAnswer) -----------------------------------------

    [[nodiscard]] long processNotifyAgentConnectResponse(
        bool connectAllowed, CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason, const std::string& primaryAddress,
        const std::string& secondaryAddress, const std::string& proxyList, const std::string& strapPubKey,
        const std::string& strapDHPubKey, bool proxyRequired, bool proxyMaybeRequired, bool proxyInfoPresent,
        ConnectIfcData& data) override;

    // --- Posture, packages and downloads ---------------------------------------------------

    // PostureTokenCheck.
    [[nodiscard]] long checkNimbrelTokenValidity(ConnectIfcData& data) override;
    bool isWaitingForNimbrelToken() const override;
    [[nodiscard]] long doNimbrelBypass(ConnectIfcData& data) override;
    // GatewayDownloads.
    [[nodiscard]] long getNimbrelUpdateFileContent(ConnectIfcData& data) override;
    [[nodiscard]] long getNimbrelDllFileContent(ConnectIfcData& data) override;
    [[nodiscard]] long getNimbrelStub(ConnectIfcData& data) override;
    [[nodiscard]] long getDownloader(ConnectIfcData& data) override;
    [[nodiscard]] long getUpdateFileContent(ConnectIfcData& data) override;
    // PackageLocator.
    std::string getBaseURL(ConnectIfcData& data, int slotOffset, bool addSlot);
    std::string getBaseURLFromAggConfig(ConnectIfcData& data) override;
    std::string getBaseURLFromCfgCookie(ConnectIfcData& data, int slotOffset, bool addSlot);
    std::string getPackageURL(ConnectIfcData& data);
    static unsigned GetPackageSlot(const std::string& location);

private:
    void initConnectIfc(long& result);
    // Steps of connect before its classification.
    [[nodiscard]] long connectRequest(ConnectIfcData& data, unsigned receiveTimeout);
    // Steps of send, with the classification of its outcome.
    [[nodiscard]] long sendRequestOf(ConnectIfcData& data);
    // Runs the posture token check of a request; 0 when the request may go on.
    [[nodiscard]] long validatePostureToken(ConnectIfcData& data, bool connecting);

    IConnectIfcCB* m_pConnectIfcCB;
    // Which thread drives the conversation (see the class comment).
    CThreadDrive m_drive;
    ConversationTransport m_transport;
    ReplyClassifier m_replies;
    ProxyWalk m_proxyWalk;
    RedirectFollower m_redirects;
    PostureTokenCheck m_postureToken;
    PackageLocator m_packages;
    GatewayDownloads m_downloads;
    GatewayLogout m_logout;
    AgentConnectAnswer m_agentAnswer;
};
