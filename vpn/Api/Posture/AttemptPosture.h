#pragma once

#include <string>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Posture/DnldrArgsAnswerer.h"
#include "Api/Posture/DownloaderLauncher.h"
#include "Api/Posture/NimbrelAcquirer.h"
#include "Api/Posture/NimbrelLauncher.h"

class CAbortToken;
class IDnldrArgsSource;
class IPostureHost;
class XmlAggAuthMgr;

// The posture and update steps of one connection manager's attempts: the
// posture module started for the posture values a reply brings (the posture
// demand of an "auth-request", or the values of the older form dialect), the
// gateway's agreement to skip the scan, and the downloader of an authenticated
// attempt unless the local policy bypasses it. The posture module's launcher
// outlives each attempt: the loaded library may report its state later, through
// the host. The downloader's requests for its arguments are answered for the
// attempt (live, the attempt's other values) through dnldrArgs(). Each launch is
// for the request whose token (abort) the caller hands down: a cancel of that
// request ends the launch's wait for a posture stub or a downloader at once, and
// a launch for a cancelled request starts nothing and shows no failure.
class AttemptPosture
{
public:
    AttemptPosture(IPostureHost& host, IDnldrArgsSource& live);
    AttemptPosture(const AttemptPosture&) = delete;
    AttemptPosture& operator=(const AttemptPosture&) = delete;

    // The posture start of the attempt's posture values: acquires, verifies and
    // launches the posture module; true when it was launched.
    bool processNimbrelData(const CAbortToken& abort);
    // The posture failure text for the user; resets the text it used.
    std::string logAndRetreiveNimbrelOrZenprobeErrorText();
    // Asks the gateway to skip the posture scan; true when it agreed.
    bool bypassNimbrelVerification();
    // The posture demand of an "auth-request": stores the posture values and starts
    // the posture module; false (with the failure shown) when it could not.
    // answered is set when the reply asked for nothing more than the token's check:
    // the caller then answers at once.
    bool processPostureDemand(const XmlAggAuthMgr& mgr, const CAbortToken& abort, bool& answered);
    // The reply loop's posture step for posture values a form brought: starts the
    // posture module once per attempt and asks for a new connection (ok true), or
    // reports its failure (ok false). True when the loop goes on to the prompts.
    bool runPostureStep(ConnectIfcData::ResponseType type, const CAbortToken& abort, bool& ok);
    // Ends the posture library's work for the attempt when it was initialised
    // (reason is for the log); always 0.
    long freeNimbrelApi(const std::string& reason);
    // Ends the library's work and unloads it (the manager goes).
    void releaseLibrary();
    // The context the posture library's state callback is given.
    NimbrelLauncher& getNimbrelLauncher() { return m_nimbrelLauncher; }

    // The update step of an authenticated attempt: the installed or the gateway's
    // downloader, which carries the session on; 0 when it finished its work,
    // PROCESS_API_ERROR_WAIT_INTERRUPTED when the cancel (or the stop) ended it.
    [[nodiscard]] long launchDownloader(const CAbortToken& abort);
    // True when the local policy skips the downloader ("BypassDownloader").
    bool isDownloaderBypassed();
    DnldrArgsAnswerer& dnldrArgs() { return m_dnldrArgs; }
    // Interrupts the downloader's wait (the manager's stop).
    void setCancelWaitEvent() { m_downloaderLauncher.setCancelWaitEvent(); }

private:
    // A posture start that did not launch: its failure shown to the user, unless
    // the request's cancel ended it.
    void reportPostureFailure(const CAbortToken& abort);

    IPostureHost& m_host;
    NimbrelLauncher m_nimbrelLauncher;
    NimbrelAcquirer m_nimbrelAcquirer;
    DownloaderLauncher m_downloaderLauncher;
    DnldrArgsAnswerer m_dnldrArgs;
};
