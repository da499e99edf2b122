#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>

#include "Api/Surface/ClientIfc.h"
#include "Common/Foundation/Utility/SecureString.h"

// The longest a request may wait without ending, in milliseconds: the longest
// wait of a connection (three minutes for the tunnel after authentication) plus
// a margin. Test builds set a shorter bound.
#ifndef VQC_CLI_REQUEST_TIMEOUT_MS
#define VQC_CLI_REQUEST_TIMEOUT_MS 240000
#endif

// The request one run of the command-line client carries out.
enum RequestType : int
{
    REQ_CONNECT = 0,
    REQ_GROUPLIST = 1,
    REQ_STATE = 2,
    REQ_STATISTICS = 3,
    REQ_DISCONNECT = 4,
    REQ_END = 5
};

// The command-line client: issues one request through the API, prints what the
// callbacks report, and waits for queued events until a callback ends the request
// or the request has waited longer than the API ever lets it take. Callbacks run
// on the main thread inside ClientIfc::ProcessEvents; the API's threads only call
// EventAvailable, which wakes the main thread.
class CLIClientImpl : public ClientIfc
{
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{VQC_CLI_REQUEST_TIMEOUT_MS};

    explicit CLIClientImpl(std::chrono::milliseconds requestTimeout = kRequestTimeout);
    ~CLIClientImpl() override;

    // Keeps the credentials for the prompt and starts the connection. The password
    // is taken by reference to a secure string and wiped by the caller's object; the
    // copy kept here for the gateway's forms is wiped once the request has ended.
    void connect(const std::string& host, const std::string& user, const SecureString<std::string>& password,
                 const std::string& group);
    void showGroups(const std::string& host);
    void disconnect();
    void getStats();
    void printHostList();
    void printDefaultHost();
    void SetRequestType(RequestType type);
    // Delivers events as they become available until the request has ended; false
    // when it timed out (reported). A refused connect still has its queued events
    // (the notices saying why) delivered once.
    bool ProcessEvents();
    // The connect request ended without a tunnel, or the group request without the
    // gateway's form: refused, or the attempt failed.
    bool connectFailed() const { return mb_connectFailed; }

    void StatsCB(VPNStats& stats) override;
    void StateCB(VPNState state, VPNSubState subState, std::string stateText) override;
    void BannerCB(const std::string& banner) override;
    void PreConnectReminderCB(const std::string& reminder) override;
    void NoticeCB(const std::string& notice, MessageType type, bool sensitive) override;
    void ExitNoticeCB(const std::string& notice, int exitCode) override;
    void ServiceReadyCB() override;
    void UserPromptCB(ConnectPromptInfo& prompt) override;
    void CertBlockedCB(const std::string& server) override;
    void CertWarningCB(const std::string& server, const std::list<std::string>& certErrors,
                       bool importAllowed) override;
    void EventAvailable() override;

private:
    // Fills the answers: user, password and group from the command line, the
    // certificate store's password from standard input. False when the input ended
    // before an answer.
    bool setUserData(ConnectPromptInfo& prompt);
    void printGroupList(ConnectPromptInfo& prompt);

    static const std::string SEP;

    RequestType me_RequestType = REQ_END;
    std::string ms_user;
    SecureString<std::string> ms_pswd;
    std::string ms_group;
    // mtx guards mb_eventAvailable and goes with eventCondition; it is never held
    // while the API runs callbacks, so EventAvailable never waits on the main thread.
    std::mutex mtx;
    std::condition_variable eventCondition;
    // Written and read on the main thread only.
    bool mb_exit = false;
    bool mb_eventAvailable = false;
    bool mb_ConnectingStateReceived = false;
    bool mb_connectFailed = false;
    std::chrono::milliseconds m_requestTimeout;
};
