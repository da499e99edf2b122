#include "Api/apiDoc/examples/CLI/CLIClientImpl.h"

#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Api/Model/ProtocolInfo.h"
#include "Api/Model/VPNStats.h"

const std::string CLIClientImpl::SEP = "\n\t";

namespace
{
// The authentication error of a prompt whose group signs on in an embedded browser.
constexpr int kAuthTypeNotSupportedInCli = 1003;
// The entry of the prompt for the password of the client certificate's key.
const char kCertStorePassword[] = "certstorepswd";
// The exit status of an attempt whose tunnel came up, and of one that failed or
// whose outcome is not known; of a state, statistics or disconnect request whose
// result was printed.
constexpr int kTunnelUpStatus = 0;
constexpr int kNoOutcomeStatus = 1;
constexpr int kResultStatus = 0;

// One line of standard input, read byte by byte so that nothing beyond it is
// buffered; a secret is not echoed on a terminal, whose settings are restored on
// every way out. The label is shown only to a user at a terminal. False at the
// end of the input, and when interruptFd became readable (the run was
// interrupted) before the line was complete.
bool readInputLine(SecureString<std::string>& line, bool secret, const std::string& label, int interruptFd)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    if (terminal && !label.empty())
    {
        printf("%s ", label.c_str());
        fflush(stdout);
    }
    termios saved{};
    const bool quiet = secret && terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet)
    {
        termios noEcho = saved;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        static_cast<void>(::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho));
    }
    std::string& text = line;
    text.clear();
    bool complete = false;
    for (;;)
    {
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            break;
        }
        if (ready[1].revents != 0)
        {
            break;
        }
        char c = 0;
        const ssize_t count = ::read(STDIN_FILENO, &c, 1);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0 || c == '\n')
        {
            complete = count == 1 || !text.empty();
            break;
        }
        text.push_back(c);
    }
    if (quiet)
    {
        static_cast<void>(::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved));
        printf("\n");
    }
    return complete;
}

// Whether two host names name the same host (names compare without case).
bool sameHost(const std::string& a, const std::string& b)
{
    return !a.empty() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}
} // namespace

CLIClientImpl::CLIClientImpl(std::chrono::milliseconds requestTimeout) : m_requestTimeout(requestTimeout) {}

CLIClientImpl::~CLIClientImpl() = default;

void CLIClientImpl::watchSignals()
{
    long status = 0;
    m_pSignals = std::make_unique<CLISignalWatcher>(status, [this] { interrupt(); });
    if (status != 0)
    {
        // The signals keep their default action and end the run at once, as they
        // would for any program.
        m_pSignals.reset();
    }
}

int CLIClientImpl::interruptFd() const
{
    return m_pSignals != nullptr ? m_pSignals->interruptFd() : -1;
}

void CLIClientImpl::SetRequestType(RequestType type)
{
    me_RequestType = type;
}

void CLIClientImpl::connect(const std::string& host, const std::string& user, const SecureString<std::string>& password,
                            const std::string& group)
{
    SetRequestType(REQ_CONNECT);
    ms_user = user;
    ms_pswd = password;
    ms_group = group;
    if (ClientIfc::isConnected(false))
    {
        // The API refuses a second tunnel: the request is met when the one that is
        // up goes where the user asked, which the session's statistics tell.
        ms_requestedHost = host;
        mb_tunnelAlreadyUp = true;
        // A tunnel is up whatever happens: an interrupt leaves it, and the run
        // says what it found, or that it does not know.
        settle(kNoOutcomeStatus);
        ClientIfc::getStats();
        return;
    }
    settle(kNoOutcomeStatus);
    if (!ClientIfc::connect(host))
    {
        // Refused at once: the notices saying why are queued; deliver them and end.
        mb_connectFailed = true;
        mb_exit = true;
    }
}

void CLIClientImpl::showGroups(const std::string& host)
{
    SetRequestType(REQ_GROUPLIST);
    settle(kNoOutcomeStatus);
    if (!ClientIfc::connect(host, ConnectInitiator_GroupList))
    {
        mb_connectFailed = true;
        mb_exit = true;
    }
}

void CLIClientImpl::disconnect()
{
    SetRequestType(REQ_DISCONNECT);
    ClientIfc::disconnect();
}

void CLIClientImpl::getStats()
{
    SetRequestType(REQ_STATISTICS);
    if (ClientIfc::isConnected(false))
    {
        ClientIfc::getStats();
    }
    else
    {
        printf("Tunnel not up, no stats to print.\n");
        endWithResult();
    }
}

void CLIClientImpl::printHostList()
{
    // Name by name into the fully buffered output, not joined into one text first: a
    // list of many thousand hosts is not held twice.
    fputs("Host List:\n\t", stdout);
    for (const std::string& host : ClientIfc::getHostNames())
    {
        fputs(host.c_str(), stdout);
        fputs(SEP.c_str(), stdout);
    }
    fputs("\n", stdout);
}

void CLIClientImpl::printDefaultHost()
{
    printf("Default host: %s\n", ClientIfc::getDefaultHostName().c_str());
}

bool CLIClientImpl::ProcessEvents()
{
    if (mb_connectFailed)
    {
        ClientIfc::ProcessEvents();
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + m_requestTimeout;
    while (!mb_exit)
    {
        bool interrupted = false;
        {
            std::unique_lock<std::mutex> lock(mtx);
            const CLISignalWatcher::NotHere signalsElsewhere;
            if (!eventCondition.wait_until(lock, deadline, [this] { return mb_eventAvailable || mb_interrupted; }))
            {
                printf(interruptSignal() != 0 ? "The interrupted request did not end in time, check log\n"
                                              : "No answer from the vpn service in time, check log\n");
                return false;
            }
            mb_eventAvailable = false;
            interrupted = std::exchange(mb_interrupted, false);
        }
        // Events queued before the signal are delivered first: they tell how far
        // the attempt has come.
        ClientIfc::ProcessEvents();
        if (interrupted && !mb_exit)
        {
            deadline = std::min(deadline, std::chrono::steady_clock::now() + kInterruptedWait);
            stopRequest();
        }
    }
    // Once the request's last delivery is in: a DISCONNECTED in it after the
    // CONNECTED leaves no tunnel that the signal came too late for.
    reportTooLate();
    return true;
}

void CLIClientImpl::EventAvailable()
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        mb_eventAvailable = true;
    }
    eventCondition.notify_one();
}

void CLIClientImpl::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        mb_interrupted = true;
    }
    eventCondition.notify_one();
}

void CLIClientImpl::stopRequest()
{
    if ((me_RequestType != REQ_CONNECT && me_RequestType != REQ_GROUPLIST) || mb_tunnelAlreadyUp)
    {
        // No attempt was started: there is nothing to end.
        mb_exit = true;
        return;
    }
    requestCancel();
}

void CLIClientImpl::requestCancel()
{
    if (std::exchange(mb_cancelRequested, true))
    {
        return;
    }
    // Once: the API's cancel logs the gateway's session out, tells the agent, and
    // takes down a tunnel the agent was handed; then it reports DISCONNECTED.
    ClientIfc::cancel();
    // Printed once the cancel was asked for, not before: whatever the gateway or the
    // agent does after this line meets the cancel. The end-to-end tests of the
    // interruption let the answers they hold go on this line.
    printf("Interrupted: ending the connection attempt.\n");
}

void CLIClientImpl::endWithResult()
{
    mb_exit = true;
    if (interruptSignal() == 0)
    {
        // A signal from now on comes after the result: it leaves the exit status.
        settle(kResultStatus);
    }
}

void CLIClientImpl::settle(int status)
{
    if (m_pSignals != nullptr)
    {
        m_pSignals->settle(status);
    }
}

void CLIClientImpl::reportTooLate()
{
    if (mb_tunnelStillUp && interruptSignal() != 0 && !std::exchange(mb_tooLateReported, true))
    {
        printf("Interrupted too late: the VPN tunnel is up.\n");
    }
}

int CLIClientImpl::exitStatus(int requestStatus)
{
    if (interruptSignal() == 0)
    {
        return requestStatus;
    }
    // The signal may have come only after the request ended.
    reportTooLate();
    return m_pSignals->settledStatus();
}

void CLIClientImpl::StateCB(VPNState state, VPNSubState /*subState*/, std::string stateText)
{
    if (me_RequestType == REQ_STATE && std::exchange(mb_statePrinted, true))
    {
        // The engine may report the same state again (a session's news refreshes
        // it) before the request ends: "state" prints only the first.
        return;
    }
    printf("Current State (%d): %s\n", static_cast<int>(state), stateText.c_str());
    switch (me_RequestType)
    {
    // A group request ends with the gateway's first form (UserPromptCB); should
    // the attempt end without one, it ends as a connect request does.
    case REQ_CONNECT:
    case REQ_GROUPLIST:
        if (mb_tunnelAlreadyUp)
        {
            // The tunnel's statistics end the request.
            break;
        }
        if (state == CONNECTING)
        {
            mb_ConnectingStateReceived = true;
        }
        if (mb_cancelRequested)
        {
            // Interrupted: the run ends with the end of the attempt, which the API's
            // cancel reports once the gateway and the agent heard of it (a tunnel
            // coming up meanwhile is the cancel's to take down).
            if (state == DISCONNECTED && !ClientIfc::isConnectRequestActive())
            {
                mb_connectFailed = true;
                mb_exit = true;
                SecureString<std::string>::Reset(ms_pswd);
                // Nothing of the attempt is left: the run ends as the signal would
                // have ended it.
                settle(CLISignalWatcher::kSignalStatus);
            }
            break;
        }
        if (state == CONNECTED)
        {
            // Up before the interrupt was acted on: no cancel follows, and a signal
            // already recorded came too late (said once the delivery is over).
            mb_exit = true;
            mb_tunnelCameUp = true;
            mb_tunnelStillUp = true;
            settle(kTunnelUpStatus);
        }
        else if (state == DISCONNECTED && mb_tunnelStillUp)
        {
            // Down again in the same delivery: the request leaves no tunnel.
            mb_tunnelStillUp = false;
            mb_connectFailed = true;
            settle(kNoOutcomeStatus);
        }
        if (state == DISCONNECTED && (mb_ConnectingStateReceived || !ClientIfc::isConnectRequestActive()))
        {
            // The attempt ended without a tunnel, or before the gateway's form came
            // (a DISCONNECTED state that reaches us while the request still runs is
            // the one from before it).
            mb_connectFailed = true;
            mb_exit = true;
        }
        if (mb_exit)
        {
            // The request is over: no form asks for the password again.
            SecureString<std::string>::Reset(ms_pswd);
        }
        break;
    case REQ_STATE:
        endWithResult();
        break;
    case REQ_DISCONNECT:
        if (state == DISCONNECTED)
        {
            endWithResult();
        }
        break;
    default:
        break;
    }
}

void CLIClientImpl::UserPromptCB(ConnectPromptInfo& prompt)
{
    if (me_RequestType == REQ_CONNECT && (mb_tunnelCameUp || mb_tunnelAlreadyUp))
    {
        // The tunnel is up (it came up for this request, or was up before it), and
        // a prompt now shows its state (in quarantine with a button that takes it
        // down) or is not this request's. It is left unanswered, signal or not: a
        // cancel would end the session the tunnel runs on, and the credentials are
        // the answer to the gateway's login form alone. The request ends as it
        // would have ended without it.
        printf("User Message: %s\n", prompt.getMessage().c_str());
        return;
    }
    if (me_RequestType == REQ_CONNECT && (mb_cancelRequested || interruptSignal() != 0))
    {
        // The run was interrupted (its signal may be on its way to the main loop):
        // the attempt is cancelled, and no answer leaves for the gateway.
        requestCancel();
        prompt.setCanceled(true);
        ClientIfc::UserSubmit();
        return;
    }
    if (me_RequestType == REQ_CONNECT)
    {
        if (prompt.getAuthenticationError() == kAuthTypeNotSupportedInCli)
        {
            // The gateway's group needs a browser this client cannot show: the
            // same answers would only be refused again.
            printf("User Message: %s\n", prompt.getMessage().c_str());
            prompt.setCanceled(true);
            ClientIfc::UserSubmit();
            return;
        }
        const bool proxyPrompt = prompt.getConnectPromptType() == ConnectPromptType_ProxyAuthentication;
        if (proxyPrompt && mb_proxyAnswered)
        {
            // The proxy asks again: it refused the credentials, and asking for new
            // ones could go on for ever. The attempt ends.
            printf("User Message: %s\n", prompt.getMessage().c_str());
            printf("The proxy refused the credentials.\n");
            prompt.setCanceled(true);
            ClientIfc::UserSubmit();
            return;
        }
        if (isRefusedAnswer(prompt))
        {
            // The prompt this client answered came back: its answer was refused (a
            // wrong password, a wrong key password, input the library refused). The
            // command line has no other answer, so the attempt ends here.
            if (prompt.hasAuthenticationError())
            {
                printf("User Message: %s\n", prompt.getMessage().c_str());
            }
            prompt.setCanceled(true);
            ClientIfc::UserSubmit();
            return;
        }
        mb_proxyAnswered = mb_proxyAnswered || proxyPrompt;
        if (!setUserData(prompt))
        {
            // The input ended, or the run was interrupted, before the answer: the
            // prompt is not answered (an interrupted run cancels the attempt).
            if (interruptSignal() != 0)
            {
                requestCancel();
            }
            prompt.setCanceled(true);
        }
        ms_answeredPrompt.clear();
        prompt.getListPromptNames(ms_answeredPrompt);
        mb_errorSinceAnswer = false;
        ClientIfc::UserSubmit();
    }
    else if (me_RequestType == REQ_GROUPLIST)
    {
        printGroupList(prompt);
        mb_exit = true;
        // The request is met; the detach ends the attempt at its form.
        settle(CLISignalWatcher::kSignalStatus);
    }
}

bool CLIClientImpl::isRefusedAnswer(const ConnectPromptInfo& prompt) const
{
    if (ms_answeredPrompt.empty() || prompt.getConnectPromptType() == ConnectPromptType_StateAndHost ||
        !(prompt.hasAuthenticationError() || mb_errorSinceAnswer))
    {
        return false;
    }
    std::list<std::string> names;
    prompt.getListPromptNames(names);
    return names == ms_answeredPrompt;
}

bool CLIClientImpl::setUserData(ConnectPromptInfo& prompt)
{
    printf("User Message: %s\n", prompt.getMessage().c_str());
    // The proxy's user name and password (and NTLM domain) are read from the input.
    const bool proxyPrompt = prompt.getConnectPromptType() == ConnectPromptType_ProxyAuthentication;
    std::list<std::string> names;
    prompt.getListPromptNames(names);
    for (const std::string& name : names)
    {
        PromptEntry* entry = prompt.getPromptEntry(name);
        if (entry == nullptr)
        {
            continue;
        }
        if (entry->getPromptType() == Prompt_Combo)
        {
            entry->setValue(ms_group);
        }
        if (entry->getPromptName() == PromptEntry::Username)
        {
            entry->setValue(ms_user);
        }
        else if (entry->getPromptName() == PromptEntry::Password)
        {
            entry->setValue(ms_pswd);
        }
        else if (entry->getPromptName() == kCertStorePassword ||
                 (proxyPrompt && (entry->getPromptType() == Prompt_Input || entry->getPromptType() == Prompt_Password)))
        {
            SecureString<std::string> answer;
            const bool secret =
                entry->getPromptName() == kCertStorePassword || entry->getPromptType() == Prompt_Password;
            if (!readInputLine(answer, secret, proxyPrompt ? entry->getPromptLabel() : std::string(), interruptFd()))
            {
                return false;
            }
            entry->setValue(answer);
        }
    }
    return true;
}

void CLIClientImpl::printGroupList(ConnectPromptInfo& prompt)
{
    std::list<std::string> names;
    prompt.getListPromptNames(names);
    for (const std::string& name : names)
    {
        PromptEntry* entry = prompt.getPromptEntry(name);
        if (entry == nullptr || entry->getPromptType() != Prompt_Combo)
        {
            continue;
        }
        std::string text;
        for (const std::string& option : entry->getValueOptions())
        {
            text += SEP + option;
        }
        printf("Group List: %s\n", text.c_str());
    }
}

void CLIClientImpl::StatsCB(VPNStats& stats)
{
    if (me_RequestType == REQ_CONNECT && mb_tunnelAlreadyUp)
    {
        endConnectWhileConnected(stats);
        return;
    }
    if (me_RequestType != REQ_STATISTICS)
    {
        return;
    }
    std::string text;
    auto addItem = [&](std::string label, std::string value)
    { text += SEP + VPNStats::getTranslatedLabel(label) + value; };
    for (const std::string* label : {&VPNStats::State, &VPNStats::TunnelingMode, &VPNStats::TimeConnected,
                                     &VPNStats::BytesSent, &VPNStats::BytesReceived})
    {
        std::string key = *label;
        addItem(key, stats.getStatValue(key));
    }
    for (ProtocolInfo* protocol : stats.getProtocolInfo())
    {
        if (protocol == nullptr || !protocol->isActive())
        {
            continue;
        }
        for (const std::string* label : {&ProtocolInfo::Cipher, &ProtocolInfo::Protocol, &ProtocolInfo::Compression})
        {
            std::string key = *label;
            addItem(key, protocol->getProtocolValue(key));
        }
    }
    printf("VPN Stats:%s\n", text.c_str());
    endWithResult();
}

void CLIClientImpl::endConnectWhileConnected(VPNStats& stats)
{
    const std::string tunnelHost =
        stats.hasSessionInfo() ? stats.getStatValue(VPNStats::ServerHostName) : ClientIfc::getConnectHost();
    mb_exit = true;
    if (sameHost(tunnelHost, ms_requestedHost) || sameHost(ClientIfc::getConnectHost(), ms_requestedHost))
    {
        printf("The VPN tunnel to %s is already up.\n", tunnelHost.c_str());
        settle(kTunnelUpStatus);
        return;
    }
    printf("Not connecting to %s: the VPN tunnel to %s is up; disconnect it first.\n", ms_requestedHost.c_str(),
           tunnelHost.empty() ? "another secure gateway" : tunnelHost.c_str());
    mb_connectFailed = true;
}

void CLIClientImpl::BannerCB(const std::string& /*banner*/)
{
    ClientIfc::setBannerResponse(true);
}

void CLIClientImpl::PreConnectReminderCB(const std::string& reminder)
{
    printf("\n%s", reminder.c_str());
    printf("Press enter key to continue... ");
    fflush(stdout);
    // Acknowledged however the wait ends, so that the attempt goes on to its
    // cancel when the run was interrupted.
    SecureString<std::string> line;
    static_cast<void>(readInputLine(line, false, "", interruptFd()));
    ClientIfc::setPreConnectReminderResponse();
}

void CLIClientImpl::NoticeCB(const std::string& notice, MessageType type, bool /*sensitive*/)
{
    const char* word = "Unknown";
    switch (type)
    {
    case MsgType_Error:
        word = "Error";
        mb_errorSinceAnswer = true;
        break;
    case MsgType_Warn:
        word = "Warn";
        break;
    case MsgType_Info:
        word = "Info";
        break;
    default:
        break;
    }
    printf("Notice (%s): %s\n", word, notice.c_str());
}

void CLIClientImpl::ExitNoticeCB(const std::string& notice, int exitCode)
{
    printf("ExitNoticeCB (%d): %s\n", exitCode, notice.c_str());
}

void CLIClientImpl::ServiceReadyCB() {}

// A certificate problem on the gateway is always refused; the user is told why.
void CLIClientImpl::CertBlockedCB(const std::string& server)
{
    printf("Refused the untrusted server %s: untrusted servers are blocked.\n", server.c_str());
    ClientIfc::setCertBlockedResponse(false);
}

void CLIClientImpl::CertWarningCB(const std::string& server, const std::list<std::string>& certErrors,
                                  bool /*importAllowed*/)
{
    printf("Refused the certificate of the untrusted server %s:\n", server.c_str());
    for (const std::string& reason : certErrors)
    {
        printf("\t%s\n", reason.c_str());
    }
    ClientIfc::setCertWarningResponse(false, false);
}
