#pragma once

#include <optional>
#include <string>

#include "Api/ConnectMgr/Attempt/StepOutcome.h"
#include "Api/Gateway/ConnectIfcData.h"

class Attempt;
class AttemptContext;
class AttemptPosture;
class AttemptTimers;
class CertificateSteps;
class ConnectPromptInfo;
class GatewayLink;
class GroupSelection;
class ReplyReader;

// The examination of the gateway's last reply on the SSL road: the reply read
// (ReplyReader), its classification (ConnectIfcData::ResponseType) with the
// failures it reports (the gateway unreachable, a primary address that failed,
// the backup hosts, the captive portal, an empty reply, the proxy's credential
// prompt), the new connections it asks for (a "hello", the version 1 fall-back,
// a client certificate), and the reply's prompt and class handed on to what the
// outcome leads to. The status polls of a browser login fail quietly: each
// failure is asked again.
class ReplyLoop
{
public:
    ReplyLoop(AttemptContext& context, ReplyReader& replyReader, CertificateSteps& certSteps, AttemptPosture& posture,
              GroupSelection& groups, GatewayLink& link, AttemptTimers& timers);
    ReplyLoop(const ReplyLoop&) = delete;
    ReplyLoop& operator=(const ReplyLoop&) = delete;

    // Examines the classification of the gateway's last reply: failed (with a
    // notice, the failure kind for HandleConnectFailures), done when the run ends
    // here (a new connection may be asked for), or the outcome of the reply next.
    StepOutcome examineReply(Attempt& attempt);
    // The end of a run (after what its reply led to): pop-ups suppressed for a
    // browser login's status poll are shown again.
    void endRun();

private:
    // An XML reply read: the outcome of the run when it ends here (a "hello" that
    // asks for a new connection, or a failure), none when the run goes on.
    std::optional<StepOutcome> readXmlReply(Attempt& attempt, ConnectPromptInfo& prompt, bool& ok,
                                            std::string& errorText, bool& captivePortal);
    // A reply of another content type than XML or PKCS#12 that fails the attempt:
    // the notice that the attempt has failed and the reply logged (masked), once
    // per run.
    void reportUnexpectedContent(Attempt& attempt, ConnectIfcData::ResponseType type);
    // The gateway could not parse the version 2 document: the init document goes
    // again at version 1 on a new connection.
    void fallBackToVersionOne(Attempt& attempt);
    // The reply classes of processIfcData and what an accepted reply leads to.
    void classifyReply(Attempt& attempt, ConnectIfcData::ResponseType& type, long lastError, bool& ok,
                       std::string& errorText, bool& captivePortal);
    // The gateway could not be reached: the secondary address, a backup host, or
    // the failure.
    void classifyNetworkFailure(Attempt& attempt, ConnectIfcData::ResponseType type, bool& ok, std::string& errorText,
                                bool& captivePortal);
    // The request failed: the next client certificate, another try after an empty
    // reply, or the failure.
    void classifyFailedRequest(Attempt& attempt, ConnectIfcData::ResponseType& type, long lastError, bool& ok,
                               std::string& errorText, bool& captivePortal);
    StepOutcome failWithText(Attempt& attempt, const std::string& text);

    AttemptContext& m_context;
    ReplyReader& m_replyReader;
    CertificateSteps& m_certSteps;
    AttemptPosture& m_posture;
    GroupSelection& m_groups;
    GatewayLink& m_link;
    AttemptTimers& m_timers;
    // This run's reply came with an unexpected content type that is still to be reported.
    bool m_unexpectedContent = false;
};
