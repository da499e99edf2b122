#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Api/Certificates/LocalRequest.h"
#include "Api/ConnectMgr/Attempt/AttemptHosts.h"
#include "Api/ConnectMgr/Attempt/RequestCancel.h"
#include "Api/ConnectMgr/Attempt/RequestStart.h"
#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"
#include "Api/Model/ConnectPromptInfo.h"

class IConnectIfcCB;
class ProxyIfc;
class RequestHistory;

// The values of the agent's auth-complete message.
struct IKE_CONNECTION_INFO
{
    std::string authToken;
    std::string authId;
    std::vector<unsigned char> authData;
    std::string profileUri;
    std::string profileHash;
};

// The data of one connection attempt, which its steps share: what its request
// was taken with (RequestStart: the host, the tunnel group, the fresh-connection
// and group-list-only marks, and the request's own record, RequestCancel, which
// says whether and how far the request was cancelled), the hosts it asked for and
// contacted with the gateway's name and the backup hosts left (AttemptHosts), the
// connect type of its last prompt, its failed mark, the gateway conversation and
// its data (ConnectIfcData, the aggregate-authentication record), the prompt set
// handed to the user, the post-login banner, the request answered locally, the
// attempt's path, and the values of the agent's auth-complete message. It also
// keeps what other threads hand to the attempt until its thread takes it in. A
// new attempt starts with its request's start values only, and is put in place
// complete (CurrentAttempt::renew): nothing an earlier request's attempt set
// reaches it; what outlives the attempt is the manager's RequestHistory, reached
// through history().
//
// The attempt belongs to the thread that works on its request (see the table at
// the top of ConnectMgr.h): the manager's thread with the event model, else the
// thread that drives the request's road, through a hold of it (see
// CurrentAttempt). Other threads, holding a share of it (CurrentAttempt::share),
// reach only what is said to be safe for them: the conversation's posture-token
// wait, the local enrollment mark, the path, the auth-complete values, the posted
// values, the hosts (under their own lock; not the gateway's name), the request's
// record (its own lock), and the connect type, the failed mark, the stop and the
// authenticated mark (atomics).
class Attempt
{
public:
    // The attempt's path (connectionType).
    static constexpr int kConnectionTypeNone = 1;
    static constexpr int kConnectionTypeSsl = 2;
    static constexpr int kConnectionTypeIpsec = 3;
    // New connections one request may ask for after an empty reply or a "hello".
    static constexpr int kMaxReplyRetries = 2;

    // callbacks is what the gateway conversation reaches the manager through;
    // history is what the attempts before this one left; start is what the
    // request was taken with, with its record (never null: ConnectRequest makes it).
    Attempt(IConnectIfcCB& callbacks, RequestHistory& history, const RequestStart& start);
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    ConnectIfcData& data() { return m_data; }
    RequestHistory& history() { return m_history; }
    // The aggregate-authentication record (its marker says whether aggregate
    // authentication is in use), which outlives the attempt in the history.
    AggAuth& aggAuth();
    // Whether aggregate authentication is in use; any thread may ask.
    bool isAggAuthEnabled();

    // The gateway conversation, made on first use; null (logged) when it cannot be made.
    IConnectIfc* getConnectIfc();
    // The conversation as it is (null when none was made); none is made here.
    IConnectIfc* conversation() { return m_pConnectIfc.get(); }
    // The conversation from now on (null drops it), handed the request's abort
    // token: once the request is cancelled (or from the start, when it was
    // already) its requests end at once. The old one is destroyed once neither the
    // posture library's thread nor a cancel's logout can reach it.
    void setConnectIfc(std::unique_ptr<IConnectIfc> conversation);
    // The logout of an ending request (a cancel's, the end's clean-up's, a failed
    // attempt's), on the thread that ends it: runs logout under an end of its own,
    // end and deadline (IConnectIfc::runLogout), although the request's token may
    // be aborted, the conversation kept in place meanwhile; without a
    // conversation, logout runs as it is (it then reaches no conversation).
    // logout's status.
    [[nodiscard]] long runEndLogout(std::shared_ptr<const CAbortToken> end,
                                    std::chrono::steady_clock::time_point deadline,
                                    const std::function<long()>& logout);
    // Whether the conversation waits for the posture token's result; any thread.
    bool isWaitingForPostureToken();

    // The prompt set shown to the user last, and the banner of the last successful
    // logon page.
    ConnectPromptInfo& connectPrompt() { return m_connectPrompt; }
    std::string& bannerText() { return m_bannerText; }
    const std::string& bannerText() const { return m_bannerText; }

    // The request answered here instead of by the gateway, at most one.
    std::unique_ptr<LocalRequest>& localRequest() { return m_pLocalRequest; }
    // A new local certificate-authority enrollment request becomes the local request.
    void makeLocalEnrollmentRequest();
    // Whether a local enrollment request is held; any thread.
    bool isLocalEnrollmentPending() const;

    // kConnectionTypeNone, Ssl or Ipsec (0 before the first request); any thread.
    // Kept in the history: the next request ends an IPsec tunnel of this one.
    int connectionType() const;
    void setConnectionType(int type);
    // Counts one more new connection of this request; false (logged) past the bound.
    bool takeReplyRetry();
    void resetReplyRetries() { m_replyRetries = 0; }
    // The user's answers are to be sent again once the road that asked for it has
    // ended (without the event model; with it an event asks).
    void setAnswersToSendAgain() { m_answersToSendAgain = true; }
    bool takeAnswersToSendAgain() { return std::exchange(m_answersToSendAgain, false); }
    // The agent's connect-interface request is due when the attempt's data is cleared.
    bool isAgentConnectIfcRequestPending() const { return m_agentConnectIfcRequestPending; }
    void setAgentConnectIfcRequestPending(bool pending) { m_agentConnectIfcRequestPending = pending; }
    // The hosts asked for and contacted, the gateway's name and the backup hosts
    // (see AttemptHosts for the threads).
    AttemptHosts& hosts() { return m_hosts; }
    // The tunnel group asked for, until the first request document carried it.
    const std::string& connectGroup() const { return m_connectGroup; }
    void forgetConnectGroup() { m_connectGroup.clear(); }
    // Whether the attempt started from scratch (false after a tunnel-group change),
    // and whether its request only shows the gateway's groups.
    bool isFreshConnection() const { return m_freshConnection; }
    bool isGroupListOnly() const { return m_groupListOnly; }
    // The attempt's marks, which the engine reads on its own threads (and sets,
    // for the connect type): the connect type of the last prompt and whether the
    // gateway could not be reached.
    bool isLastConnectType(ConnectPromptType type) const { return m_lastConnectType == type; }
    void setLastConnectType(ConnectPromptType type) { m_lastConnectType = type; }
    ConnectPromptType getLastConnectType() const { return m_lastConnectType; }
    bool isConnectRequestFailed() const { return m_connectRequestFailed; }
    void setConnectRequestFailed(bool failed) { m_connectRequestFailed = failed; }
    // The record of the request the attempt runs for: its identity, its cancel,
    // the tunnel it handed to the agent and the waits a cancel cuts short. Any thread.
    RequestCancel& request() { return *m_pRequest; }
    const std::shared_ptr<RequestCancel>& shareRequest() const { return m_pRequest; }
    // Whether the attempt's road goes no further: its request was cancelled or has
    // ended (RequestCancel::isStopped), or a tunnel group chosen while the road
    // waited for the user's answer is still to be made. Any thread.
    bool isStopped() const;
    // A tunnel group chosen for this attempt's request ended the road's wait for
    // the user's answer: the road ends, and the change's event, handled next on the
    // same thread, takes the mark back whether it makes the change or drops it
    // (the attempt's own thread).
    void setGroupChangePending(bool pending) { m_groupChangePending = pending; }
    // The gateway authenticated the attempt (its session came): from then on no
    // tunnel group is chosen for it, and its post-login banner's wait is not ended
    // by one. Set by the attempt's own thread; any thread may ask.
    void setAuthenticated() { m_authenticated = true; }
    bool isAuthenticated() const { return m_authenticated; }
    // The stand-in for the time between two requests answers the engine as the
    // attempt that ended did (the host it contacted last and its marks), and keeps
    // the gateway's name for a reconnect; it is filled before it is put in place.
    void keepOutcomeOf(Attempt& ended);
    // The auth-complete values, copied and replaced under a lock of their own.
    IKE_CONNECTION_INFO getIkeConnectionInfo();
    void setIkeConnectionInfo(IKE_CONNECTION_INFO info);

    // From other threads: the user's answer to a proxy's credential prompt, and
    // the agent's single-sign-on logout URL. The attempt's thread takes them in
    // with takePosted before each event and downloader run, and the URL alone
    // before a single-sign-on logout.
    void postProxy(const ProxyIfc& proxy);
    void postAgentSsoLogoutUrl(const std::string& url);
    void takePosted();
    void takePostedAgentSsoLogoutUrl();
    // The agent's single-sign-on logout URL into the attempt (its thread only).
    void setAgentSsoLogoutUrl(const std::string& url);

private:
    IConnectIfcCB& m_callbacks;
    RequestHistory& m_history;
    ConnectIfcData m_data;
    // Orders setConnectIfc against the posture library thread's read and the
    // cancel's logout, which holds it while it runs; the attempt's own thread reads
    // m_pConnectIfc without it.
    std::mutex m_connectIfcLock;
    std::unique_ptr<IConnectIfc> m_pConnectIfc;
    ConnectPromptInfo m_connectPrompt{""};
    std::string m_bannerText;
    std::unique_ptr<LocalRequest> m_pLocalRequest;
    // The live enrollment requests (LocalEnrollmentRequest counts itself here).
    std::shared_ptr<std::atomic<int>> m_pLiveEnrollmentRequests = std::make_shared<std::atomic<int>>(0);
    int m_replyRetries = 0;
    bool m_answersToSendAgain = false;
    bool m_agentConnectIfcRequestPending = false;
    AttemptHosts m_hosts;
    std::string m_connectGroup;
    const bool m_freshConnection;
    const bool m_groupListOnly;
    std::atomic<ConnectPromptType> m_lastConnectType{ConnectPromptType_Eap};
    std::atomic<bool> m_connectRequestFailed{false};
    std::atomic<bool> m_groupChangePending{false};
    std::atomic<bool> m_authenticated{false};
    const std::shared_ptr<RequestCancel> m_pRequest;
    std::mutex m_ikeConnectionInfoLock;
    IKE_CONNECTION_INFO m_ikeConnectionInfo;
    // Guards the posted values only; nothing is called under it.
    std::mutex m_postedLock;
    std::shared_ptr<const ProxyIfc> m_pPostedProxy;
    std::optional<std::string> m_postedAgentSsoLogoutUrl;
};
