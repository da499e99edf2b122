/*
 * Runs the posture module chosen for an attempt, either as a library inside this process or as a
 * script under /bin/sh, with a signature check before either one runs. The library route loads the
 * file, initializes it, passes the arguments, performs the prelogin check and starts the scan; its
 * reports come back through a callback and move the attempt's progress. The script route starts a
 * process and waits for its exit status or for a cancel. The library handle and entry points are
 * static, so all launchers share one loaded copy, which must be released before it is unloaded.
 */
#include "Api/Posture/NimbrelLauncher.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Posture/CodeSigner.h"
#include "Api/Posture/IPostureHost.h"
#include "Api/Posture/NimbrelArguments.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Process/CProcessApi.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CTestPoints.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

// Outlives a single launcher: the library stays loaded from one launch to the next until
// unloadLibrary succeeds.
CHModuleMgr NimbrelLauncher::sm_NimbrelMod;
NimbrelLauncher::InitFunction NimbrelLauncher::sm_nimbrel_init = nullptr;
NimbrelLauncher::SetArgFunction NimbrelLauncher::sm_nimbrel_setarg = nullptr;
NimbrelLauncher::PreloginFunction NimbrelLauncher::sm_nimbrel_prelogin = nullptr;
NimbrelLauncher::RunFunction NimbrelLauncher::sm_nimbrel_run = nullptr;
NimbrelLauncher::FreeFunction NimbrelLauncher::sm_nimbrel_free = nullptr;
bool NimbrelLauncher::sm_loaded = false;
CManualLock NimbrelLauncher::sm_freeLock;

namespace
{
// Library argument keys.
enum NimbrelKey : int
{
    // These numbers are passed to nimbrel_setarg and are a contract with the library, so they must
    // not be renumbered. The context and callback keys take raw pointers; the others are given
    // text.
    KEY_CALLBACK = 30,
    KEY_GATEWAY_ADDRESS = 34,
    KEY_TICKET = 37,
    KEY_PROTECTION = 39,
    KEY_PROXY = 42,
    KEY_CONTEXT = 45,
    KEY_LANGUAGE = 48,
    KEY_STUB = 49,
    KEY_GROUP = 50,
    KEY_CLIENT_COMMAND = 51,
    KEY_RESULT_URL = 52,
    KEY_SERVER_CERT_HASH = 53,
    KEY_CLIENT_CERT_HASH = 54,
    KEY_GATEWAY_HOST = 56,
    KEY_FIPS = 57,
};

constexpr int kSlowNetworkResult = -503;
// NimbrelAcquirer compares the failure text with its own copy of this sentence, so both have to
// change together.
constexpr const char* kSlowNetworkText = "Posture Assessment: Connection attempt has failed due to a slow network "
                                         "connection or network related issue. Please retry the connection.";
constexpr const char* kSignatureFailedText = "Nimbrel library signature verification failed.";
constexpr const char* kScanFailedText = "Zenprobe failed to complete without errors.";
constexpr unsigned int kNoTimeLimit = 0xFFFFFFFF;

// A descriptor that closes itself.
struct Descriptor
{
    // Takes ownership of the descriptor. A negative value from a failed open is accepted and not
    // closed. Copying is disabled because two owners would close the same number, possibly after
    // it had been reused.
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};
} // namespace

NimbrelLauncher::NimbrelLauncher(IPostureHost& host) : m_host(host) {}

// The last check for a cancel on the library route, which gets no token: once begun, its calls run
// to their end. The script route goes on watching the token while it waits.
bool NimbrelLauncher::doNimbrelLaunch(const std::string& path, const CAbortToken& abort)
{
    if (abort.isAborted())
    {
        VQC_LOG_DEBUG('I', "The attempt's request was cancelled: no posture module is launched.");
        return false;
    }
    if (m_host.data().getUseNimbrelApi())
    {
        VQC_LOG_DEBUG('I', "Launching Nimbrel.");
        return doNimbrelApiLaunch(path);
    }
    VQC_LOG_DEBUG('I', "Launching legacy Nimbrel stub.");
    return doNimbrelStubLaunch(path, abort);
}

bool NimbrelLauncher::isLibraryLoaded()
{
    return sm_loaded;
}

// The pointers lead into the library's code, so after an unload they would point at unmapped
// memory.
void NimbrelLauncher::forgetEntryPoints()
{
    sm_nimbrel_init = nullptr;
    sm_nimbrel_setarg = nullptr;
    sm_nimbrel_prelogin = nullptr;
    sm_nimbrel_run = nullptr;
    sm_nimbrel_free = nullptr;
}

// State changes only on success. After a failed unload the library still counts as loaded and its
// entry points stay usable. Call freeNimbrelApi first, while the release function can still be
// reached.
long NimbrelLauncher::unloadLibrary()
{
    const long status = sm_NimbrelMod.STFreeLibrary();
    if (status == 0)
    {
        sm_loaded = false;
        forgetEntryPoints();
    }
    return status;
}

// Opens the file once, verifies it, loads it and resolves its entry points. The descriptor has to
// stay open until the load is done; the mapping remains valid after it closes.
bool NimbrelLauncher::loadLibrary(const std::string& path)
{
    if (!fileIsReadable(path))
    {
        return false;
    }
    // The checked file and the loaded one are the same open file: the check reads
    // it through the descriptor and the loader maps it through the same descriptor.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    if (file.fd < 0)
    {
        VQC_LOG_RETURN_CODE('E', "open", errno, nullptr, "%s", path.c_str());
        return false;
    }
    // For descriptor 7 this is "/proc/self/fd/7", which leads to the file already open even if the
    // original path has since been replaced.
    const std::string openedPath = "/proc/self/fd/" + std::to_string(file.fd);
    long status = 0;
    const std::unique_ptr<IVerifyFileSignature> verifier = m_host.createFileVerifier(status);
    if (verifier != nullptr)
    {
        status = verifier->IsValid(openedPath.c_str(), CodeSigner::kSignerName, CodeSigner::kMinimumSigningTime,
                                   nullptr, nullptr);
    }
    else if (status == 0)
    {
        // A missing verifier with a zero status is turned into an error, so that having no checker
        // does not pass for a valid signature.
        status = GLOBAL_ERROR_NULL_POINTER;
    }
    if (status != 0)
    {
        m_host.data().setNimbrelErrorText(kSignatureFailedText);
        VQC_LOG_RETURN_CODE('E', "VerifyCollective::IsValid", status, nullptr,
                            "Nimbrel module signature verification failed.");
        return false;
    }
    status = sm_NimbrelMod.STLoadLibrary(openedPath.c_str(), false);
    if (status != 0)
    {
        m_host.data().setNimbrelErrorText("Unable to load the Nimbrel library.");
        VQC_LOG_RETURN_CODE('E', "Unable to load Nimbrel DLL", status, nullptr, nullptr);
        return false;
    }
    sm_loaded = true;
    // Pairs each exported name with the static pointer it fills. A new entry point needs a row
    // here and a line in forgetEntryPoints.
    const std::pair<const char*, void**> entryPoints[] = {
        {"nimbrel_init", reinterpret_cast<void**>(&sm_nimbrel_init)},
        {"nimbrel_setarg", reinterpret_cast<void**>(&sm_nimbrel_setarg)},
        {"nimbrel_prelogin", reinterpret_cast<void**>(&sm_nimbrel_prelogin)},
        {"nimbrel_run", reinterpret_cast<void**>(&sm_nimbrel_run)},
        {"nimbrel_free", reinterpret_cast<void**>(&sm_nimbrel_free)},
    };
    for (const auto& [name, slot] : entryPoints)
    {
        void* address = nullptr;
        status = sm_NimbrelMod.STGetProcAddress(address, name, false);
        if (status != 0)
        {
            m_host.data().setNimbrelErrorText("Nimbrel initialization incomplete, required function is unavailable.");
            VQC_LOG_RETURN_CODE('E', "CHModuleMgr::STGetProcAddress", status, nullptr, "%s", name);
            // An incomplete library is not kept: the next launch checks and loads afresh.
            if (unloadLibrary() != 0)
            {
                forgetEntryPoints();
            }
            return false;
        }
        *slot = address;
    }
    return true;
}

// The pointer lives only as long as the caller's string, and several callers pass temporaries, so
// the code counts on the library taking the text during the call.
void NimbrelLauncher::setTextArgument(int key, const std::string& value)
{
    sm_nimbrel_setarg(key, value.c_str());
}

// When a library is already loaded, path is ignored and the loaded copy runs again. That is why
// NimbrelAcquirer unloads before it launches a download.
bool NimbrelLauncher::doNimbrelApiLaunch(const std::string& path)
{
    if (!sm_loaded && !loadLibrary(path))
    {
        return false;
    }
    VQC_LOG_DEBUG('I', "Initializing Nimbrel");
    const int initialized = sm_nimbrel_init();
    if (initialized != 0)
    {
        m_host.data().setNimbrelErrorText("Zenprobe Initialize error.");
        VQC_LOG_RETURN_CODE('E', "nimbrel_init()", initialized, nullptr, nullptr);
        return false;
    }
    // Set right after initialization, ahead of the steps that can still fail: freeNimbrelApi
    // releases the library only while this is set, and onState drops reports without it.
    m_host.data().setNimbrelApiInitialized();
    const std::string& ticket = m_host.data().getNimbrelTicket();
    if (ticket.empty())
    {
        m_host.data().setNimbrelErrorText("No Nimbrel Ticket.");
        VQC_LOG_DEBUG('E', "No Nimbrel Ticket");
        return false;
    }
    // The arguments, including the callback, must be in place before the prelogin check and the
    // scan are called.
    if (!setLaunchArguments(ticket))
    {
        return false;
    }

    VQC_LOG_DEBUG('I', "Performing Nimbrel prelogin verification.");
    const int prelogin = sm_nimbrel_prelogin();
    VQC_LOG_DEBUG('I', "Nimbrel prelogin verification finished with return code %d", prelogin);
    if (prelogin != 0)
    {
        // A result of -503 selects the slow network text; any other non-zero result gives the
        // general one.
        m_host.data().setNimbrelErrorText(
            prelogin == kSlowNetworkResult ? kSlowNetworkText : "Zenprobe Nimbrel prelogin verification failed.");
        VQC_LOG_RETURN_CODE('E', "nimbrel_prelogin", prelogin, nullptr, nullptr);
        return false;
    }
    VQC_LOG_DEBUG('I', "Starting Nimbrel system scan.");
    const int scanned = sm_nimbrel_run();
    if (scanned != 0)
    {
        m_host.data().setNimbrelErrorText(kScanFailedText);
        VQC_LOG_RETURN_CODE('E', "nimbrel_run", scanned, nullptr, nullptr);
        return false;
    }
    return true;
}

// Optional values that are empty are not passed at all, whereas the group is passed even when
// empty. The server certificate hash is mandatory, and without it the function stops before the
// context and callback are registered.
bool NimbrelLauncher::setLaunchArguments(const std::string& ticket)
{
    const NimbrelArguments arguments(m_host.data(), m_host);
    setTextArgument(KEY_TICKET, ticket);
    if (arguments.isStartBeforeLogon())
    {
        setTextArgument(KEY_PROTECTION, "zenprobe");
    }
    if (arguments.isFips())
    {
        setTextArgument(KEY_FIPS, "1");
    }
    const std::string proxy = arguments.proxyHostData();
    if (!proxy.empty())
    {
        setTextArgument(KEY_PROXY, proxy);
    }
    const std::string gatewayURL = arguments.gatewayAddressURL();
    setTextArgument(KEY_GATEWAY_ADDRESS, gatewayURL);
    const std::string hostName = arguments.gatewayHostName();
    if (!hostName.empty())
    {
        setTextArgument(KEY_GATEWAY_HOST, hostName);
    }
    setTextArgument(KEY_STUB, "0");
    setTextArgument(KEY_GROUP, arguments.group());

    if (!m_host.data().hasServerCertHash())
    {
        VQC_LOG_DEBUG('E', "Unable to find SSL server certificate thumbprint");
        m_host.data().setNimbrelErrorText("SSL certificate thumbprint unavailable.");
        return false;
    }
    setTextArgument(KEY_SERVER_CERT_HASH, "sha1:" + m_host.data().getServerCertThumbprint());
    const std::string clientThumbprint = m_host.getClientCertThumbprint();
    if (!clientThumbprint.empty())
    {
        setTextArgument(KEY_CLIENT_CERT_HASH, "sha1:" + clientThumbprint);
    }
    setTextArgument(KEY_LANGUAGE, "langselen");
    // Uses the same gateway address URL as the address argument above; the script route builds its
    // command from the attempt's URL instead.
    setTextArgument(KEY_CLIENT_COMMAND, arguments.clientCommand(gatewayURL));
    const std::string resultURL = arguments.resultURL();
    if (!resultURL.empty())
    {
        setTextArgument(KEY_RESULT_URL, resultURL);
    }
    // The library keeps a plain pointer to this launcher and hands it back with every report, so
    // the launcher must stay alive for as long as reports can arrive.
    sm_nimbrel_setarg(KEY_CONTEXT, this);
    sm_nimbrel_setarg(KEY_CALLBACK, reinterpret_cast<const void*>(&NimbrelLauncher::handleNimbrelApiStateCB));
    return true;
}

// Static so that it can serve as a plain function pointer; the context is the launcher registered
// by setLaunchArguments.
void NimbrelLauncher::handleNimbrelApiStateCB(void* context, const nimbrel_state* state)
{
    if (context == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid argument: ptr null");
        return;
    }
    if (state == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid argument: state null");
        return;
    }
    static_cast<NimbrelLauncher*>(context)->onState(*state);
}

void NimbrelLauncher::onState(const nimbrel_state& state)
{
    // Held for the whole report, on the library's thread, while the manager's
    // thread may put a new attempt in its place: every read of the report
    // answers the attempt held, not one that took its place meanwhile.
    const std::unique_ptr<IPostureHost::AttemptHold> held = m_host.holdAttempt();
    const std::shared_ptr<ConnectIfcData> data = m_host.shareData();
    CTestPoints::reach("NimbrelLauncher.reportDataShared");
    // The flag is cleared when the library is released, so a late report neither changes the
    // attempt's texts nor shows a notice.
    if (!data->isNimbrelApiInitialized())
    {
        VQC_LOG_DEBUG('I', "A posture report for an attempt that has ended is dropped.");
        return;
    }
    const std::string text = state.message;
    switch (state.kind)
    {
    case kKindError:
        CAppLog::LogMessage(MID_QVXAPI_W_ZENPROBE_ERROR, text.c_str());
        // Stored as the module's own text, which the failure message prefers over the launcher's.
        // A later error or user text replaces it.
        data->setZenprobeText(text);
        break;
    case kKindWarning:
        CAppLog::LogMessage(MID_QVXAPI_W_ZENPROBE_WARN, text.c_str());
        break;
    case kKindInformation:
        CAppLog::LogMessage(MID_QVXAPI_I_ZENPROBE_INFO, text.c_str());
        break;
    case kKindUserText:
    {
        // The notice appears only while the gateway conversation waits for the token, but the text
        // is stored either way and can still explain a failure.
        if (m_host.isWaitingForPostureToken())
        {
            m_host.notice(text, MsgType_Info);
        }
        data->setZenprobeText(text);
        break;
    }
    default:
        break;
    }
    // Progress moves only forward. From a fresh attempt, the reports 1, 5, 10, 5 act like this: 1
    // is ignored because nothing is running yet, the first 5 sets running, 10 sets finished, and
    // the last 5 changes nothing.
    const bool finishing = state.state == 1 || state.state == 10;
    const std::int32_t progress = data->getNimbrelApiState();
    if (!finishing && progress != kStateFinished)
    {
        data->setNimbrelApiState(kStateRunning);
    }
    else if (finishing && progress == kStateRunning)
    {
        data->setNimbrelApiState(kStateFinished);
    }
}

bool NimbrelLauncher::doNimbrelStubLaunch(const std::string& path, const CAbortToken& abort)
{
    if (path.empty())
    {
        m_host.data().setNimbrelErrorText("Invalid Nimbrel stub path.");
        return false;
    }
    // An empty vector stands for missing data such as the ticket or result URL, so the script is
    // not started without them.
    const std::vector<std::string> stubArguments = NimbrelArguments(m_host.data(), m_host).buildStubArguments();
    if (stubArguments.empty())
    {
        m_host.data().setNimbrelErrorText("Zenprobe command line did not build.");
        return false;
    }
    VQC_LOG_RETURN_CODE_AS("launchNimbrelStub", 'I', "ConnectMgr::launchNimbrelStub", 0, nullptr,
                           "Nimbrel Command Line: %s", NimbrelArguments::loggableStubArguments(stubArguments).c_str());

    CProcessApi process;
    CProcessApi::ProcessAttributes attributes;
    attributes.m_bVerifySignature = true;
    attributes.m_pszSignerName = CodeSigner::kSignerName;
    attributes.m_signingEpoch = CodeSigner::kMinimumSigningTime;
    // Index 1 is the script's place in argv, after "/bin/sh", so the check applies to the script
    // and not to the shell. It has to follow any change in the order of argv.
    attributes.m_verifyArgIndex = 1;
    long status = 0;
    const std::unique_ptr<IVerifyFileSignature> verifier = m_host.createFileVerifier(status);
    // The process object gets a raw pointer, so the verifier must live until the launch is done. A
    // missing verifier with a zero status still counts as an error.
    status = verifier != nullptr ? process.SetVerifyFileSignature(verifier.get())
                                 : (status != 0 ? status : GLOBAL_ERROR_NULL_POINTER);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SetVerifyFileSignature", status, nullptr, nullptr);
        m_host.data().setNimbrelErrorText(kSignatureFailedText);
        return false;
    }

    // The request's cancel ends the wait for the stub: its wake is registered
    // before the stub starts, so a cancel either comes before (no stub starts) or
    // sets the event.
    CCEvent cancelEvent(status, -1, CCEvent::READ_HANDLE, nullptr);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCEvent::CCEvent", status, nullptr, nullptr);
        m_host.data().setNimbrelErrorText("Failed to Launch the Zenprobe Nimbrel stub.");
        return false;
    }
    // Declared after the event it captures, so it is destroyed first and its callback cannot reach
    // an event that is gone.
    const CAbortToken::Wait cancelWake(abort, [&cancelEvent] { static_cast<void>(cancelEvent.SetEvent(false)); });
    if (cancelWake.aborted())
    {
        VQC_LOG_DEBUG('I', "The attempt's request was cancelled: the Nimbrel stub is not started.");
        return false;
    }

    VQC_LOG_DEBUG('I', "Executing legacy Nimbrel stub.");
    // Holds pointers into path and stubArguments, so neither may change before Launch returns.
    std::vector<const char*> argv = {"/bin/sh", path.c_str()};
    for (const std::string& argument : stubArguments)
    {
        argv.push_back(argument.c_str());
    }
    status = process.Launch(attributes, argv);
    if (status != 0)
    {
        m_host.data().setNimbrelErrorText("Failed to Launch the Zenprobe Nimbrel stub.");
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::launchNimbrelStub", status, nullptr, "Failed to launch the Nimbrel Stub");
        return false;
    }
    VQC_LOG_DEBUG('I', "Successfully launched the Nimbrel Stub");
    return waitForStub(process, attributes.m_pid, cancelEvent);
}

// Succeeds only when the wait itself succeeded and the script exited with 0. There is no time
// limit, so a script that hangs is ended only by a cancel.
bool NimbrelLauncher::waitForStub(CProcessApi& process, int pid, CCEvent& cancelEvent)
{
    unsigned int exitStatus = 1;
    long status = process.WaitForProcess(pid, exitStatus, &cancelEvent, false, kNoTimeLimit);
    if (status == PROCESS_API_ERROR_WAIT_INTERRUPTED)
    {
        VQC_LOG_RETURN_CODE_AS("doNimbrelStubLaunch", 'I', "CProcessApi::WaitForProcess", status, nullptr,
                               "The attempt's request was cancelled: the Nimbrel stub is ended.");
        // Without this the script would run on for a request nobody waits for. A failure to end it
        // is only logged, and no error text is set because the cancel was asked for.
        if (process.Terminate(pid) != 0)
        {
            VQC_LOG_DEBUG_AS("doNimbrelStubLaunch", 'W', "The interrupted Nimbrel stub (pid %d) could not be ended.",
                             pid);
        }
        return false;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("doNimbrelStubLaunch", 'E', "ConnectMgr::launchNimbrelStub", status, nullptr,
                               "Failure in waiting for Nimbrel Stub");
        // A failed wait is treated as a failed script, whatever exit status the call may have
        // written.
        exitStatus = 1;
    }
    if (exitStatus != 0)
    {
        m_host.data().setNimbrelErrorText(kScanFailedText);
        VQC_LOG_DEBUG_AS("doNimbrelStubLaunch", 'E', "Nimbrel Stub terminated abnormally: %u", exitStatus);
        return false;
    }
    VQC_LOG_DEBUG_AS("doNimbrelStubLaunch", 'I', "Nimbrel Stub terminated normally");
    return true;
}

// The lock makes the check and the release one step, so two threads cannot both release the
// library. Repeated calls, or calls before initialization, do nothing, and the result is 0 in
// every case.
long NimbrelLauncher::freeNimbrelApi(const std::string& reason)
{
    CAutoLock guard(sm_freeLock);
    if (!m_host.data().isNimbrelApiInitialized() || !sm_loaded || sm_nimbrel_free == nullptr)
    {
        return 0;
    }
    if (reason.empty())
    {
        VQC_LOG_DEBUG('I', "Freeing Nimbrel.");
    }
    else
    {
        VQC_LOG_DEBUG('I', "Freeing Nimbrel: %s", reason.c_str());
    }
    // Cleared before the library's release function runs, so that reports arriving during the
    // release are already dropped by onState.
    m_host.data().clearNimbrelApiInitialized();
    sm_nimbrel_free();
    VQC_LOG_DEBUG('I', "Done freeing Nimbrel.");
    return 0;
}
