#include "Api/apiDoc/examples/CLI/CLIClientImpl.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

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

// One line of standard input, not echoed on a terminal; false at the end of the
// input.
bool readSecretLine(SecureString<std::string>& line)
{
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal)
    {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        static_cast<void>(::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet));
    }
    std::string& text = line;
    text.clear();
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
    {
        text.push_back(static_cast<char>(c));
    }
    if (terminal)
    {
        static_cast<void>(::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved));
        printf("\n");
    }
    return c != EOF || !text.empty();
}
} // namespace

CLIClientImpl::CLIClientImpl(std::chrono::milliseconds requestTimeout) : m_requestTimeout(requestTimeout) {}

CLIClientImpl::~CLIClientImpl() = default;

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
    if (!ClientIfc::connect(host))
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
        mb_exit = true;
    }
}

void CLIClientImpl::printHostList()
{
    std::string text;
    for (const std::string& host : ClientIfc::getHostNames())
    {
        text += host + SEP;
    }
    printf("Host List:\n\t%s\n", text.c_str());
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
    const auto deadline = std::chrono::steady_clock::now() + m_requestTimeout;
    while (!mb_exit)
    {
        {
            std::unique_lock<std::mutex> lock(mtx);
            if (!eventCondition.wait_until(lock, deadline, [this] { return mb_eventAvailable; }))
            {
                printf("No answer from the vpn service in time, check log\n");
                return false;
            }
            mb_eventAvailable = false;
        }
        ClientIfc::ProcessEvents();
    }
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

void CLIClientImpl::StateCB(VPNState state, VPNSubState /*subState*/, std::string stateText)
{
    printf("Current State (%d): %s\n", static_cast<int>(state), stateText.c_str());
    switch (me_RequestType)
    {
    // A group request ends with the gateway's first form (UserPromptCB); should
    // the attempt end without one, it ends as a connect request does.
    case REQ_CONNECT:
    case REQ_GROUPLIST:
        if (state == CONNECTED)
        {
            mb_exit = true;
        }
        if (state == CONNECTING)
        {
            mb_ConnectingStateReceived = true;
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
        mb_exit = true;
        break;
    case REQ_DISCONNECT:
        if (state == DISCONNECTED)
        {
            mb_exit = true;
        }
        break;
    default:
        break;
    }
}

void CLIClientImpl::UserPromptCB(ConnectPromptInfo& prompt)
{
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
        if (!setUserData(prompt))
        {
            // The input ended before the answer: the prompt is not answered.
            prompt.setCanceled(true);
        }
        ClientIfc::UserSubmit();
    }
    else if (me_RequestType == REQ_GROUPLIST)
    {
        printGroupList(prompt);
        mb_exit = true;
    }
}

bool CLIClientImpl::setUserData(ConnectPromptInfo& prompt)
{
    printf("User Message: %s\n", prompt.getMessage().c_str());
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
        else if (entry->getPromptName() == kCertStorePassword)
        {
            SecureString<std::string> answer;
            if (!readSecretLine(answer))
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
    mb_exit = true;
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
    static_cast<void>(getchar());
    ClientIfc::setPreConnectReminderResponse();
}

void CLIClientImpl::NoticeCB(const std::string& notice, MessageType type, bool /*sensitive*/)
{
    const char* word = "Unknown";
    switch (type)
    {
    case MsgType_Error:
        word = "Error";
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
