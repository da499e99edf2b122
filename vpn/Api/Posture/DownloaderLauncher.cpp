/*
 * Decides which downloader to run after sign-in, starts it with a signature check and turns its
 * end into a status. launchDownloader first asks useCachedDownloader; the installed program then
 * runs, and the gateway's script follows if that program was passed over or exits with 2. Both
 * runs take the same steps: build the argument, set the verifier, arm the cancel event, tell the
 * host, launch, wait, drop the event. The event is the state shared with other threads, so it is
 * made, set and dropped under m_lock, while the wait itself holds no lock.
 */
#include "Api/Posture/DownloaderLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IPostureGateway.h"
#include "Api/Posture/CodeSigner.h"
#include "Api/Posture/IPostureHost.h"
#include "Api/Posture/TemporaryDirectory.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Process/CProcessApi.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/Version.h"
#include "CommonCrypt/CodeSign/Manifest/CInstalledManifestInfo.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

namespace
{
constexpr unsigned int kNoTimeLimit = 0xFFFFFFFF;
constexpr const char* kCoreComponent = "VPNCore";
constexpr ManifestFileType kCoreTypes[] = {17, 18};
constexpr const char* kVersionFileName = "update.txt";

// Strips any mix of trailing carriage returns and line feeds, so "5.1\r\n" becomes "5.1". Text
// made only of line ends becomes empty, which useCachedDownloader takes as an unknown version.
void TrimLineEnds(std::string& text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
    {
        text.pop_back();
    }
}

// Gives the launcher a new collective verifier, which it keeps for the launch.
long SetVerifier(CProcessApi& process, IPostureHost& host, std::unique_ptr<IVerifyFileSignature>& verifier)
{
    long status = 0;
    verifier = host.createFileVerifier(status);
    if (verifier == nullptr)
    {
        // A missing verifier is an error even when the host reported status 0; otherwise the
        // caller would go on to launch without one.
        return status != 0 ? status : GLOBAL_ERROR_NULL_POINTER;
    }
    // The process object is given a bare pointer; ownership stays with the caller's unique_ptr,
    // which has to be kept until the launch is over.
    return process.SetVerifyFileSignature(verifier.get());
}

// Tells the host that a downloader runs, for as long as the scope lasts.
class DownloaderRun
{
public:
    explicit DownloaderRun(IPostureHost& host) : m_host(host) { m_host.downloaderStarting(); }
    // Being a destructor, this reaches the host on each way out of the run: a failed launch, an
    // interrupted wait or a normal exit.
    ~DownloaderRun() { m_host.downloaderEnded(); }
    DownloaderRun(const DownloaderRun&) = delete;
    DownloaderRun& operator=(const DownloaderRun&) = delete;

private:
    IPostureHost& m_host;
};

// verifiedArgument is the position of the file whose signature is checked: 0 when the program
// itself is the downloader, 1 when the program is /bin/sh and the script is its first argument. It
// has to change together with the argument order of the Launch call.
void PrepareSignedLaunch(CProcessApi::ProcessAttributes& attributes, std::uint32_t verifiedArgument)
{
    attributes.m_bVerifySignature = true;
    attributes.m_pszSignerName = CodeSigner::kSignerName;
    attributes.m_signingEpoch = CodeSigner::kMinimumSigningTime;
    attributes.m_verifyArgIndex = verifiedArgument;
}
} // namespace

DownloaderLauncher::DownloaderLauncher(IPostureHost& host) : m_host(host) {}

DownloaderLauncher::~DownloaderLauncher()
{
    deleteCancelWaitEvent();
}

// The order decides when several modes are set: start before logon wins over the graphical client,
// and that over the command line. "mc" is what remains when none of the three is set.
std::string DownloaderLauncher::getInvokedByCode()
{
    if (m_host.isOperatingMode(OM_START_BEFORE_LOGON))
    {
        return "vg";
    }
    if (m_host.isOperatingMode(OM_GUI_CLIENT))
    {
        return "gc";
    }
    return m_host.isOperatingMode(OM_CLI_CLIENT) ? "tc" : "mc";
}

long DownloaderLauncher::launchDownloader(const CAbortToken& abort)
{
    // Spares a cancelled request the version lookup and the fetch. It does not replace the check
    // in armCancelWait, which catches a cancel that arrives between here and the start.
    if (abort.isAborted())
    {
        VQC_LOG_DEBUG('I', "The attempt's request was cancelled: no downloader is started.");
        return PROCESS_API_ERROR_WAIT_INTERRUPTED;
    }
    unsigned exitStatus = kExitGetNewDownloader;
    if (useCachedDownloader())
    {
        bool interrupted = false;
        exitStatus = runCachedDownloader(abort, interrupted);
        // The flag is needed because an interrupted run returns 1, just as a failed one does.
        // Without it a cancel would be reported as CONNECTMGR_ERROR_UNEXPECTED.
        if (interrupted)
        {
            return PROCESS_API_ERROR_WAIT_INTERRUPTED;
        }
        if (exitStatus == 0)
        {
            return 0;
        }
        // Only exit status 2 goes on to the gateway's script. A status of 1, whether from the
        // program or because it could not be started, ends the launch here.
        if (exitStatus != kExitGetNewDownloader)
        {
            return CONNECTMGR_ERROR_UNEXPECTED;
        }
    }
    // Such an attempt names no place to fetch a script from. useCachedDownloader answers true for
    // the same condition, so this point is reached after the installed downloader has asked for a
    // newer one.
    if (!m_host.data().getAggAuthMarker().empty() && m_host.data().getBasePackageUri().empty())
    {
        return CONNECTMGR_ERROR_NO_REMOTE_DOWNLOADER;
    }
    const long status = launchRemoteDownloader(abort, exitStatus);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchRemoteDownloader", status, nullptr, nullptr);
        return status;
    }
    return 0;
}

bool DownloaderLauncher::getGatewayVersion(std::string& version)
{
    // A version already held by the attempt saves a request to the gateway.
    if (m_host.data().hasAvailableVersion())
    {
        version = m_host.data().getAvailableVersion();
        return true;
    }
    IPostureGateway* gateway = m_host.getPostureGateway();
    const long status =
        gateway != nullptr ? gateway->getUpdateFileContent(m_host.data()) : CONNECTMGR_ERROR_NULL_POINTER;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::getUpdateFileContent", status, nullptr, nullptr);
        return false;
    }
    // The fetched content is left in the attempt's response string and is returned as it came,
    // line ends included; useCachedDownloader trims it before comparing.
    version = m_host.data().getResponseString();
    return true;
}

// Reads only the first line of the version file. An empty result stands for no storage path, no
// readable file or an empty line, and the caller treats these alike.
std::string DownloaderLauncher::getInstalledVersion()
{
    CInstanceSmartPtr<CStoragePath> storage;
    if (!storage)
    {
        return {};
    }
    // The name is appended without a separator, so the main path has to end in one.
    std::ifstream file(storage->GetMainPath() + kVersionFileName);
    std::string line;
    if (!file.is_open() || !std::getline(file, line))
    {
        return {};
    }
    TrimLineEnds(line);
    return line;
}

// The first test that decides wins: nothing to fetch from, then the installed core's type, then an
// unknown gateway version, then the AutoUpdate preference, and last the comparison of versions. An
// unknown version on either side answers false, which sends launchDownloader to the gateway's
// script.
bool DownloaderLauncher::useCachedDownloader()
{
    if (!m_host.data().getAggAuthMarker().empty() && m_host.data().getBasePackageUri().empty())
    {
        return true;
    }
    const CInstalledManifestInfo manifest(MANIFEST_DATA_PATH_CURRENT);
    const ManifestFileType coreType = manifest.GetInstalledType(kCoreComponent);
    if (coreType == kCoreTypes[0] || coreType == kCoreTypes[1])
    {
        return true;
    }
    std::string gatewayVersion;
    // This comes before the preference is read, so a gateway version that cannot be had answers
    // false even where AutoUpdate is disabled.
    if (!getGatewayVersion(gatewayVersion))
    {
        return false;
    }
    CInstanceSmartPtr<PreferenceMgr> preferences;
    // Neither a missing preference manager nor an unreadable preference decides anything: both are
    // logged and the versions are compared as if updates were enabled.
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
    }
    else
    {
        std::unique_ptr<Preference> autoUpdate;
        const long status = preferences->getPreference(AutoUpdate, autoUpdate);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getPreference", status, nullptr, "AutoUpdate");
        }
        else if (autoUpdate != nullptr && autoUpdate->getPreferenceValue() == PreferenceBase::PreferenceDisabled)
        {
            return true;
        }
    }
    TrimLineEnds(gatewayVersion);
    if (gatewayVersion.empty())
    {
        return false;
    }
    const std::string installedVersion = getInstalledVersion();
    if (installedVersion.empty())
    {
        return false;
    }
    // The installed downloader suffices when the gateway's version is not newer. With 5.0.1 on the
    // gateway and 5.0.2 installed the result is true, as it is for equal versions; with 5.0.3 on
    // the gateway it is false.
    return Version(gatewayVersion, ".,").compare(Version(installedVersion, ".,")) <= 0;
}

std::string DownloaderLauncher::buildDownloaderCmdLine(bool cachedDownloader)
{
    // The configuration cookie is required only without the aggregate-authentication marker; the
    // URL and the session cookie are required in both cases.
    if (m_host.data().getURL().empty() || m_host.data().getAuthCookie().empty() ||
        (m_host.data().getAggAuthMarker().empty() && m_host.data().getConfigCookie().empty()))
    {
        return {};
    }
    // For the graphical client's installed downloader this gives one string: a quote, -ipc, a tab,
    // gc, a tab, -cd and a quote. The script's form ends after gc.
    return "\"-ipc\t" + getInvokedByCode() + (cachedDownloader ? "\t-cd\"" : "\"");
}

// Drops the interrupted flag, so a caller of this form sees a cancelled run as 1, like one that
// failed. launchDownloader calls runCachedDownloader directly to tell them apart.
unsigned DownloaderLauncher::launchCachedDownloader(const CAbortToken& abort)
{
    bool interrupted = false;
    return runCachedDownloader(abort, interrupted);
}

unsigned DownloaderLauncher::runCachedDownloader(const CAbortToken& abort, bool& interrupted)
{
    interrupted = false;
    CInstanceSmartPtr<CStoragePath> storage;
    if (!storage)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return 1;
    }
    const std::string path = storage->GetBinariesPath() +
                             (m_host.isOperatingMode(OM_GUI_CLIENT) ? kInstalledDownloader : kInstalledDownloaderCli);
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
    {
        // errno is saved first because the logging calls may change it.
        const int error = errno;
        VQC_LOG_RETURN_CODE('E', "tchar.h::_tstat", error, nullptr, "%s", std::strerror(error));
        return 1;
    }
    const std::string commandLine = buildDownloaderCmdLine(true);
    if (commandLine.empty())
    {
        return 1;
    }
    CProcessApi process;
    CProcessApi::ProcessAttributes attributes;
    PrepareSignedLaunch(attributes, 0);
    std::unique_ptr<IVerifyFileSignature> verifier;
    long status = SetVerifier(process, m_host, verifier);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SetVerifyFileSigner", status, nullptr, nullptr);
        return 1;
    }
    // Lives until the function returns, so the wake stays registered throughout the wait. A cancel
    // that comes after the event was dropped finds none and does nothing.
    std::optional<CAbortToken::Wait> cancelWake;
    CCEvent* cancelEvent = armCancelWait(abort, cancelWake, interrupted);
    if (interrupted)
    {
        return 1;
    }
    VQC_LOG_DEBUG('W', "Launching Cached Downloader:\npath: '%s'\ncmd:  '%s'", path.c_str(), commandLine.c_str());
    // Placed after the cancel check, so the host does not hear of a run that will not start, and
    // before Launch, so it has heard by the time the downloader can ask for its arguments.
    const DownloaderRun run(m_host);
    status = process.Launch(attributes, path.c_str(), commandLine.c_str(), nullptr);
    if (status != 0)
    {
        deleteCancelWaitEvent();
        VQC_LOG_RETURN_CODE('E', "ProcessApi::Launch", status, nullptr, "Failed to launch the cached downloader");
        return 1;
    }
    VQC_LOG_RETURN_CODE('I', "ConnectMgr::launchCachedDownloader", 0, nullptr,
                        "Successfully launched the cached downloader");
    unsigned int exitStatus = 1;
    // With no time limit, the wait ends when the program exits, the cancel event is set or the
    // wait itself fails.
    status = process.WaitForProcess(attributes.m_pid, exitStatus, cancelEvent, false, kNoTimeLimit);
    deleteCancelWaitEvent();
    if (status == PROCESS_API_ERROR_WAIT_INTERRUPTED)
    {
        VQC_LOG_RETURN_CODE('I', "CProcessApi::WaitForProcess", status, nullptr, "Cached downloader wait interrupted.");
        // Ending the wait does not end the program, so it is terminated here. A failure to do so
        // is only logged, and the run still counts as interrupted.
        if (process.Terminate(attributes.m_pid) != 0)
        {
            VQC_LOG_DEBUG('W', "The interrupted cached downloader (pid %d) could not be ended.", attributes.m_pid);
        }
        interrupted = true;
        return 1;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ProcessApi::WaitForProcess", status, nullptr,
                            "Failure in waiting for cached downloader, pid: %d", attributes.m_pid);
        // Overrides whatever the failed wait left in the variable, so that it is not read as
        // success or as a request for the gateway's script.
        exitStatus = 1;
    }
    if (exitStatus == 0)
    {
        VQC_LOG_RETURN_CODE('I', "ConnectMgr::launchCachedDownloader", exitStatus, nullptr,
                            "Cached Downloader terminated normally");
    }
    else if (exitStatus == kExitGetNewDownloader)
    {
        VQC_LOG_RETURN_CODE('I', "ConnectMgr::launchCachedDownloader", exitStatus, nullptr,
                            "Cached Downloader terminated - get new Downloader");
    }
    else
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchCachedDownloader", exitStatus, nullptr,
                            "Cached Downloader terminated abnormally");
    }
    return exitStatus;
}

long DownloaderLauncher::launchRemoteDownloader(const CAbortToken& abort, unsigned& exitStatus)
{
    // Holds 1 until a script has been run and waited for, so the early returns below do not leave
    // a stale status from the installed downloader.
    exitStatus = 1;
    CInstanceSmartPtr<CStoragePath> storage;
    if (!storage)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return CSTORAGEPATH_ERROR_NO_INSTANCE;
    }
    IPostureGateway* gateway = m_host.getPostureGateway();
    if (gateway == nullptr)
    {
        return CONNECTMGR_ERROR_NULL_POINTER;
    }
    // Asked before a directory is made or anything is fetched.
    if (gateway->isHttpNotAllowed())
    {
        return CONNECTMGR_ERROR_HTTPS_NOT_ALLOWED;
    }
    // The script and its directory go whatever happens below.
    const TemporaryDirectory directory;
    if (directory.path().empty())
    {
        return GLOBAL_ERROR_UNEXPECTED;
    }
    // Tells the gateway code where to store the script, inside the directory that is removed when
    // this function returns. The script must therefore have ended, or been terminated, before
    // then.
    m_host.data().setDestFilePath(directory.path() + "/" + kScriptName);
    long status = gateway->getDownloader(m_host.data());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::getDownloader", status, nullptr, nullptr);
        return status;
    }
    VQC_LOG_DEBUG('I', "Successfully downloaded the downloader.");
    const std::string path = m_host.data().getDestFilePath();
    const std::string commandLine = buildDownloaderCmdLine(false);
    if (commandLine.empty())
    {
        return 0;
    }
    return runDownloader(path, commandLine, abort, exitStatus);
}

long DownloaderLauncher::runDownloader(const std::string& path, const std::string& commandLine,
                                       const CAbortToken& abort, unsigned& exitStatus)
{
    CProcessApi process;
    CProcessApi::ProcessAttributes attributes;
    PrepareSignedLaunch(attributes, 1);
    // A process that runs set-user-id root gives root to the verified script alone,
    // in the child, never to itself.
    if (geteuid() == 0 && getuid() != 0)
    {
        attributes.m_bRunAsUser = true;
        attributes.m_pszUserName = "root";
    }
    std::unique_ptr<IVerifyFileSignature> verifier;
    long status = SetVerifier(process, m_host, verifier);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SetVerifyFileSignature", status, nullptr, nullptr);
        return status;
    }
    // The event exists before the script starts, so that a stop or a cancel from
    // the moment the script runs ends the wait.
    bool cancelled = false;
    std::optional<CAbortToken::Wait> cancelWake;
    CCEvent* cancelEvent = armCancelWait(abort, cancelWake, cancelled);
    if (cancelled)
    {
        return PROCESS_API_ERROR_WAIT_INTERRUPTED;
    }
    VQC_LOG_DEBUG('W', "Launching Remote Downloader:\npath: '%s'\ncmd:  '%s'", path.c_str(), commandLine.c_str());
    const DownloaderRun run(m_host);
    // The shell is the program and the script its first argument, which is why PrepareSignedLaunch
    // was given 1 above: the check is of the script, not of the shell.
    status = process.Launch(attributes, "/bin/sh", path.c_str(), commandLine.c_str(), nullptr);
    if (status != 0)
    {
        deleteCancelWaitEvent();
        VQC_LOG_RETURN_CODE('E', "CProcessApi::Launch", status, nullptr, "Failed to launch the downloader.");
        return status;
    }
    VQC_LOG_DEBUG('I', "Successfully launched the downloader.");
    unsigned int exitCode = 1;
    status = process.WaitForProcess(attributes.m_pid, exitCode, cancelEvent, false, kNoTimeLimit);
    deleteCancelWaitEvent();
    exitStatus = exitCode;
    if (status == PROCESS_API_ERROR_WAIT_INTERRUPTED)
    {
        VQC_LOG_RETURN_CODE('I', "CProcessApi::WaitForProcess", status, nullptr, "Downloader wait interrupted.");
        if (process.Terminate(attributes.m_pid) != 0)
        {
            VQC_LOG_DEBUG('W', "The interrupted downloader (pid %d) could not be ended.", attributes.m_pid);
        }
        return status;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CProcessApi::WaitForProcess", status, nullptr, "Failure in waiting for downloader.");
        return status;
    }
    // Unlike the installed downloader, the script has no special exit status: 2 is an abnormal
    // exit here like any other value but 0, so a launch fetches at most one script.
    if (exitStatus != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CProcessApi::WaitForProcess", static_cast<long>(exitStatus), nullptr,
                            "Downloader terminated abnormally");
        return CONNECTMGR_ERROR_DOWNLOADER_ABNORMAL_EXIT;
    }
    VQC_LOG_DEBUG('I', "Downloader terminated normally.");
    return 0;
}

CCEvent* DownloaderLauncher::armCancelWait(const CAbortToken& abort, std::optional<CAbortToken::Wait>& wake,
                                           bool& cancelled)
{
    CCEvent* event = getCancelWaitEvent();
    // The wake takes the launcher's lock to set the event; it is registered
    // outside that lock.
    wake.emplace(abort, [this] { setCancelWaitEvent(); });
    // Asked after the registration, not before: a cancel falling between an earlier check and the
    // registration would be missed.
    cancelled = wake->aborted();
    if (cancelled)
    {
        deleteCancelWaitEvent();
        VQC_LOG_DEBUG('I', "The attempt's request was cancelled: no downloader is started.");
        return nullptr;
    }
    return event;
}

// Makes a fresh event for each wait, so a signal left from an earlier one cannot end the next. The
// member keeps ownership and the caller waits on the bare pointer outside the lock;
// deleteCancelWaitEvent may therefore be called only once that wait has returned.
CCEvent* DownloaderLauncher::getCancelWaitEvent()
{
    CAutoLock guard(m_lock);
    m_pCancelWaitEvent.reset();
    long status = 0;
    auto event = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
        return nullptr;
    }
    m_pCancelWaitEvent = std::move(event);
    return m_pCancelWaitEvent.get();
}

void DownloaderLauncher::deleteCancelWaitEvent()
{
    CAutoLock guard(m_lock);
    m_pCancelWaitEvent.reset();
}

void DownloaderLauncher::setCancelWaitEvent()
{
    CAutoLock guard(m_lock);
    // Between waits there is no event, and the call then has no effect; it is not remembered for a
    // later wait.
    if (m_pCancelWaitEvent != nullptr)
    {
        const long status = m_pCancelWaitEvent->SetEvent(false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCEvent::SetEvent", status, nullptr, nullptr);
        }
    }
}
