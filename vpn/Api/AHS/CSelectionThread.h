#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Api/AHS/CHeadendSelection.h"
#include "Common/Foundation/Utility/CThread.h"
#include "Common/Foundation/Utility/URL.h"

// Probes one headend for its selection: up to the probe count of timed HTTP probes,
// one after another, within the time budget, then hands the headend's metric to the
// selection. A headend whose name does not resolve, or that fails to connect twice,
// is not reported. The stop flag may be set from another thread (TerminateThread):
// the probes then end before the next one and report nothing.
class CHeadendSelection::CSelectionThread : public CThread
{
public:
    // budgetMs and probeTimeoutMs are milliseconds; the connect time-out of a probe
    // is probeTimeoutMs in whole seconds.
    CSelectionThread(CHeadendSelection& owner, const URL& headend, unsigned probeCount, unsigned budgetMs,
                     unsigned probeTimeoutMs);
    ~CSelectionThread() override = default;
    CSelectionThread(const CSelectionThread&) = delete;
    CSelectionThread& operator=(const CSelectionThread&) = delete;

    // The probes: 0, HEADENDSELECTION_ERROR_TIMEOUT when the budget ran out, or the
    // last probe's status.
    [[nodiscard]] long Run() override;

    // Reports the times unless the thread was stopped or has none.
    void addHeadendToList(const std::vector<unsigned>& times);
    void logThreadPingResults(const std::string& headend, const std::vector<unsigned>& times) const;
    // The smallest non-zero time, at most 9999 (9999 when there is none); 0 when every
    // probe was sent and took 0 ms. An empty list gives 0 for a probe count of 0,
    // else 9999.
    std::uint32_t calculateRTTMetric(const std::vector<unsigned>& times) const;

    // Sets the stop flag, with a log line; any thread.
    void TerminateThread();
    // The stop flag, read or set under its lock; any thread.
    bool isThreadTerminated() const;
    void setThreadTerminated(bool terminated);

private:
    CHeadendSelection& m_owner;
    URL m_headend;
    // Set when the headend is given up (by the thread itself or TerminateThread); it
    // then reports nothing. Guarded by m_stopLock.
    bool m_stopped = false;
    unsigned m_probeCount;
    unsigned m_budgetMs;
    unsigned m_probeTimeoutMs;
    mutable std::mutex m_stopLock;
};
