#pragma once

#include <list>
#include <memory>
#include <string>

#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"

class CEventNotificationTlv;
class ConnectPromptInfo;
class VPNStats;

// The one way up from the engine: what it reports to the application through the
// facade that hosts it (ClientIfcBase). The event manager calls these on the
// thread that runs ProcessEvents, in its order of priority; EventAvailable is
// called on the posting thread.
class IEngineHost
{
public:
    virtual ~IEngineHost() = default;

    virtual void StateCB(VPNState state, VPNSubState subState, std::string stateText) = 0;
    virtual void NoticeCB(const std::string& notice, MessageType type, bool sensitive) = 0;
    virtual void ExitNoticeCB(const std::string& notice, int exitCode) = 0;
    virtual void UserPromptCB(ConnectPromptInfo& prompt) = 0;
    virtual void StatsCB(VPNStats& stats) = 0;
    virtual void WMHintCB(WMHint hint, WMHintReason reason) = 0;
    virtual void BannerCB(const std::string& banner) = 0;
    virtual void PreConnectReminderCB(const std::string& reminder) = 0;
    virtual void ServiceReadyCB() = 0;
    virtual void deliverWebLaunchHostCB(const std::string& host) = 0;
    virtual void CertBlockedCB(const std::string& text) = 0;
    virtual void CertWarningCB(const std::string& server, const std::list<std::string>& certErrors,
                               bool importAllowed) = 0;
    // An event notification of the agent (or the engine's own "disconnected" one),
    // delivered straight from the IPC thread, not through the event manager.
    virtual void EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>& notification) = 0;
    // Events are waiting.
    virtual void EventAvailable() = 0;
    // Whether a connect request is under way, as the facade's own
    // isConnectRequestActive answers it (under the facade's lock, not the
    // application's) when a prompt is handed over.
    virtual bool connectRequestActive() = 0;
};
