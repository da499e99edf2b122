#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CManualLock.h"

class ConnectIfcData;
class IPostureHost;

// Runs the product's downloader once the gateway has accepted the user: the
// installed one ("bin/mirvakdownloader" for the graphical client, else
// "bin/mirvakdownloader-cli") when it suffices, else the script
// "mirvakdownloader.sh" that the gateway serves, fetched into a fresh
// "/tmp/vpnXXXXXX" directory and run with /bin/sh. Each is started only when its
// code signature verifies, from the very file that was checked, with one
// argument that names how the client was invoked (no session data: the
// downloader gets those from the agent). Exit status 0 is done, 2 asks for the
// gateway's downloader, anything else failed.
//
// Runs on the connection manager's thread and blocks it while a downloader runs.
// The wait for either downloader ends at the manager's stop (setCancelWaitEvent)
// and at the abort of the request's token, which the caller hands down: the
// launcher registers its wake with the token once the wait's cancel event
// exists, before it starts a downloader, so a cancel either comes before (and
// no downloader starts) or sets the event. The interrupted downloader is ended
// too, and an interrupted installed one ends the launch (the gateway's script is
// not fetched). The script and its directory are always removed afterwards.
class DownloaderLauncher
{
public:
    static constexpr const char* kInstalledDownloader = "mirvakdownloader";
    static constexpr const char* kInstalledDownloaderCli = "mirvakdownloader-cli";
    static constexpr const char* kScriptName = "mirvakdownloader.sh";
    // Exit status by which a downloader asks for the gateway's one.
    static constexpr unsigned kExitGetNewDownloader = 2;

    explicit DownloaderLauncher(IPostureHost& host);
    ~DownloaderLauncher();
    DownloaderLauncher(const DownloaderLauncher&) = delete;
    DownloaderLauncher& operator=(const DownloaderLauncher&) = delete;

    // The whole decision and launch for the request whose token abort is: 0 when a
    // downloader finished its work, PROCESS_API_ERROR_WAIT_INTERRUPTED when the
    // request's cancel (or the stop) ended it or kept it from starting.
    [[nodiscard]] long launchDownloader(const CAbortToken& abort);
    // Whether the installed downloader is to be run first.
    bool useCachedDownloader();
    // The installed downloader's exit status; 1 when it was not run.
    unsigned launchCachedDownloader(const CAbortToken& abort);
    // Fetches and runs the gateway's script; exitStatus receives its exit status.
    [[nodiscard]] long launchRemoteDownloader(const CAbortToken& abort, unsigned& exitStatus);
    // The single argument: "\"-ipc\t<code>[\t-cd]\"" (tabs and quotes included);
    // empty when the attempt lacks its URL, its session or its configuration.
    std::string buildDownloaderCmdLine(bool cachedDownloader);
    // "vg", "gc", "tc" or "mc" by the engine's operating mode.
    std::string getInvokedByCode();

    // Ends the current wait for a downloader, if one runs. Any thread.
    void setCancelWaitEvent();

private:
    // The installed downloader's run; interrupted when a cancel ended it or kept it
    // from starting. Its exit status, 1 when it was not run or did not end itself.
    unsigned runCachedDownloader(const CAbortToken& abort, bool& interrupted);
    // Makes the wait's cancel event, then registers wake with the request's token
    // for as long as wake lives: a cancel before is seen here, one after sets the
    // event. cancelled (and the event dropped) when nothing is to start; the
    // event, or null when none could be made (the wait then has none).
    CCEvent* armCancelWait(const CAbortToken& abort, std::optional<CAbortToken::Wait>& wake, bool& cancelled);
    // Runs the downloaded script at path, its signature checked, and waits for it
    // (a cancel ends the wait and the script); exitStatus is its exit code.
    [[nodiscard]] long runDownloader(const std::string& path, const std::string& commandLine, const CAbortToken& abort,
                                     unsigned& exitStatus);
    CCEvent* getCancelWaitEvent();
    void deleteCancelWaitEvent();
    // The gateway's version: the attempt's, or fetched; false when it cannot be had.
    bool getGatewayVersion(std::string& version);
    std::string getInstalledVersion();

    IPostureHost& m_host;
    CManualLock m_lock;
    std::unique_ptr<CCEvent> m_pCancelWaitEvent;
};
