#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/Foundation/Utility/CHModuleMgr.h"
#include "Common/Foundation/Utility/CManualLock.h"

class CAbortToken;
class CCEvent;
class CProcessApi;
class IPostureHost;

// The record the posture library hands to its state callback: a state code, a
// message kind, then the message text (NUL-terminated) right after the two.
struct nimbrel_state
{
    std::int32_t state;
    std::int32_t kind;
    char message[1];
};

// Runs a posture module file for the attempt: the library "libnimbrel.so" is
// checked for its code signature, loaded from the very descriptor that was
// checked, initialised, given the attempt's values and asked for its prelogin
// check and its scan; the legacy stub "inst.sh" runs under /bin/sh with the same
// values as separate arguments, once its signature verifies, and is waited for.
//
// The loaded library and its entry points are process-wide: a library loaded by
// one attempt stays loaded for later ones until unloadLibrary() (an update) or
// the end of the process. Every failure leaves a text for the user in the
// attempt's posture error text.
//
// Launches run on the connection manager's thread, without a time limit, for the
// request whose token (abort) the caller hands down: a request cancelled before
// the launch launches nothing, and the cancel ends the wait for the stub (which
// is ended too) at once. The library's own calls (prelogin, scan) are foreign
// code that nothing can cut short. The library may call the state callback from
// any thread while the launcher lives:
// the callback holds the current attempt for the whole report (the host's
// AttemptHold), so that its data and whether its conversation waits for the
// posture token are both that attempt's; it drops a report when the library does
// not run for that attempt (its own attempt has ended: the library was freed, or
// a new attempt took that one's place), and touches only that data's locked
// posture fields, the log, the host's notices and its thread-safe
// isWaitingForPostureToken().
class NimbrelLauncher
{
public:
    // Message kinds of a state record.
    static constexpr std::int32_t kKindError = 1;
    static constexpr std::int32_t kKindWarning = 2;
    static constexpr std::int32_t kKindInformation = 4;
    static constexpr std::int32_t kKindUserText = 16;
    // Library progress in the attempt data.
    static constexpr std::int32_t kStateReset = 0;
    static constexpr std::int32_t kStateRunning = 1;
    static constexpr std::int32_t kStateFinished = 2;

    explicit NimbrelLauncher(IPostureHost& host);
    NimbrelLauncher(const NimbrelLauncher&) = delete;
    NimbrelLauncher& operator=(const NimbrelLauncher&) = delete;

    // The library when the attempt's use-library-interface flag is set, else the
    // stub; false, launching nothing, once abort is aborted.
    bool doNimbrelLaunch(const std::string& path, const CAbortToken& abort);
    bool doNimbrelApiLaunch(const std::string& path);
    // False (the stub ended) when abort is aborted before the stub ends.
    bool doNimbrelStubLaunch(const std::string& path, const CAbortToken& abort);

    // The library's state callback; context is the launcher.
    static void handleNimbrelApiStateCB(void* context, const nimbrel_state* state);

    // Ends the library's work (nimbrel_free) when it is initialised; reason is for
    // the log. Always 0.
    long freeNimbrelApi(const std::string& reason);

    static bool isLibraryLoaded();
    // Closes the library and forgets its entry points: 0, or the failure of closing it.
    [[nodiscard]] static long unloadLibrary();

private:
    // The library's arguments for the ticket; false (with the error text set)
    // without the gateway's certificate thumbprint.
    bool setLaunchArguments(const std::string& ticket);
    using InitFunction = int (*)();
    using SetArgFunction = void (*)(int, const void*);
    using PreloginFunction = int (*)();
    using RunFunction = int (*)();
    using FreeFunction = void (*)();

    // Waits for the stub until it ends or cancelEvent is set (the stub is then
    // ended); true when it ended with status 0, else its failure text is set. Logs
    // for doNimbrelStubLaunch.
    bool waitForStub(CProcessApi& process, int pid, CCEvent& cancelEvent);
    // Verifies the file and loads it from the verified descriptor, then resolves
    // the five entry points.
    bool loadLibrary(const std::string& path);
    void setTextArgument(int key, const std::string& value);
    void onState(const nimbrel_state& state);

    static void forgetEntryPoints();

    IPostureHost& m_host;

    static CHModuleMgr sm_NimbrelMod;
    static InitFunction sm_nimbrel_init;
    static SetArgFunction sm_nimbrel_setarg;
    static PreloginFunction sm_nimbrel_prelogin;
    static RunFunction sm_nimbrel_run;
    static FreeFunction sm_nimbrel_free;
    static bool sm_loaded;
    static CManualLock sm_freeLock;
};
