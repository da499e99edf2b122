#pragma once

#include <memory>
#include <optional>

#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/Gateway/ConnectIfcData.h"

class Attempt;
class AttemptCertificates;
class AttemptContext;
class AttemptPosture;
class AttemptTimers;
class BrowserLogin;
class CertificateSteps;
class ConnectPromptInfo;
class DialogueChecks;
class GatewayLink;
class ProfileSync;
class Teardown;
class TokenPages;
class TunnelInitiation;

// What an accepted reply of the SSL road leads to: with the session cookie, the
// post-login banner and the hand-over of the session (tunnel initiation), or the
// end of the attempt; without it, the certificate steps, the posture step, the
// prompts a browser login or a token page answers without the user (handed on as
// the answer to send), and the prompt handed to the user (a form carrying the
// gateway's authentication error is shown for another answer, or shown for its
// error only while the attempt ends).
class AuthenticationOutcome
{
public:
    AuthenticationOutcome(AttemptContext& context, CertificateSteps& certSteps, AttemptCertificates& certificates,
                          AttemptPosture& posture, BrowserLogin& browserLogin, TokenPages& tokenPages,
                          AttemptTimers& timers, DialogueChecks& checks, TunnelInitiation& tunnel, Teardown& teardown,
                          ProfileSync& profileSync, GatewayLink& link);
    AuthenticationOutcome(const AuthenticationOutcome&) = delete;
    AuthenticationOutcome& operator=(const AuthenticationOutcome&) = delete;

    // The outcome of the reply classified as type, whose prompt is reply.
    StepOutcome processAuthenticationOutcome(Attempt& attempt, const std::shared_ptr<ConnectPromptInfo>& reply,
                                             ConnectIfcData::ResponseType type);

private:
    // The session cookie came: banner, tunnel, or the end of the attempt.
    StepOutcome processAuthenticated(Attempt& attempt);
    // The post-login banner, when the form had one; false when the attempt ended
    // (the banner could not be shown or was declined).
    bool askPostLoginBanner(Attempt& attempt);
    // The tunnel's initiation and what its result leads to.
    StepOutcome initiateTunnelOfSession(Attempt& attempt);
    // Whether the attempt was cancelled while the gateway authenticated it (logged):
    // no tunnel then starts, and the cancel under way logs the session out and ends
    // the attempt.
    bool isCancelledAfterAuthentication();
    // The hand-off of a reply's prompt: asked again while the gateway waits for the
    // browser, a token page or a prompt-less browser login answered without the
    // user, embedded single sign-on refused here. Nothing when the prompt is to be
    // shown.
    std::optional<StepOutcome> handOffSsoOrTokenPrompt(Attempt& attempt,
                                                       const std::shared_ptr<ConnectPromptInfo>& reply,
                                                       ConnectIfcData::ResponseType type);
    // The prompt to the user (with the gateway's authentication error, shown again
    // or for its error only).
    StepOutcome handOverPrompt(Attempt& attempt, ConnectPromptInfo& prompt);

    AttemptContext& m_context;
    CertificateSteps& m_certSteps;
    AttemptCertificates& m_certificates;
    AttemptPosture& m_posture;
    BrowserLogin& m_browserLogin;
    TokenPages& m_tokenPages;
    AttemptTimers& m_timers;
    DialogueChecks& m_checks;
    TunnelInitiation& m_tunnel;
    Teardown& m_teardown;
    ProfileSync& m_profileSync;
    GatewayLink& m_link;
};
