#pragma once

#include <string>

#include "Api/Gateway/ConnectIfcData.h"

class AttemptCertificates;
class AttemptContext;
class AttemptPosture;
class CertificateSteps;
class ConnectPromptInfo;
class DialogueChecks;
class GatewayLink;
class ProfileSync;
class SingleSignOn;
class Teardown;
class TunnelInitiation;

// What an accepted reply of the SSL road leads to: with the session cookie, the
// post-login banner and the hand-over of the session (tunnel initiation), or the
// end of the attempt; without it, the certificate steps, the posture step, the
// prompts a browser login or a token page answers, and the prompt handed to the
// user (a form carrying the gateway's authentication error is shown for another
// answer, or shown for its error only while the attempt ends).
class AuthenticationOutcome
{
public:
    AuthenticationOutcome(AttemptContext& context, CertificateSteps& certSteps, AttemptCertificates& certificates,
                          AttemptPosture& posture, SingleSignOn& sso, DialogueChecks& checks, TunnelInitiation& tunnel,
                          Teardown& teardown, ProfileSync& profileSync, GatewayLink& link);
    AuthenticationOutcome(const AuthenticationOutcome&) = delete;
    AuthenticationOutcome& operator=(const AuthenticationOutcome&) = delete;

    // The outcome of the reply classified as type; the result of the run.
    bool processAuthenticationOutcome(ConnectPromptInfo& prompt, ConnectIfcData::ResponseType type);

private:
    // The session cookie came: banner, tunnel, or the end of the attempt.
    bool processAuthenticated();
    // The post-login banner, when the form had one; false when the attempt ended
    // (the banner could not be shown or was declined).
    bool askPostLoginBanner();
    // The tunnel's initiation and what its result leads to.
    bool initiateTunnelOfSession();
    // Whether the attempt was cancelled while the gateway authenticated it (logged):
    // no tunnel then starts, and the cancel under way logs the session out and ends
    // the attempt.
    bool isCancelledAfterAuthentication();

    AttemptContext& m_context;
    CertificateSteps& m_certSteps;
    AttemptCertificates& m_certificates;
    AttemptPosture& m_posture;
    SingleSignOn& m_sso;
    DialogueChecks& m_checks;
    TunnelInitiation& m_tunnel;
    Teardown& m_teardown;
    ProfileSync& m_profileSync;
    GatewayLink& m_link;
};
