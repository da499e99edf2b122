#pragma once

#include <memory>
#include <string>

#include "Common/Foundation/Utility/CManualLock.h"

class AttemptCertificates;
class AttemptContext;
class AttemptPosture;
class CCEvent;
class IConnectMgrAgent;
class ProfileSync;
struct StartParams;

// The hand-over of an authenticated SSL attempt to the agent: the checks of the
// profile the gateway names, the downloader step (which carries the session on
// itself) unless the local policy bypasses it, else the start parameters for the
// agent and the wait for its report of the tunnel (CONNECTED or DISCONNECTED, at
// most kTunnelInitiationWaitMs); and the scripting manager's news of the tunnel.
class TunnelInitiation
{
public:
    static constexpr unsigned kTunnelInitiationWaitMs = 180000;

    TunnelInitiation(AttemptContext& context, IConnectMgrAgent& agent, ProfileSync& profileSync,
                     AttemptPosture& posture, AttemptCertificates& certificates);
    ~TunnelInitiation();
    TunnelInitiation(const TunnelInitiation&) = delete;
    TunnelInitiation& operator=(const TunnelInitiation&) = delete;

    // Hands the authenticated session to the agent as start parameters and waits
    // for its CONNECTED or DISCONNECTED report, or for the stop of the attempt's
    // request (its cancel or its end). 0 when the parameters went out and the wait
    // ended; PROCESS_API_ERROR_WAIT_INTERRUPTED when the request was stopped before
    // they went; otherwise the status (CONNECTMGR_ERROR_PARSING_CONFIG_XML when the
    // gateway's configuration lacks "server-cert-hash": then nothing is sent).
    // Without the downloader bypass, the downloader's result (also
    // PROCESS_API_ERROR_WAIT_INTERRUPTED when the stop ended its wait or kept it
    // from starting).
    [[nodiscard]] long initiateTunnel();
    // Ends the wait for the tunnel (the agent reported, the attempt's request was
    // cancelled or has ended, or the manager stops); any thread. 0 without a wait.
    [[nodiscard]] long activateTunnelInitiationCompletionEvent();
    // After a tunnel initiation that succeeded: tells the scripting manager whether
    // enrollment follows and that the connection's preferences are loaded, which
    // lets the OnConnect script run (logged when there is no scripting manager).
    void notifyScriptingOfTunnel();

private:
    // The tunnel initiation's road without the downloader bypass: the downloader
    // runs (and carries the session on) instead of the start parameters going to
    // the agent, its wait ended by the request's cancel or end; then the
    // preferences are reloaded for the gateway's profile.
    [[nodiscard]] long runDownloaderStep(const std::string& profileName, bool reloadPreferences);
    // The gateway, session and certificates of the attempt into params.
    [[nodiscard]] long fillStartParams(StartParams& params);
    // Sends params and waits for the agent's report of the tunnel.
    [[nodiscard]] long sendStartParamsAndWait(StartParams& params);
    void deleteTunnelInitiationCompletionEvent();

    AttemptContext& m_context;
    IConnectMgrAgent& m_agent;
    ProfileSync& m_profileSync;
    AttemptPosture& m_posture;
    AttemptCertificates& m_certificates;
    // Guards the completion event: the agent link's thread signals it.
    CManualLock m_tunnelCompletionLock{500};
    std::unique_ptr<CCEvent> m_pTunnelInitiationCompletionEvent;
};
