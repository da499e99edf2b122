#pragma once

#include <memory>
#include <string>

#include "Common/Foundation/Events/CCEvent.h"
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
// Only the wait for the gateway's script can be interrupted (setCancelWaitEvent,
// from the manager's stop); the interrupted script is ended too. The script and
// its directory are always removed afterwards.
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

    // The whole decision and launch: 0 when a downloader finished its work.
    [[nodiscard]] long launchDownloader();
    // Whether the installed downloader is to be run first.
    bool useCachedDownloader();
    // The installed downloader's exit status; 1 when it was not run.
    unsigned launchCachedDownloader();
    // Fetches and runs the gateway's script; exitStatus receives its exit status.
    [[nodiscard]] long launchRemoteDownloader(unsigned& exitStatus);
    // The single argument: "\"-ipc\t<code>[\t-cd]\"" (tabs and quotes included);
    // empty when the attempt lacks its URL, its session or its configuration.
    std::string buildDownloaderCmdLine(bool cachedDownloader);
    // "vg", "gc", "tc" or "mc" by the engine's operating mode.
    std::string getInvokedByCode();

    // Ends the current wait for the gateway's script, if one runs. Any thread.
    void setCancelWaitEvent();

private:
    // Runs the downloaded script at path, its signature checked, and waits for it
    // (a cancel ends the wait and the script); exitStatus is its exit code.
    [[nodiscard]] long runDownloader(const std::string& path, const std::string& commandLine, unsigned& exitStatus);
    CCEvent* getCancelWaitEvent();
    void deleteCancelWaitEvent();
    // The gateway's version: the attempt's, or fetched; false when it cannot be had.
    bool getGatewayVersion(std::string& version);
    std::string getInstalledVersion();

    IPostureHost& m_host;
    CManualLock m_lock;
    std::unique_ptr<CCEvent> m_pCancelWaitEvent;
};
