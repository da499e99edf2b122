#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"

class CCertificateInfoTlv;
class ConnectPromptInfo;
class ProfileMgr;
class UserPreferences;

// What the certificate decisions ask of the connection manager that runs the
// attempt: the engine's modes and notices, the user's answers to certificate
// questions and prompts, the user's preference file and profiles, and a new
// connection. The questions block the calling thread until the application
// answers (the connection manager's user-response wait).
class ICertDecisionHost
{
public:
    virtual ~ICertDecisionHost() = default;

    virtual bool isOperatingMode(OperatingMode mode) = 0;
    virtual void notice(const std::string& text, MessageType type) = 0;

    // The untrusted-server question: hands host, reason texts and the import offer
    // to the application's certificate-warning callback and waits for the answer.
    [[nodiscard]] virtual long askCertWarning(const std::string& host, const std::list<std::string>& reasons,
                                              bool importOffered, bool& accepted, bool& importChosen) = 0;
    // The blocked-server notice; stopBlocking is the user's yes (stop blocking
    // untrusted servers). The wait's failure is returned.
    [[nodiscard]] virtual long askCertBlocked(const std::string& host, bool& stopBlocking) = 0;

    // Shows a prompt built here (certificate passwords) as the attempt's user prompt.
    virtual void setUserPrompt(ConnectPromptInfo& prompt) = 0;
    virtual void setLastVpnError(unsigned error) = 0;
    virtual std::string getDefaultHostName() = 0;
    // The host being connected; its host part when it is a group URL.
    virtual std::string getConnectHost() = 0;
    // Starts a new connection to host after a certificate import, in place of the
    // attempt that brought the certificate (its request and cancelled mark are
    // cleared first); false when refused.
    virtual bool startConnectRequest(const std::string& host) = 0;

    // The answers to the agent's certificate-signing request: the signature with the
    // certificate's description, or the failure status.
    [[nodiscard]] virtual long sendCertSigningResponseToAgent(const std::vector<unsigned char>& signature,
                                                              CCertificateInfoTlv& info) = 0;
    [[nodiscard]] virtual long sendCertSigningFailureResponseToAgent(long status) = 0;

    // Null when there is no preference manager (the caller gives up).
    virtual std::shared_ptr<UserPreferences> getUserPreferences() = 0;
    virtual std::shared_ptr<ProfileMgr> getProfileMgr() = 0;
};
