#pragma once

#include <list>
#include <memory>
#include <string>

#include "Api/Surface/ClientIfcBase.h"

class ClientIfcData;

// The class an application derives from to use the VPN API. Every public
// operation holds the "App API Access" lock shared for its whole call (the API's
// own threads pass without it), so that no application call is inside the engine
// while the event-notification monitor rebuilds it. A refused lock is logged and
// answered with a neutral value instead of blocking.
class ClientIfc : protected ClientIfcBase
{
public:
    bool attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect);
    void detach();
    bool hasFullCapabilities();
    bool isAvailable();
    bool isVPNServiceAvailable();
    // quiet false asks the engine to tell the user when the agent is not reachable.
    bool isConnected(bool quiet);
    bool isOperatingMode(OperatingMode mode);
    std::list<std::string> getHostNames();
    std::string getDefaultHostName();
    bool connect(std::string host);
    bool connect(std::string host, unsigned int initiator);
    bool setNewTunnelGroup(const std::string& group);
    void disconnect();
    void disconnect(VPNDisconnectReason reason);
    void cancel();
    void UserSubmit();
    std::string getConnectHost();
    bool isConnectRequestActive();
    void setBannerResponse(bool accepted);
    void setPreConnectReminderResponse();
    void setCertBlockedResponse(bool accepted);
    void setCertWarningResponse(bool accepted, bool import);
    void getState();
    void getStats();
    void resetStats();
    void startStats();
    void stopStats();
    void exportStats(const std::string& path);
    // A copy that the caller owns; null when refused.
    std::shared_ptr<PreferenceInfo> getPreferences();
    unsigned int getPreferencesCount();
    bool savePreferences(const std::shared_ptr<PreferenceInfo>& preferences);
    void setLastVpnError(VPNError error);
    VPNError getLastVpnError();
    // Delivers the queued callbacks on the calling thread.
    void ProcessEvents();

    void EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>& notification) override;

    // The callbacks an application implements or may override.
    using ClientIfcBase::BannerCB;
    using ClientIfcBase::CertBlockedCB;
    using ClientIfcBase::CertWarningCB;
    using ClientIfcBase::deliverWebLaunchHostCB;
    using ClientIfcBase::EventAvailable;
    using ClientIfcBase::ExitNoticeCB;
    using ClientIfcBase::NoticeCB;
    using ClientIfcBase::PreConnectReminderCB;
    using ClientIfcBase::ServiceReadyCB;
    using ClientIfcBase::StateCB;
    using ClientIfcBase::StatsCB;
    using ClientIfcBase::UserPromptCB;
    using ClientIfcBase::WMHintCB;

protected:
    ClientIfc();
    ~ClientIfc() override;

private:
    friend class ClientIfcData;

    template <class Result, class Call> Result locked(const char* function, Result refusal, Call&& call);
    template <class Call> void locked(const char* function, Call&& call);

    std::unique_ptr<ClientIfcData> m_pClientIfcData;
};
