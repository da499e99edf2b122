#pragma once

#include <list>
#include <string>

#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"

class ConnectPromptInfo;

// What every step of a connection attempt asks of the attempt it runs in: notices
// for the user, the hand-off of a prompt to the application, the questions that
// wait for the user's answer, and the engine's operating modes. Within one event
// of the connection manager the modes are read once and answered from that
// reading; the manager's own changes show at once.
//
// The questions block the calling thread (the manager's) until the answer comes,
// or until a cancel or the manager's stop ends the wait (the wait's status is
// then returned and nothing was answered).
class IAttemptContext
{
public:
    virtual ~IAttemptContext() = default;

    virtual void notice(const std::string& text, MessageType type) = 0;
    virtual bool isOperatingMode(OperatingMode mode) = 0;

    // Hands a prompt set to the application; its answer comes back as the user's
    // response of the attempt.
    virtual void setUserPrompt(ConnectPromptInfo& prompt) = 0;

    // The post-login banner; accepted is the user's answer.
    [[nodiscard]] virtual long askBanner(const std::string& banner, bool& accepted) = 0;
    // The untrusted-server question: hands host, reason texts and the import offer
    // to the application's certificate-warning callback and waits for the answer.
    [[nodiscard]] virtual long askCertWarning(const std::string& host, const std::list<std::string>& reasons,
                                              bool importOffered, bool& accepted, bool& importChosen) = 0;
    // The blocked-server notice; stopBlocking is the user's yes (stop blocking
    // untrusted servers).
    [[nodiscard]] virtual long askCertBlocked(const std::string& host, bool& stopBlocking) = 0;
};
