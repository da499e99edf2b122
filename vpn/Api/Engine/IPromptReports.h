#pragma once

#include <list>
#include <string>

class ConnectPromptInfo;
class ProxyIfc;

// The prompts and questions the connection manager, the agent model, the
// certificate enrollment and the engine's request parts hand to the application,
// and the user's answers they read back. ClientIfcInternal implements it,
// GuardedEngine for the parts on other threads.
class IPromptReports
{
public:
    virtual ~IPromptReports() = default;

    virtual void setUserPrompt(ConnectPromptInfo& prompt) = 0;
    virtual void sendSSoLogoutPrompt(ConnectPromptInfo& prompt) = 0;
    virtual ConnectPromptInfo getConnectPromptInfo() = 0;
    virtual void resetConnectPromptPasswordData() = 0;
    virtual void insertStateToConnectPrompt(ConnectPromptInfo& prompt) = 0;
    virtual void setProxyAuthPrompts(ProxyIfc* proxy, const std::string& text) = 0;
    virtual void setBanner(const std::string& banner) = 0;
    virtual void setPreConnectReminder(const std::string& reminder) = 0;
    virtual void setCertBlocked(const std::string& text) = 0;
    virtual void setCertWarning(const std::string& server, const std::list<std::string>& reasons,
                                bool importAllowed) = 0;
    virtual bool getUserResponse() = 0;
    virtual bool isUserResponseSet() = 0;
    virtual bool getCertImportResponse() = 0;
    virtual void linuxCertImportWarnUser() = 0;
    virtual void linuxCertImportWarnUserResponse(bool accepted) = 0;
};
