// Times whole headend selections, as the engine runs them, over the profiles in the
// storage path (run by bench/ahs_selection.sh inside a private namespace). Prints one
// line per run: "elapsed_ms N status 0xS headends H".
//
//     bench_ahs_selection LAST_HOST_NAME RUNS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Api/AHS/CHeadendSelection.h"
#include "Api/AHS/IHeadendSelectionCB.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Http/CurlMemory.h"
#include "Common/ProxyRecord/ProxyIfc.h"

namespace
{

// Runs the requested number of headend selections one after another, each on its own ApiThread,
// and measures how long each takes. Every run has a fresh result object that the selection reports
// to; main reads it only after joining the thread. The storage path and the preferences are
// singletons, created once before the first run and released after the last, so loading them is
// not part of any measured time.
class Result : public IHeadendSelectionCB
{
public:
    void AHSSelectedHost(unsigned, const std::vector<std::string>& headends, long status, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_headends = headends.size();
        m_status = status;
    }
    std::size_t m_headends = 0;
    long m_status = 0;
    std::mutex m_mutex;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s LAST_HOST_NAME RUNS\n", argv[0]);
        return 2;
    }
    const std::string lastHost = argv[1];
    const int runs = std::atoi(argv[2]);
    CStoragePath* paths = nullptr;
    PreferenceMgr* preferences = nullptr;
    // The order matters: || stops at the first failure, so preferences is dereferenced only after
    // its creation has succeeded.
    if (InitCurlGlobal() != CURLE_OK || CStoragePath::CreateSingletonInstance(paths) != 0 ||
        PreferenceMgr::createSingletonInstance(preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}) != 0 ||
        preferences->loadPreferences("", "bench.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE) != 0)
    {
        std::fprintf(stderr, "cannot load the preferences\n");
        return 1;
    }
    int exitStatus = 0;
    for (int run = 0; run < runs; ++run)
    {
        Result result;
        // The clock starts before the constructor, so building the selection, setting the proxy
        // and starting the thread all count towards the elapsed time.
        const auto started = std::chrono::steady_clock::now();
        long status = 0;
        auto* selection = new CHeadendSelection(status, &result, lastHost, CHeadendSelection::REASON_CONNECTION);
        // The constructor reports failure through status, so this test must come before the
        // selection is used or handed to a thread.
        if (status != 0)
        {
            std::fprintf(stderr, "selection not created: 0x%08lX\n", static_cast<unsigned long>(status));
            delete selection;
            exitStatus = 1;
            break;
        }
        selection->SetProxy(new ProxyIfc(PROXY_TYPE_BASIC, false));
        ApiThread thread(selection);
        if (!thread.StartThread())
        {
            exitStatus = 1;
            break;
        }
        thread.JoinThread();
        // The time is taken before printf, which keeps the output out of the measurement.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("elapsed_ms %lld status 0x%08lX headends %zu\n", static_cast<long long>(elapsed.count()),
                    static_cast<unsigned long>(result.m_status), result.m_headends);
    }
    preferences->releaseInstance();
    paths->releaseInstance();
    return exitStatus;
}
