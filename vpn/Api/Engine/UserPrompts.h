#pragma once

#include <list>
#include <memory>
#include <string>

#include "Api/Engine/UserResponses.h"
#include "Api/Model/ClientIfcTypes.h"

class AgentIfc;
class CManualLock;
class ConnectPromptInfo;
class EventMgr;
class HostsService;
class IConnectMgr;
class IUserPromptsReports;
class ProxyIfc;
class SCEPIfc;

// The engine's prompts and questions to the user and the answers that come back:
// the hand-over of a prompt to the event manager, the banner, the reminder and the
// certificate questions with their yes/no answers, the proxy's credential prompt,
// and the parts of a submitted prompt's answer that the engine handles before the
// connection manager gets it (a connect prompt's host, a single-sign-on token the
// agent decodes, the answers that belong to certificate enrollment). The connect
// prompt that carries the submitted answer is the engine's, under its prompt lock.
class UserPrompts
{
public:
    // The unique_ptr references are the engine's slots, filled by its Init;
    // usingEventModel is the engine's flag.
    UserPrompts(IUserPromptsReports& reports, HostsService& hosts, const std::unique_ptr<EventMgr>& eventMgr,
                const std::unique_ptr<AgentIfc>& agentIfc, const std::unique_ptr<IConnectMgr>& connectMgr,
                const std::unique_ptr<SCEPIfc>& scepIfc, const std::unique_ptr<ConnectPromptInfo>& connectPrompt,
                CManualLock& promptLock, CManualLock& responseLock, const bool& usingEventModel);
    UserPrompts(const UserPrompts&) = delete;
    UserPrompts& operator=(const UserPrompts&) = delete;

    // Hands a prompt to the event manager and asks the application to show itself.
    void setUserPrompt(ConnectPromptInfo& prompt);
    void sendSSoLogoutPrompt(ConnectPromptInfo& prompt);
    ConnectPromptInfo getConnectPromptInfo();
    void resetConnectPromptPasswordData();
    // Forgets the connect prompt's answers (the tunnel is up).
    void resetConnectPrompt();
    void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text);

    void setBanner(const std::string& banner);
    void setPreConnectReminder(const std::string& reminder);
    void setCertBlocked(const std::string& text);
    void setCertWarning(const std::string& server, const std::list<std::string>& reasons, bool importAllowed);
    void setBannerResponse(bool accepted);
    void setPreConnectReminderResponse();
    void setCertBlockedResponse(bool accepted);
    void setCertWarningResponse(bool accepted, bool import);
    bool getUserResponse();
    bool isUserResponseSet();
    bool getCertImportResponse();
    void linuxCertImportWarnUser();
    void linuxCertImportWarnUserResponse(bool accepted);
    void setLastVpnError(VPNError error);
    VPNError getLastVpnError();

    // The parts of a submitted answer (UserSubmit holds the engine's response lock).
    // The single-sign-on entry of the submitted prompt: a token the application
    // marked as encoded is replaced by the agent's decoding. False when there is no
    // such entry, its value is empty, or the decoding failed (the value then stays).
    bool decodeSSOToken();
    // The answer to a connect prompt (type 4): connect to its host.
    void submitConnectPrompt();
    // Whether the submitted answer belongs to certificate enrollment: an enrollment
    // dialogue of the agent is open, or the user chose enrollment and the profile
    // enrolls the connect host by SCEP.
    bool isSCEPRedirect();
    // Hands that answer to the enrollment: to the agent's dialogue, or as a legacy
    // enrollment request for the connect host. The answer's secrets are wiped.
    void processSCEPRedirect();

private:
    IUserPromptsReports& m_reports;
    HostsService& m_hosts;
    const std::unique_ptr<EventMgr>& m_pEventMgr;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    const std::unique_ptr<IConnectMgr>& m_pConnectMgr;
    const std::unique_ptr<SCEPIfc>& m_pScepIfc;
    const std::unique_ptr<ConnectPromptInfo>& m_pConnectPrompt;
    CManualLock& m_promptLock;
    CManualLock& m_responseLock;
    const bool& m_bUsingEventModel;
    UserResponses m_responses;
};
