#pragma once

#include <string>

struct UserAnswer;

// What a step of an attempt asks of the manager that runs it: a new connect
// request, the events it queues for the manager's thread, the two timers, and
// the wait for the user's answer to a question.
class IAttemptCoordinator
{
public:
    virtual ~IAttemptCoordinator() = default;

    // Starts a request to host (see ConnectMgr::connectRequest); false when refused
    // or not queued.
    virtual bool connectRequest(std::string host, bool useEventModel, bool newRequest) = 0;

    // The user's last answer goes to the gateway again: with the event model on the
    // manager's thread, otherwise at once.
    virtual void userResponse(bool useEventModel) = 0;
    // Events for the manager's thread, each false when it could not be queued (the
    // thread does not run): the deferred part of a cancel; the next IPsec backup
    // host; the next single-sign-on poll.
    virtual bool queueCancel() = 0;
    virtual bool queueNextIkev2Backup() = 0;
    virtual bool queueAuthPoll() = 0;

    // The single-sign-on poll timer and the authentication idle timer.
    virtual void startSsoAuthPollTimer() = 0;
    virtual void stopSsoAuthPollTimer() = 0;
    virtual bool isSsoAuthPollTimerRunning() = 0;
    virtual void cancelAuthIdleTimer() = 0;

    // Before a question is handed to the application: answers to earlier
    // questions that are still on their way are dropped.
    virtual void forgetUserAnswers() = 0;
    // Waits for the user's answer to the question just handed to the application;
    // 0 when answer holds it (a cancel that came meanwhile is a declined answer).
    [[nodiscard]] virtual long waitForUserResponse(UserAnswer& answer) = 0;
};
