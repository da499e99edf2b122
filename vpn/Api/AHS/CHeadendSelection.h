#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Api/AHS/AHSSettings.h"
#include "Api/AHS/CCacheEntry.h"
#include "Common/Foundation/Utility/ApiRunnable.h"
#include "Common/Foundation/Utility/URL.h"

class CSelectionCache;
class CSelectionTimer;
class IHeadendSelectionCB;
class ProxyIfc;

// Picks the best of the secure gateways (headends) that the client profiles offer,
// for the engine, which runs one selection at a time on an API thread:
//
//     long status = 0;
//     auto selection = std::make_unique<CHeadendSelection>(status, client, lastHostName, reason);
//     if (status != 0) { ... }                       // freed with its owner
//     selection->SetProxy(new ProxyIfc(proxy));      // before the thread starts
//     ApiThread thread(selection.get()); thread.StartThread();
//     ...
//     thread.JoinThread();                           // then the owner frees it
//
// The selection takes the outcome of an earlier selection on the same network from
// the selection cache, or sends one test probe (none on a reconnection) and then
// timed probes to every headend in parallel threads, all within a time limit. It
// ranks the headends by response time, keeps the last headend first on a
// reconnection while no other is clearly faster, stores a new outcome in the cache
// and hands the result to the client exactly once (IHeadendSelectionCB), on a
// results thread of its own, whether the run or the time limit gets there first.
// Its owner frees it once the thread that ran it has ended; the destructor waits
// for every thread the selection started.
//
// Log lines call it "OGS" (optimal gateway selection).
class CHeadendSelection : public ApiRunnable
{
public:
    class CSelectionThread;
    class CResultsThread;

    // Reasons: what started the selection.
    enum : unsigned
    {
        REASON_CONNECTION = 0,
        REASON_RECONNECTION = 1,
        REASON_PREFERENCES_CHANGE = 2,
        REASON_PROXY_AUTHENTICATION = 3,
        REASON_PROCESS_LAUNCH = 4,
        REASON_DISCONNECT = 5,
    };

    // Creates the cache and takes the headends of the profiles for which selection
    // is enabled, the one named lastHostName (any case) being the last headend. The
    // settings come from CAHSSettings. status 0 when the selection can run; otherwise
    // the caller deletes the object (a second selection while one lives fails with
    // the cache's SELECTIONCACHE_ERROR_ALREADY_INITIALIZED).
    CHeadendSelection(long& status, IHeadendSelectionCB* client, const std::string& lastHostName, unsigned reason);
    // The same with the given settings (for tests and measurements).
    CHeadendSelection(long& status, IHeadendSelectionCB* client, const std::string& lastHostName, unsigned reason,
                      const HS_SETTINGS& settings);
    // Waits for every thread the selection started.
    ~CHeadendSelection() override;
    CHeadendSelection(const CHeadendSelection&) = delete;
    CHeadendSelection& operator=(const CHeadendSelection&) = delete;

    // Takes ownership of the proxy settings the probes use; only before the thread
    // that runs the selection starts (the probes read them without a lock).
    void SetProxy(ProxyIfc* proxy);
    // The whole selection on the calling thread. The object outlives it: its owner
    // frees it once that thread has ended.
    void run() override;

    // The steps of the run.
    [[nodiscard]] long selectHeadend(std::vector<std::string>& list, std::string& text);
    // The time limit, the test probe and the probe threads; EXECUTIONCONTEXT_ERROR_
    // NO_INSTANCE when the time limit cannot start.
    [[nodiscard]] long startPingThreads(std::string& text);
    void finishAHS(bool stopTimer, long status, const std::string& text);
    [[nodiscard]] long getBestHeadendsList(std::vector<std::string>& list);
    // The time limit's callback (data: the selection).
    static void OnTimerExpired(void* selection, unsigned long timerData);

    // The terminated flag (no further probe threads are started once it is set) and
    // a copy of the results collected so far; any thread.
    bool isThreadTerminated() const;
    void setThreadTerminated(bool terminated);
    CCacheEntry getPingResults() const;

    // Records one headend's metric (from its probe thread); an empty text is refused.
    void addHeadendToList(const std::string& headend, std::uint32_t rtt);
    // Each headend text lower-cased and followed by ";", in reverse list order.
    std::string getKnownHeadends() const;
    // The fixed proxy of the preferences (ProxySettings "Override") as a proxy
    // string "http://host[:port]"; empty when there is none or it is not valid.
    static std::string getProxyServer();
    [[nodiscard]] long getHeadendListFromProfile(const std::string& lastHostName);
    void logPingResults(const std::vector<CHeadendRTT>& results, bool selected) const;
    std::string getReasonText() const;

    // "host" or "host:port" of a headend URL (an IPv6 host in brackets).
    static std::string headendText(const URL& headend);
    // The port a headend URL names, else 443.
    static unsigned short headendPort(const URL& headend);

    const HS_SETTINGS& getSettings() const { return m_settings; }
    // Whether the probes go over HTTPS: the proxy settings exist and are not direct.
    bool probesUseTls() const;

private:
    void construct(long& status, IHeadendSelectionCB* client, const std::string& lastHostName);
    // The test probe of startPingThreads: 0 to go on, or the status that ends the selection.
    [[nodiscard]] long sendTestProbe(std::string& text, unsigned& elapsedMs);

    IHeadendSelectionCB* m_client = nullptr;
    URL m_lastHeadend;
    unsigned m_reason;
    std::atomic<bool> m_terminated = false;
    bool m_finished = false;
    bool m_fromCache = false;
    CCacheEntry m_results;
    std::vector<URL> m_headends;
    std::vector<std::unique_ptr<CSelectionThread>> m_probeThreads;
    mutable std::mutex m_resultsLock;
    std::mutex m_finishingLock;
    std::unique_ptr<CSelectionTimer> m_timer;
    CSelectionCache* m_cache = nullptr;
    std::unique_ptr<ProxyIfc> m_proxy;
    std::unique_ptr<CResultsThread> m_resultsThread;
    HS_SETTINGS m_settings;
};
