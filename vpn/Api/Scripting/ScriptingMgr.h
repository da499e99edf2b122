#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Common/Foundation/Utility/CAcquiredInstance.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "NetworkStateTypes.h"

class CCEvent;
class CScriptThread;

// The process-wide runner of the administrator's scripts: OnConnect when the
// tunnel comes up, OnDisconnect when it goes down, OnEnterCPRemediation and
// OnExitCPRemediation when the network enters or leaves a captive portal the
// client can remediate. State changes queue a script event per category; an
// event of the connect category waits until the session information and the
// preference reload of the connection have both arrived, in any order. Scripts
// lie in the installation's "vpn/script" folder: the gateway may name the
// OnConnect and OnDisconnect scripts (a plain file name in that folder), else the
// first file whose name begins with the event's prefix runs. Scripts run only with
// the preference EnableScripting "true", in the process holding the agent's full
// connection, outside start before logon and while no automatic certificate
// enrollment is pending. A script still running when the next event of its
// category comes is terminated with TerminateScriptOnNextEvent "true", else
// abandoned and reaped at a later state change.
//
// Every input takes the manager's lock; the singleton count has a class lock of
// its own, never held together with the manager's.
class CScriptingMgr : public CAcquiredInstance<CScriptingMgr>
{
public:
    enum ScriptEvent : int
    {
        SCRIPT_EVENT_NONE = 0,
        SCRIPT_EVENT_ON_CONNECT = 1,
        SCRIPT_EVENT_ON_DISCONNECT = 2,
        SCRIPT_EVENT_ENTER_CP_REMEDIATION = 3,
        SCRIPT_EVENT_EXIT_CP_REMEDIATION = 4
    };

    // SCRIPTINGMGR_ERROR_ALREADY_INITIALIZED while one exists; a failed
    // construction is returned with instance null. The queued-event signal joins
    // the event list of the API IPC thread's execution context, which must exist.
    [[nodiscard]] static long createSingletonInstance(CScriptingMgr*& instance, bool startBeforeLogonClient);
    virtual ~CScriptingMgr();
    CScriptingMgr(const CScriptingMgr&) = delete;
    CScriptingMgr& operator=(const CScriptingMgr&) = delete;

    // The agent's tunnel state changed: CONNECTED after CONNECTING (or the first
    // report) queues OnConnect, DISCONNECTED after DISCONNECTING queues OnDisconnect,
    // AUTHENTICATING drops a queued connect event.
    void TunnelStateChange(STATE previousState, STATE newState);
    // Entering web authentication with a remediable portal queues
    // OnEnterCPRemediation once; leaving it queues OnExitCPRemediation once.
    void NetworkStateChange(NETENV_STATE netEnvState, bool canRemediateCaptivePortal);
    // Session information arrived; records whether it was started before logon.
    void SetInvokedBySBL(bool invokedBySBL);
    bool IsInvokedBySBL();
    // The gateway's script names from the session information (empty: none).
    void SetOnConnectScriptName(const std::string& name);
    void SetOnDisconnectScriptName(const std::string& name);
    // The preferences were reloaded for the connection.
    void PreferencesReloaded();
    void SetFullAgentConnection(bool fullConnection);
    void SetSCEPAutoEnrollment(bool pending);

    // The queued-event signal's callback on the API IPC thread: launches what the
    // conditions now allow.
    static void processQueuedEventCB(void* userData, int eventData);
    void processQueuedEvent();

private:
    struct ScriptCategoryState
    {
        ScriptEvent queuedEvent = SCRIPT_EVENT_NONE;
        std::unique_ptr<CScriptThread> scriptThread;
        std::uint32_t requiredConditions = 0;
    };

    static constexpr std::uint32_t kSessionInfoReceived = 0x1;
    static constexpr std::uint32_t kPreferencesReloaded = 0x2;

    CScriptingMgr(long& status, bool startBeforeLogonClient);

    [[nodiscard]] long launchScript(ScriptCategoryState& category);
    bool isEnabled(ScriptEvent event);
    [[nodiscard]] long getScript(ScriptEvent event, std::string& directory, std::string& fileName);
    [[nodiscard]] long readTerminateOnNextEvent(bool& terminate);
    static std::string getScriptDir();
    // Drops the abandoned scripts that have ended, reaping them.
    void reapAbandonedScripts();
    void queueAndLaunch(ScriptCategoryState& category, ScriptEvent event);
    void signalQueuedEvent();

    std::unique_ptr<CCEvent> m_pQueuedEventSignal;
    ScriptCategoryState m_connectCategory;
    ScriptCategoryState m_captivePortalCategory;
    std::uint32_t m_conditions = 0;
    bool m_bStartBeforeLogonClient;
    bool m_bFullAgentConnection = false;
    bool m_bSCEPAutoEnrollment = false;
    bool m_bInvokedBySBL = false;
    bool m_bInCaptivePortal = false;
    std::string m_onConnectScriptName;
    std::string m_onDisconnectScriptName;
    std::vector<int> m_abandonedPids;
    CManualLock m_lock;
};
