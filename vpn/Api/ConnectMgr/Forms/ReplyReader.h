#pragma once

#include <string>

class AttemptCertificates;
class AttemptContext;
class AttemptPosture;
class CertificateSteps;
class ConnectPromptInfo;
class FormReader;
class ProfileSync;
class XmlAggAuthMgr;
class XmlIfcMgr;

// What a gateway reply of the attempt asks for: the prompt set of a form, the
// document to send back (the init document for "hello", the ack for "complete"),
// or a change of the attempt (waiting for the authentication, a client
// certificate requested, the certificate time-out, the session cookie and the
// package version of "complete", the posture demand). On the IPsec road the reply
// comes relayed by the agent, and the reply document goes back through it.
class ReplyReader
{
public:
    ReplyReader(AttemptContext& context, FormReader& formReader, ProfileSync& profileSync, AttemptPosture& posture,
                AttemptCertificates& certificates, CertificateSteps& certSteps);
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    // A reply of the form dialogue parsed into mgr; the parser's status (a failure
    // is logged with the reply masked).
    [[nodiscard]] static long processXml(XmlIfcMgr& mgr, const std::string& xml);
    // The reply read: the prompt set, the document to send back in reply, or the
    // attempt changed. On the IPsec road certFlag is set when the reply must travel
    // with the client certificate's thumbprint and aggCertFlag when it carries a
    // second (signing) certificate. False when the reply cannot be parsed, is of
    // another kind, lacks the parts its kind needs, asks for multiple certificates
    // that cannot be answered, demands a posture assessment whose module cannot be
    // started, is a page of the form dialogue that ends the login without the
    // session cookie, or the form gives no valid prompt.
    bool processResponseStringFromSG(const std::string& xml, ConnectPromptInfo& prompt, std::string& reply,
                                     bool& certFlag, bool& aggCertFlag);

private:
    bool processCompleteReply(XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt, std::string& reply);
    bool processAuthRequestReply(const std::string& xml, XmlAggAuthMgr& mgr, ConnectPromptInfo& prompt,
                                 std::string& reply, bool& certFlag, bool& aggCertFlag);

    AttemptContext& m_context;
    FormReader& m_formReader;
    ProfileSync& m_profileSync;
    AttemptPosture& m_posture;
    AttemptCertificates& m_certificates;
    CertificateSteps& m_certSteps;
};
