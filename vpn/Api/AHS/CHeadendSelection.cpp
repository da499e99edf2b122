/*
 * Picks the order in which headends should be tried, from cached or freshly measured round-trip
 * times. Construction takes the cache and collects the candidates from the profiles; run then asks
 * the cache and, on a miss, sends a test probe and starts one probe thread per headend under a
 * time limit. Probe results gather in m_results under m_resultsLock. Both run and the expiring
 * timer end in finishAHS, where the first caller ranks the results and hands them to a results
 * thread for the client, and a later caller changes nothing. The destructor waits for the threads
 * before the members go.
 */
#include "Api/AHS/CHeadendSelection.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "Api/AHS/CResultsThread.h"
#include "Api/AHS/CSelectionCache.h"
#include "Api/AHS/CSelectionThread.h"
#include "Api/AHS/CSelectionTimer.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/CThread.h"
#include "Common/Http/CHttpHeaderResponse.h"
#include "Common/Http/HttpProbe.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned short kDefaultPort = 443;
constexpr unsigned int kNoLimit = 0xFFFFFFFF;
// The test probe needs the headers for the proxy realm, the status code to detect 407, the library
// error for the log and the elapsed time for the probe budget.
constexpr unsigned kTestProbeFlags = HttpProbe::PROBE_RAW_HEADERS | HttpProbe::PROBE_STATUS_CODE |
                                     HttpProbe::PROBE_LIBRARY_ERROR | HttpProbe::PROBE_ELAPSED_TIME;
constexpr unsigned kProxyAuthenticationRequired = 407;

// A host name (letters, digits, "-", "_" and ".") or an IP address: nothing that
// could carry credentials, a port or a path into a proxy string.
bool isProxyHost(const std::string& host)
{
    // An IPv6 address contains colons, which the character test below refuses, so it has to be
    // accepted first.
    if (CIPAddr::IsIPv6Address(host.c_str()))
    {
        return true;
    }
    // The lambda takes unsigned char because isalnum has undefined behaviour for negative values,
    // which a plain char above 127 may have.
    return !host.empty() &&
           std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.'; });
}
} // namespace

CHeadendSelection::CHeadendSelection(long& status, IHeadendSelectionCB* client, const std::string& lastHostName,
                                     unsigned reason)
    : m_reason(reason)
{
    CAHSSettings::GetSettings(m_settings);
    construct(status, client, lastHostName);
}

CHeadendSelection::CHeadendSelection(long& status, IHeadendSelectionCB* client, const std::string& lastHostName,
                                     unsigned reason, const HS_SETTINGS& settings)
    : m_reason(reason), m_settings(settings)
{
    // The caller's settings are used as given; no preferences are loaded for them here.
    construct(status, client, lastHostName);
}

void CHeadendSelection::construct(long& status, IHeadendSelectionCB* client, const std::string& lastHostName)
{
    status = CSelectionCache::createSingletonInstance(m_cache);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("CHeadendSelection", 'E', "CSelectionCache::createSingletonInstance", status, nullptr,
                               nullptr);
        // A failed creation may still have set the pointer. It is released and cleared, so that
        // selectHeadend reports a cache failure and the destructor does not release it twice.
        if (m_cache != nullptr)
        {
            m_cache->releaseInstance();
            m_cache = nullptr;
        }
        return;
    }
    status = getHeadendListFromProfile(lastHostName);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("CHeadendSelection", 'E', "CHeadendSelection::getHeadendListFromProfile", status,
                               nullptr, nullptr);
        return;
    }
    // The client is stored only after both steps have succeeded, so the caller must check status
    // before relying on the selection.
    m_client = client;
}

CHeadendSelection::~CHeadendSelection()
{
    // The time limit first: its callback may still be finishing the selection.
    m_timer.reset();
    // The results thread exists only if finishAHS ran and could start it. It is waited for without
    // limit before it is destroyed.
    if (m_resultsThread)
    {
        unsigned int exitCode = 0;
        const long rc = m_resultsThread->WaitForCompletion(exitCode, kNoLimit);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CThread::WaitForCompletion", rc, nullptr, nullptr);
        }
    }
    m_proxy.reset();
    m_resultsThread.reset();
    if (m_cache != nullptr)
    {
        m_cache->releaseInstance();
        m_cache = nullptr;
    }
    // Probe threads hold a reference to this object. When startPingThreads returns early on a
    // time-out it leaves started threads unwaited, so they are collected here before the members
    // disappear.
    for (const std::unique_ptr<CSelectionThread>& thread : m_probeThreads)
    {
        unsigned int exitCode = 0;
        static_cast<void>(thread->WaitForCompletion(exitCode, kNoLimit));
    }
    m_probeThreads.clear();
}

void CHeadendSelection::SetProxy(ProxyIfc* proxy)
{
    // Takes ownership of the pointer and drops the proxy held before; the caller must not delete
    // it. Null removes the proxy.
    m_proxy.reset(proxy);
}

bool CHeadendSelection::probesUseTls() const
{
    return m_proxy != nullptr && m_proxy->m_proxyType != PROXY_TYPE_DIRECT;
}

std::string CHeadendSelection::headendText(const URL& headend)
{
    // This text identifies a headend in the known headends and in the comparison with the last
    // headend, so its form must stay the same in both. Port "8443" gives "host:8443"; without a
    // port it is the bare host.
    const std::string port = headend.getPort();
    return headend.getHostFragment() + (port.empty() ? "" : ":" + port);
}

unsigned short CHeadendSelection::headendPort(const URL& headend)
{
    const std::string port = headend.getPort();
    // The check comes before std::stoul, which throws on text that is no number. A missing or
    // invalid port becomes 443.
    if (port.empty() || !URL::isValidPort(port))
    {
        return kDefaultPort;
    }
    return static_cast<unsigned short>(std::stoul(port));
}

std::string CHeadendSelection::getReasonText() const
{
    switch (m_reason)
    {
    case REASON_CONNECTION:
        return "connection";
    case REASON_RECONNECTION:
        return "reconnection";
    case REASON_PREFERENCES_CHANGE:
        return "preferences change";
    case REASON_PROXY_AUTHENTICATION:
        return "proxy authentication";
    case REASON_PROCESS_LAUNCH:
        return "process launch";
    case REASON_DISCONNECT:
        return "disconnect";
    default:
        return "unknown";
    }
}

long CHeadendSelection::getHeadendListFromProfile(const std::string& lastHostName)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    std::shared_ptr<ProfileMgr> profiles;
    const long rc = preferences->getProfileMgr(profiles);
    if (rc != 0 || !profiles)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getProfileMgr", rc, nullptr, nullptr);
        // A manager that reports success but gives no object still has to fail, so 0 is replaced
        // by an error code.
        return rc != 0 ? rc : PREFERENCEMGR_ERROR_UNEXPECTED;
    }

    // Each profile is judged once here, and the host loop below looks the answer up by profile
    // name.
    std::map<std::string, bool> enabledProfiles;
    for (const auto& [profile, hosts] : profiles->getProfileHostLists())
    {
        static_cast<void>(hosts);
        HostInitSettings* settings = profiles->getHostInitSettings(profile, true);
        Preference* preference = nullptr;
        if (settings == nullptr || settings->getPreferenceInfo() == nullptr ||
            !settings->getPreferenceInfo()->getPreference(EnableAutomaticServerSelection, preference) ||
            preference == nullptr)
        {
            VQC_LOG_DEBUG('E', "OGS unable to get preference EnableAutomaticServerSelection");
            // A profile whose preference cannot be found offers no hosts, but the other profiles
            // are still examined.
            enabledProfiles[profile] = false;
            continue;
        }
        // The value need not be true: a profile that says false but lets the user control the
        // preference still contributes its hosts.
        enabledProfiles[profile] = preference->getPreferenceValue() == HostInitSettings::TrueString ||
                                   settings->isEnabled(EnableAutomaticServerSelection, UserControllable);
    }

    const std::string lastHost = CStringUtils::toLower(lastHostName);
    std::vector<std::string> takenNames;
    for (const auto& [key, entry] : profiles->getHostIndex())
    {
        static_cast<void>(key);
        if (entry == nullptr)
        {
            continue;
        }
        const auto enabled = enabledProfiles.find(profiles->getProfileNameFromHost(entry->getHostName()));
        if (enabled == enabledProfiles.end() || !enabled->second)
        {
            continue;
        }
        // An entry without an address is reached by its host name.
        const std::string address = entry->getHostAddress().empty() ? entry->getHostName() : entry->getHostAddress();
        long parsed = 0;
        const URL url(parsed, address);
        if (parsed != 0)
        {
            continue;
        }
        const std::string name = CStringUtils::toLower(entry->getHostName());
        // Names are compared in lower case. A last host that matches no accepted entry leaves
        // m_lastHeadend without a host, which startPingThreads and finishAHS test for.
        if (name == lastHost)
        {
            m_lastHeadend = url;
        }
        // Duplicates are found by name, not by address: "VPN1" and "vpn1" give one candidate,
        // while two names for one address give two.
        if (std::find(takenNames.begin(), takenNames.end(), name) == takenNames.end())
        {
            takenNames.push_back(name);
            m_headends.push_back(url);
        }
    }
    // An empty candidate list is no error here; selectHeadend reports it later.
    return 0;
}

std::string CHeadendSelection::getKnownHeadends() const
{
    std::string known;
    for (const URL& headend : m_headends)
    {
        // Each headend goes in front, so candidates a and b give "b;a;". The same text is used to
        // look up and to store a cache entry, so a change of order or form would stop older
        // entries from matching.
        known = CStringUtils::toLower(headendText(headend)) + ";" + known;
    }
    return known;
}

std::string CHeadendSelection::getProxyServer()
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return {};
    }
    std::string setting;
    long rc = preferences->getPreferenceValue(ProxySettings, setting);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreferenceValue", rc, nullptr, "%s",
                            PreferenceBase::getPreferenceNameFromId(ProxySettings).c_str());
        return {};
    }
    // Any setting other than "Override" yields an empty string, which is also the answer for each
    // failure here; callers cannot tell the two apart.
    if (setting != "Override")
    {
        return {};
    }
    std::shared_ptr<UserPreferences> global;
    rc = preferences->getParsedPreferenceFile(PreferenceScopeGlobal, global);
    if (rc != 0 || !global)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getParsedPreferenceFile", rc, nullptr, nullptr);
        return {};
    }
    const std::string host = global->getProxyHost();
    const std::string port = global->getProxyPort();
    if (host.empty())
    {
        return {};
    }
    // A proxy string libcurl reads as such: scheme, host and port, nothing else.
    if (!isProxyHost(host) || (!port.empty() && !URL::isValidPort(port)))
    {
        VQC_LOG_DEBUG('E', "The proxy in the preferences is no valid proxy address: %s:%s", host.c_str(), port.c_str());
        return {};
    }
    URL proxy;
    proxy.setHost(host);
    // The port is appended as text, and left out when none is configured.
    return proxy.getHostURL(URL::URL_PROTOCOL_HTTP) + (port.empty() ? "" : ":" + port);
}

void CHeadendSelection::run()
{
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 3, "CHeadendSelection thread ID '%lu'", CThread::GetCurrentThreadID());
    }
    std::vector<std::string> list;
    std::string text;
    const long status = selectHeadend(list, text);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CHeadendSelection::selectHeadend", status, nullptr, nullptr);
    }
    // Called for success and failure alike, since this is what reports to the client. If the time
    // limit got there first, the call only stops the timer.
    finishAHS(true, status, text);
}

long CHeadendSelection::selectHeadend(std::vector<std::string>&, std::string& text)
{
    VQC_LOG_DEBUG('I', "Starting OGS processing during %s attempt. Last headend: %s", getReasonText().c_str(),
                  m_lastHeadend.getHost().c_str());
    // The constructor leaves the cache null when it could not be created, so this must come before
    // the lookup.
    if (m_cache == nullptr)
    {
        VQC_LOG_DEBUG('E', "OGS cache could not be created.");
        return HEADENDSELECTION_ERROR_CACHE_FAILURE;
    }
    if (m_headends.empty())
    {
        VQC_LOG_DEBUG('E', "OGS has no hosts to process.");
        return HEADENDSELECTION_ERROR_NO_HEADENDS;
    }
    {
        std::lock_guard<std::mutex> lock(m_resultsLock);
        // A hit fills m_results just as probes would, so getBestHeadendsList ranks cached and
        // measured times in the same way. The flag later keeps a hit from being stored again.
        m_fromCache = m_cache->IsInCache(getKnownHeadends(), m_results);
    }
    if (m_fromCache)
    {
        return 0;
    }
    return startPingThreads(text);
}

long CHeadendSelection::sendTestProbe(std::string& text, unsigned& elapsedMs)
{
    unsigned short port = headendPort(m_lastHeadend);
    bool useTls = false;
    HttpProbe::PROXY_DATA proxyData;
    if (m_proxy)
    {
        const ProxyIfc::UnprotectedCredential password = m_proxy->getProxyPswd();
        const ProxyIfc::UnprotectedCredential user = m_proxy->getProxyUser();
        // With a proxy user the probe uses TLS on port 443, replacing the port taken from the
        // headend.
        if (user.length() != 0)
        {
            proxyData.user = user;
            proxyData.password = password;
            port = kDefaultPort;
            useTls = true;
        }
        // When the proxy record names a host, only the flag is set; otherwise the server comes
        // from the preferences and may be empty.
        if (!m_proxy->m_tstrProxyHost.empty())
        {
            proxyData.bProxyHostGiven = true;
        }
        else
        {
            proxyData.proxyServer = getProxyServer();
        }
    }
    else
    {
        proxyData.proxyServer = getProxyServer();
    }
    const std::string host = m_lastHeadend.getHostFragment();
    VQC_LOG_DEBUG_AS("startPingThreads", 'I', "OGS Sending test ping to %s:%d", host.c_str(), static_cast<int>(port));
    HttpProbe::HTTP_PROBE_RESULTS results;
    // The time-out is passed in whole seconds: 4000 ms becomes 4, and a setting below 1000 would
    // become 0.
    const long rc = HttpProbe::SendHttpProbe(host, useTls, false, port, "", m_settings.uiTestProbeTimeout / 1000,
                                             proxyData, kTestProbeFlags, results);
    // These three errors are not logged as failures. No error code ends the selection here: the
    // status code and the time limit decide below whether it goes on.
    if (rc != 0 && rc != HTTP_SESSION_ERROR_UNTRUSTED_CERTIFICATE && rc != HTTP_SESSION_ERROR_CLIENT_AUTH_CERT_NEEDED &&
        rc != HTTP_SESSION_ERROR_INVALID_SERVER_RESPONSE)
    {
        VQC_LOG_RETURN_CODE_AS("startPingThreads", 'E', "HttpProbe::SendHttpProbe", results.libraryError, nullptr,
                               "OGS test ping failed");
    }
    if (results.statusCode == kProxyAuthenticationRequired)
    {
        // startPingThreads creates the timer before calling this method, so it is not null.
        // Stopping it keeps the limit from expiring while the proxy answer is reported.
        m_timer->StopTimer();
        VQC_LOG_DEBUG_AS("startPingThreads", 'I', "OGS: Encountered an auth proxy");
        CHttpHeaderResponse response;
        if (response.set(results.headers))
        {
            // The realm travels in text through finishAHS to the client's results thread.
            text = response.getProxyAuthRealm("Basic");
        }
        return HEADENDSELECTION_ERROR_AUTH_PROXY_DETECTED;
    }
    VQC_LOG_DEBUG_AS("startPingThreads", 'I', "OGS test ping took %d", static_cast<int>(results.elapsedMs));
    // The probe blocks, so the timer may have run finishAHS meanwhile; starting more probes would
    // then be pointless.
    if (m_terminated)
    {
        VQC_LOG_DEBUG_AS("startPingThreads", 'W', "OGS timer expired before any servers could be pinged.");
        return HEADENDSELECTION_ERROR_TIMEOUT;
    }
    elapsedMs = results.elapsedMs;
    return 0;
}

long CHeadendSelection::startPingThreads(std::string& text)
{
    // With the default settings a reconnection gets 2000 ms and any other reason 7000 ms.
    const unsigned limit =
        m_reason == REASON_RECONNECTION ? m_settings.uiReconnectSelectionTime : m_settings.uiSelectionTime;
    // The test probe goes to the last headend, else the first; settled before the
    // time limit's thread, which reads it, starts.
    if (m_reason != REASON_RECONNECTION && m_lastHeadend.getHost().empty())
    {
        m_lastHeadend = m_headends.front();
    }
    m_timer = std::make_unique<CSelectionTimer>(&CHeadendSelection::OnTimerExpired, this);
    // From here on finishAHS can run at any moment through OnTimerExpired, alongside the code
    // below.
    long rc = m_timer->StartTimer(limit);
    if (rc != 0)
    {
        // Without its time limit the selection does not run: reported as a missing
        // execution context, which is what the limit runs on.
        VQC_LOG_RETURN_CODE('E', "CSelectionTimer::StartTimer", rc, nullptr, nullptr);
        return EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
    }

    // Stays 0 for a reconnection, which sends no test probe and so keeps its full limit.
    // Otherwise, with the default limit, a test probe of 1200 ms leaves 7000 - 1200 = 5800 ms for
    // the probe threads.
    unsigned testProbeMs = 0;
    if (m_reason != REASON_RECONNECTION)
    {
        rc = sendTestProbe(text, testProbeMs);
        if (rc != 0)
        {
            return rc;
        }
    }
    // A test probe slower than the whole limit leaves no budget, not a wrapped one.
    const unsigned budget = testProbeMs < limit ? limit - testProbeMs : 0;
    for (std::size_t index = 0; index < m_headends.size(); ++index)
    {
        // Threads started in earlier rounds stay in m_probeThreads, where the destructor waits for
        // them.
        if (m_terminated)
        {
            VQC_LOG_DEBUG('W', "OGS timer expired before starting thread %d", static_cast<int>(index));
            return HEADENDSELECTION_ERROR_TIMEOUT;
        }
        auto thread = std::make_unique<CSelectionThread>(*this, m_headends[index], m_settings.uiProbeCount, budget,
                                                         m_settings.uiProbeTimeout);
        rc = thread->Start();
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CSelectionThread::Start", rc, nullptr, nullptr);
            // A thread that did not start is destroyed and not waited for. Its headend is missing
            // from the ranking, but the others go on.
            continue;
        }
        m_probeThreads.push_back(std::move(thread));
    }
    for (const std::unique_ptr<CSelectionThread>& thread : m_probeThreads)
    {
        unsigned int exitCode = 0;
        // Waiting for each started thread lets run rank the complete results. If the limit expires
        // during the wait, finishAHS ranks what has arrived by then.
        rc = thread->WaitForCompletion(exitCode, kNoLimit);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CSelectionThread::WaitForCompletion", rc, nullptr, nullptr);
        }
        else if (exitCode != 0)
        {
            // The cast through int restores the sign where long is wider: 0xFFFFFFFF is logged as
            // -1, not 4294967295.
            VQC_LOG_RETURN_CODE('W', "CSelectionThread::Run", static_cast<long>(static_cast<int>(exitCode)), nullptr,
                                nullptr);
        }
    }
    // Failed probes do not show in this status; if none delivered a time, getBestHeadendsList
    // reports the failure.
    return 0;
}

void CHeadendSelection::OnTimerExpired(void* selection, unsigned long)
{
    VQC_LOG_DEBUG('W', "OGS timer expired");
    if (selection == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid parameter sent to OGS OnTimerExpired");
        return;
    }
    // The timer has already expired, so finishAHS is told not to stop it.
    static_cast<CHeadendSelection*>(selection)->finishAHS(false, HEADENDSELECTION_ERROR_TIMEOUT, "");
}

void CHeadendSelection::finishAHS(bool stopTimer, long status, const std::string& text)
{
    // Held to the end of the method, so a second caller waits until the first has ranked the
    // results and started the results thread.
    std::lock_guard<std::mutex> lock(m_finishingLock);
    if (m_finished)
    {
        if (m_timer)
        {
            m_timer->StopTimer();
        }
        VQC_LOG_DEBUG('I', "OGS in finishAHS() a second time");
        return;
    }
    m_finished = true;
    VQC_LOG_DEBUG('I', "OGS in finishAHS() for first time");
    if (stopTimer && m_timer)
    {
        m_timer->StopTimer();
    }
    // Set before the ranking, so that startPingThreads and sendTestProbe give up at their next
    // check.
    m_terminated = true;

    std::vector<std::string> list;
    // For a proxy that asks for authentication the list stays empty, and the status and realm are
    // passed on unchanged.
    if (status != HEADENDSELECTION_ERROR_AUTH_PROXY_DETECTED)
    {
        // A time-out is treated like success at first: the times measured so far may suffice, and
        // getBestHeadendsList replaces the status with its own.
        if (status == 0 || status == HEADENDSELECTION_ERROR_TIMEOUT)
        {
            status = getBestHeadendsList(list);
        }
        // Without a ranking the last headend, if known, is the only proposal; the status still
        // tells the client that the selection failed.
        if (status != 0)
        {
            list.clear();
            if (!m_lastHeadend.getHost().empty())
            {
                list.push_back(headendText(m_lastHeadend));
            }
        }
        if (list.empty())
        {
            VQC_LOG_DEBUG('I', "Finished OGS thread, unable to select a host");
        }
        else
        {
            VQC_LOG_DEBUG('I', "Finished OGS thread, selected %s", list.front().c_str());
        }
        // A fresh ranking is reported with its own status, so 0 reaches the client only for a
        // cached one.
        if (status == 0 && !m_fromCache)
        {
            status = HEADENDSELECTION_ERROR_ADDED_TO_CACHE;
        }
    }
    m_resultsThread = std::make_unique<CResultsThread>(m_client, m_reason, list, status, text);
    const long rc = m_resultsThread->Start();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CResultsThread::Start", rc, nullptr, nullptr);
        // The destructor waits for a results thread if there is one, so one that never started
        // must not be left behind.
        m_resultsThread.reset();
    }
}

bool CHeadendSelection::isThreadTerminated() const
{
    return m_terminated;
}

void CHeadendSelection::setThreadTerminated(bool terminated)
{
    m_terminated = terminated;
}

CCacheEntry CHeadendSelection::getPingResults() const
{
    // The copy is made under the lock, since probe threads may still be adding entries.
    std::lock_guard<std::mutex> lock(m_resultsLock);
    return m_results;
}

void CHeadendSelection::addHeadendToList(const std::string& headend, std::uint32_t rtt)
{
    if (headend.empty())
    {
        VQC_LOG_DEBUG('W', "Empty headend.");
        return;
    }
    // Probe threads run side by side, so the lock guards the append. Entries stand in order of
    // arrival and are sorted later.
    std::lock_guard<std::mutex> lock(m_resultsLock);
    m_results.AddHeadend(CHeadendRTT(headend, rtt));
}

long CHeadendSelection::getBestHeadendsList(std::vector<std::string>& list)
{
    std::vector<CHeadendRTT> sorted;
    CCacheEntry results;
    {
        std::lock_guard<std::mutex> lock(m_resultsLock);
        // Ranking works on a copy, so a thread that delivers late cannot change the list while it
        // is sorted or stored.
        results = m_results;
    }
    static_cast<void>(results.GetHeadendList(sorted));
    if (sorted.empty())
    {
        VQC_LOG_DEBUG('I', "didn't get any OGS results from CCacheEntry::GetHeadendList()");
        logPingResults(sorted, true);
        return HEADENDSELECTION_ERROR_SELECTION_FAILURE;
    }
    // Equal times keep their order of arrival, because operator< compares the time alone.
    std::stable_sort(sorted.begin(), sorted.end());
    list.clear();
    bool retained = false;
    if (m_reason == REASON_RECONNECTION)
    {
        const float best = static_cast<float>(sorted.front().GetRTT());
        const std::string last = headendText(m_lastHeadend);
        // An improvement of 20 gives a threshold of 1.2. With a best time of 50 ms, a last headend
        // at 55 ms has the ratio 1.1 and moves to the front; at 70 ms the ratio is 1.4 and it
        // stays at its rank.
        const float threshold = 1.0F + static_cast<float>(m_settings.uiImprovementPercent) / 100.0F;
        for (const CHeadendRTT& entry : sorted)
        {
            // With a best metric of 0 the ratio is infinite (or undefined), so the
            // last headend keeps its place in the order.
            if (entry.GetHeadend() == last && threshold > static_cast<float>(entry.GetRTT()) / best)
            {
                list.insert(list.begin(), entry.GetHeadend());
                // Also set when the last headend is itself the fastest with a non-zero time, as
                // its ratio is then 1; the log then says retained, not selected.
                retained = true;
            }
            else
            {
                list.push_back(entry.GetHeadend());
            }
        }
    }
    else
    {
        for (const CHeadendRTT& entry : sorted)
        {
            list.push_back(entry.GetHeadend());
        }
    }
    if (!m_fromCache && m_cache != nullptr)
    {
        // The entry holds the times in order of arrival, not the list built above, so a later
        // lookup applies the ranking rules for its own reason.
        CCacheEntry entry(results);
        entry.SetKnownHeadends(getKnownHeadends());
        // A failing write is logged by the cache and does not change the result.
        static_cast<void>(m_cache->AddEntry(entry));
    }
    logPingResults(sorted, !retained);
    return 0;
}

void CHeadendSelection::logPingResults(const std::vector<CHeadendRTT>& results, bool selected) const
{
    std::string text = "*** OGS Selection Results ***\n";
    text += "OGS performed for " + getReasonText() + " attempt. Last server: '" + headendText(m_lastHeadend) + "'\n";
    text += "\n";
    if (results.empty())
    {
        text += "Unable to generate search results. Retaining the last server.\n";
    }
    else
    {
        if (m_fromCache)
        {
            text += "Results obtained from OGS cache. No ping tests were performed.\n\n";
        }
        text += "Server Address     RTT (ms)\n";
        for (const CHeadendRTT& result : results)
        {
            text += result.GetHeadend() + "     " + std::to_string(result.GetRTT()) + "\n";
        }
        text += "\n";
        // The best server is read from the front, so the caller must pass the results sorted by
        // time.
        text += selected ? "Selected '" + results.front().GetHeadend() + "' as the optimal server.\n"
                         : "Retained the last server to maximize the user experience.\n";
    }
    VQC_LOG_DEBUG('I', "%s", text.c_str());
}
