/*
 * Times a series of HTTP probes to one headend and reduces them to a single metric for the owning
 * selection. Run sorts each probe's status into an answer worth timing, a connection failure or a
 * reason to give up, and the collected times go through addHeadendToList and calculateRTTMetric to
 * the owner. The stop flag is checked before each probe and again before reporting, so a headend
 * that was given up is withheld even if some probes succeeded.
 */
#include "Api/AHS/CSelectionThread.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SystemUtilities.h"
#include "Common/Http/HttpProbe.h"
#include "StatusCodes.h"

namespace
{
// Doubles as the ceiling of the metric: a single time of 12000 ms also comes out as 9999.
constexpr std::uint32_t kNoAnswerMetric = 9999;
constexpr unsigned kProbeFlags =
    HttpProbe::PROBE_STATUS_CODE | HttpProbe::PROBE_LIBRARY_ERROR | HttpProbe::PROBE_ELAPSED_TIME;
// Failures are counted over the whole run, and a good probe between two of them does not reset the
// count.
constexpr unsigned kFailuresToGiveUp = 2;
} // namespace

CHeadendSelection::CSelectionThread::CSelectionThread(CHeadendSelection& owner, const URL& headend, unsigned probeCount,
                                                      unsigned budgetMs, unsigned probeTimeoutMs)
    : m_owner(owner), m_headend(headend), m_probeCount(probeCount), m_budgetMs(budgetMs),
      m_probeTimeoutMs(probeTimeoutMs)
{
}

long CHeadendSelection::CSelectionThread::Run()
{
    const unsigned short port = headendPort(m_headend);
    const std::string host = m_headend.getHostFragment();
    VQC_LOG_DEBUG('I', "OGS starting thread named %s", host.c_str());
    const bool useTls = m_owner.probesUseTls();
    const unsigned started = GetCurrentTimeMillis();
    std::vector<unsigned> times;
    unsigned failures = 0;
    long exitStatus = 0;
    bool allSent = true;
    for (unsigned probe = 0; probe < m_probeCount; ++probe)
    {
        // The budget is tested only between probes, so a probe already under way can carry the run
        // past it.
        if (isThreadTerminated() || GetCurrentTimeMillis() - started > m_budgetMs)
        {
            // Times gathered before the budget ran out still count. After a stop the same call
            // reports nothing, because it checks the flag itself.
            addHeadendToList(times);
            exitStatus = HEADENDSELECTION_ERROR_TIMEOUT;
            allSent = false;
            break;
        }
        HttpProbe::HTTP_PROBE_RESULTS results;
        // Integer division drops the fraction, so 2500 ms becomes 2 seconds.
        const long rc = HttpProbe::SendHttpProbe(host, useTls, false, port, "", m_probeTimeoutMs / 1000,
                                                 HttpProbe::PROXY_DATA{}, kProbeFlags, results);
        exitStatus = rc;
        if (rc == 0 || rc == HTTP_SESSION_ERROR_INVALID_SERVER_RESPONSE)
        {
            // A malformed reply is still a reply, so its time is as good as a clean one and the
            // status is reset to 0.
            times.push_back(results.elapsedMs);
            exitStatus = 0;
        }
        else if (rc == HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE || rc == HTTP_SESSION_ERROR_CLIENT_AUTH_CERT_NEEDED)
        {
            // A certificate error also means that the headend answered, so the time counts. The
            // status is kept, and Run returns it if this was the last probe.
            times.push_back(results.elapsedMs);
        }
        else if (rc == HTTP_SESSION_ERROR_CONNECT || rc == HTTP_SESSION_ERROR_TIMEOUT ||
                 rc == HTTP_SESSION_ERROR_CANNOT_CONNECT)
        {
            VQC_LOG_DEBUG('W', "OGS ping timeout or couldn't connect: %s", host.c_str());
            if (++failures >= kFailuresToGiveUp)
            {
                // Setting the flag also discards earlier successes: after one answer of 40 ms and
                // two failures, nothing is reported.
                setThreadTerminated(true);
                allSent = false;
                break;
            }
        }
        else if (rc == HTTP_SESSION_ERROR_DNS_RESOLUTION)
        {
            // An unresolved name ends the run at the first occurrence, with no second try as for a
            // failed connection.
            setThreadTerminated(true);
            VQC_LOG_DEBUG('W', "OGS: DNS error for %s, time: %d", host.c_str(), static_cast<int>(results.elapsedMs));
            allSent = false;
            break;
        }
        else
        {
            times.push_back(results.elapsedMs);
            VQC_LOG_DEBUG('W', "OGS ping error for %s: %d", host.c_str(), static_cast<int>(results.libraryError));
        }
    }
    // The budget branch has already reported its times, so this check keeps the headend from being
    // added twice.
    if (allSent)
    {
        addHeadendToList(times);
    }
    VQC_LOG_DEBUG('I', "OGS terminating thread for %s", headendText(m_headend).c_str());
    return exitStatus;
}

void CHeadendSelection::CSelectionThread::addHeadendToList(const std::vector<unsigned>& times)
{
    if (isThreadTerminated() || times.empty())
    {
        return;
    }
    const std::string headend = headendText(m_headend);
    logThreadPingResults(headend, times);
    m_owner.addHeadendToList(headend, calculateRTTMetric(times));
}

void CHeadendSelection::CSelectionThread::logThreadPingResults(const std::string& headend,
                                                               const std::vector<unsigned>& times) const
{
    std::string text;
    if (times.empty())
    {
        text = "no pings recorded";
    }
    else
    {
        text = "(";
        for (unsigned time : times)
        {
            text += std::to_string(time) + " ";
        }
        text += ")";
    }
    VQC_LOG_DEBUG('I', "OGS ping results for %s: %s", headend.c_str(), text.c_str());
}

// Takes the fastest probe, so one slow answer does not spoil the result. With a probe count of 3,
// times 0, 35 and 20 give 20, three zeros give 0, and only two zeros give 9999.
std::uint32_t CHeadendSelection::CSelectionThread::calculateRTTMetric(const std::vector<unsigned>& times) const
{
    if (times.empty())
    {
        return m_probeCount == 0 ? 0 : kNoAnswerMetric;
    }
    std::uint32_t metric = kNoAnswerMetric;
    bool allZero = true;
    for (unsigned time : times)
    {
        if (time != 0)
        {
            allZero = false;
            if (time < metric)
            {
                metric = time;
            }
        }
    }
    if (allZero && times.size() == m_probeCount)
    {
        return 0;
    }
    return metric;
}

void CHeadendSelection::CSelectionThread::TerminateThread()
{
    VQC_LOG_DEBUG('I', "OGS forcibly terminating thread for %s", headendText(m_headend).c_str());
    setThreadTerminated(true);
}

bool CHeadendSelection::CSelectionThread::isThreadTerminated() const
{
    std::lock_guard<std::mutex> lock(m_stopLock);
    return m_stopped;
}

void CHeadendSelection::CSelectionThread::setThreadTerminated(bool terminated)
{
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_stopped = terminated;
}
