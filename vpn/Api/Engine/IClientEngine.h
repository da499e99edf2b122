#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Engine/IAgentReports.h"
#include "Api/Engine/IConnectionReports.h"
#include "Api/Engine/IEngineService.h"
#include "Api/Engine/IHostReports.h"
#include "Api/Engine/INoticeReports.h"
#include "Api/Engine/IPromptReports.h"
#include "Api/Engine/IStateReports.h"
#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "ClientType.h"
#include "NetworkStateTypes.h"

class CSharedAccessLock;
class EventMgr;
class HostEntry;
class IEngineHost;
class PreferenceInfo;

// The API engine as the facade (ClientIfcBase) holds it: every operation the
// facade forwards under its "Internal Access" lock. What an application asks is
// declared here; what the engine's own parts report and ask (and the facade
// passes on for them too) are the narrower interfaces this extends, one for each
// kind of report. They are virtual bases, shared with the interface each part
// reports through (IAgentIfcReports, IConnectRequestsReports, ...), so the engine
// implements each once. ClientIfcInternal is the engine; CreateClientEngine makes
// it. A test double implements this interface.
class IClientEngine : public virtual IEngineService,
                      public virtual INoticeReports,
                      public virtual IStateReports,
                      public virtual IPromptReports,
                      public virtual IConnectionReports,
                      public virtual IHostReports,
                      public virtual IAgentReports
{
public:
    using IConnectionReports::connect;

    // One-time start-up; failures are logged, not returned.
    virtual void Init() = 0;

    // The event manager created by Init, or null before that or when it failed.
    virtual EventMgr* getEventMgr() const = 0;

    // Lifecycle and service.
    virtual bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect,
                        bool suppressEventAvailableCheck) = 0;
    virtual void detach() = 0;
    virtual bool hasFullCapabilities() = 0;
    virtual bool isAvailable() = 0;
    virtual void EventAvailable() = 0;
    virtual void ProcessEvents() = 0;
    virtual bool requestImportLocalization(std::string name, const std::vector<unsigned char>& data) = 0;

    // Connection and answers.
    virtual bool connect(std::string host) = 0;
    virtual void cancel() = 0;
    virtual bool setNewTunnelGroup(const std::string& group) = 0;
    virtual void UserSubmit() = 0;
    virtual void setBannerResponse(bool accepted) = 0;
    virtual void setPreConnectReminderResponse() = 0;
    virtual void setCertBlockedResponse(bool accepted) = 0;
    virtual void setCertWarningResponse(bool accepted, bool import) = 0;
    [[noreturn]] virtual void ExitNoticeCB(const std::string& text, int exitCode) = 0;
    virtual void processMinimize() = 0;
    virtual void resetQuarantinedReconnect() = 0;
    virtual bool isConnectRequestCleanup() = 0;
    virtual bool IsNimbrelTokenVerified() const = 0;
    virtual VPNError getLastVpnError() = 0;

    // State and network state.
    virtual bool isConnected(bool quiet) = 0;
    virtual void getState() = 0;
    virtual VPNSubState getPreviousVPNSubState() = 0;
    virtual STATE getCurrentState() = 0;
    virtual std::string getStateText() = 0;
    virtual NETENV_STATE getPreviousNetEnvState() = 0;

    // Hosts, statistics, preferences and headend selection.
    virtual std::list<std::string> getHostNames() = 0;
    virtual std::list<HostEntry> getHostEntries() = 0;
    virtual void startStats() = 0;
    virtual void stopStats() = 0;
    virtual void resetStats() = 0;
    virtual void getStats() = 0;
    virtual void exportStats(const std::string& path) = 0;
    virtual PreferenceInfo& getPreferences() = 0;
    virtual bool savePreferences() = 0;
    virtual bool syncProfileChange(const std::string& profile) = 0;
    virtual int getAHSState() = 0;
};

// Makes the engine for the facade that hosts it. The engine reports to host and
// re-enters itself from its own threads under accessLock, the facade's lock.
std::unique_ptr<IClientEngine> CreateClientEngine(IEngineHost& host, std::shared_ptr<CSharedAccessLock> accessLock);
