#pragma once

#include <optional>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"

class AttemptContext;
class AttemptPosture;
class AuthenticationOutcome;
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
// a client certificate), and then what the outcome leads to. The status polls of
// a browser login fail quietly: each failure is asked again.
class ReplyLoop
{
public:
    ReplyLoop(AttemptContext& context, ReplyReader& replyReader, CertificateSteps& certSteps, AttemptPosture& posture,
              AuthenticationOutcome& outcome, GroupSelection& groups, GatewayLink& link);
    ReplyLoop(const ReplyLoop&) = delete;
    ReplyLoop& operator=(const ReplyLoop&) = delete;

    // Examines the classification of the gateway's last reply; reports a failure
    // (notice, failure kind for HandleConnectFailures) and returns false.
    bool processIfcData();

private:
    // processIfcData's steps, before the end of the run.
    bool examineReply();
    // An XML reply read: the answer of the run when it ends here (a "hello" that
    // asks for a new connection, or a failure), none when the run goes on.
    std::optional<bool> readXmlReply(ConnectPromptInfo& prompt, bool& ok, std::string& errorText, bool& captivePortal);
    // A reply of another content type than XML or PKCS#12 that fails the attempt:
    // the notice that the attempt has failed and the reply logged (masked), once
    // per run.
    void reportUnexpectedContent(ConnectIfcData::ResponseType type);
    // The gateway could not parse the version 2 document: the init document goes
    // again at version 1 on a new connection.
    void fallBackToVersionOne();
    // The reply classes of processIfcData and what an accepted reply leads to.
    void classifyReply(ConnectIfcData::ResponseType& type, long lastError, bool& ok, std::string& errorText,
                       bool& captivePortal);
    // The gateway could not be reached: the secondary address, a backup host, or
    // the failure.
    void classifyNetworkFailure(ConnectIfcData::ResponseType type, bool& ok, std::string& errorText,
                                bool& captivePortal);
    // The request failed: the next client certificate, another try after an empty
    // reply, or the failure.
    void classifyFailedRequest(ConnectIfcData::ResponseType& type, long lastError, bool& ok, std::string& errorText,
                               bool& captivePortal);
    bool failWithText(const std::string& text);

    AttemptContext& m_context;
    ReplyReader& m_replyReader;
    CertificateSteps& m_certSteps;
    AttemptPosture& m_posture;
    AuthenticationOutcome& m_outcome;
    GroupSelection& m_groups;
    GatewayLink& m_link;
    // This run's reply came with an unexpected content type that is still to be reported.
    bool m_unexpectedContent = false;
};
