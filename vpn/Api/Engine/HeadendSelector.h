#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/CManualLock.h"

class AgentIfc;
class ApiRunnable;
class ApiThread;
class EnginePreferences;
class EventMgr;
class HostsService;
class IHeadendSelectionCB;
class IHeadendSelectorReports;
class ProfileMgr;
class ProxyIfc;

// Headend selection ("optimal gateway selection", OGS in the log) as the engine
// runs it: one selection at a time on a thread of its own, started by the
// preferences, a disconnect, the agent's request or a proxy's credentials; its
// result (the hosts best first) becomes the default host, answers the agent's
// request and may start the automatic connection. Automatic connection itself
// (by the agent's request, a management tunnel, the selection or the
// "AutoConnectOnStart" preference) is here too.
class HeadendSelector
{
public:
    // The selection's states, as getAHSState gives them.
    enum State : int
    {
        AHS_IDLE = 0,
        AHS_RUNNING = 1,
        AHS_DONE = 2
    };

    // ahsClient receives each selection's result on the selection's results thread
    // (the engine, through its gate); eventMgr and agentIfc are the engine's slots,
    // filled by its Init.
    HeadendSelector(IHeadendSelectorReports& reports, IHeadendSelectionCB& ahsClient, HostsService& hosts,
                    EnginePreferences& preferences, const std::unique_ptr<EventMgr>& eventMgr,
                    const std::unique_ptr<AgentIfc>& agentIfc);
    ~HeadendSelector();
    HeadendSelector(const HeadendSelector&) = delete;
    HeadendSelector& operator=(const HeadendSelector&) = delete;

    // Turns selection on or off by the "EnableAutomaticServerSelection" preference.
    void handleAHSPreferences(unsigned int trigger);
    void startAHS(unsigned int requestType, const ProxyIfc& proxy);
    void AHSSelectedHost(unsigned int requestType, const std::vector<std::string>& hosts, long status,
                         const std::string& text);
    std::vector<std::string> getAHSHostList();
    int getAHSState();
    bool isAHSHasRun();
    // Whether the local policy restricts the caching of the selection's outcome.
    bool IsAHSCachingRestricted();
    bool isAutoConnectPostAHS();
    // Waits for the last selection's thread; false (nothing done) when called while
    // that selection delivers its result, as its thread cannot end before.
    bool joinHeadendSelection();

    // Connects to the default host when the agent asked, after a selection that
    // wants it, or by "AutoConnectOnStart"; false only when such a connect is refused.
    bool autoConnectIfEnabled(bool suppressAutoConnect);
    // Whether the connect request under way comes from automatic connection.
    bool isAutoConnect() const { return m_bAutoConnect; }

private:
    // The checks of startAHS: false when no selection is to run now; else the
    // selection is marked running.
    bool claimSelection(unsigned int requestType);
    // Starts the claimed selection on its thread.
    void runSelection(unsigned int requestType, const ProxyIfc& proxy);
    // The selection's prompt: searching, or the chosen server once it is done.
    void displayAHSPrompt(bool selectionDone);
    // The hosts of a result, by their profile names (profiles may be null); kept as
    // the selection's list.
    std::vector<std::string> keepSelectedHosts(ProfileMgr* profiles, const std::vector<std::string>& hosts);
    // After a result: the automatic connection it may start, the done state, then
    // the answer to the agent's request for a host (address: the first host's).
    void finishSelection(unsigned int requestType, const std::vector<std::string>& names, const std::string& address);
    void setAHSState(int state);
    void setAutoConnectPostAHS(bool autoConnect);

    IHeadendSelectorReports& m_reports;
    IHeadendSelectionCB& m_ahsClient;
    HostsService& m_hosts;
    EnginePreferences& m_preferences;
    const std::unique_ptr<EventMgr>& m_pEventMgr;
    const std::unique_ptr<AgentIfc>& m_pAgentIfc;
    // Guards the selection's state and the hosts chosen best first (profile host
    // names) together: a selection starts only from a state it reads under it.
    CManualLock m_ahsLock{500};
    int m_ahsState = AHS_IDLE;
    std::vector<std::string> m_ahsHostList;
    // Connect once the selection ends; set and read on the application's and the
    // selection's threads.
    std::atomic<bool> m_bAutoConnectPostAHS{false};
    // Set and read on the application's and the selection's threads.
    std::atomic<bool> m_bAutoConnect{false};
    // The running (or last) selection, released once its thread was joined; the
    // thread goes first.
    std::unique_ptr<ApiRunnable> m_pAhsSelection;
    std::unique_ptr<ApiThread> m_pAhsThread;
};
