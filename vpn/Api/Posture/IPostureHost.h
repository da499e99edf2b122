#pragma once

#include <memory>
#include <string>

#include "Api/Model/IAttemptContext.h"

class ConnectIfcData;
class IPostureGateway;
class IVerifyFileSignature;

// What the posture and downloader launches ask of the attempt they run for,
// beyond its context (notices, modes): the attempt's data, its gateway
// conversation, a signature checker for downloaded code and the client
// certificate's thumbprint. Called from the manager's thread, except notice(),
// holdAttempt(), shareData() and isWaitingForPostureToken(), which the posture
// library's callback thread also calls.
class IPostureHost : public virtual IAttemptContext
{
public:
    // A hold of the attempt running now for the thread that asked for it, for as
    // long as it lives: shareData() and isWaitingForPostureToken() on that thread
    // answer the held attempt, even once a new attempt has taken its place, so
    // that one handling (a posture report) reads one attempt throughout. Dropped
    // on the thread that made it; holds nest.
    class AttemptHold
    {
    public:
        virtual ~AttemptHold() = default;
    };
    [[nodiscard]] virtual std::unique_ptr<AttemptHold> holdAttempt() = 0;
    // The data of the attempt the launches run for; asked on each use, since each
    // request has an attempt of its own.
    virtual ConnectIfcData& data() = 0;
    // The data of the attempt running now, held: it stays alive for as long as the
    // share does, even once a new attempt has taken its place. Any thread.
    virtual std::shared_ptr<ConnectIfcData> shareData() = 0;
    // The attempt's gateway conversation; null when there is none. For the
    // manager's thread only: the conversation may be replaced on it at any time.
    virtual IPostureGateway* getPostureGateway() = 0;
    // True when the attempt's gateway conversation exists and waits for the
    // posture token's validity result; safe from any thread.
    virtual bool isWaitingForPostureToken() = 0;
    // A new checker of embedded code signatures (the collective verifier); null,
    // with status set, when none can be made.
    virtual std::unique_ptr<IVerifyFileSignature> createFileVerifier(long& status) = 0;
    // The SHA-1 thumbprint (hex) of the attempt's client certificate; empty when
    // the attempt uses none.
    virtual std::string getClientCertThumbprint() = 0;
    // Around each downloader run, on the manager's thread: the thread waits for
    // the downloader in between, and the downloader asks the agent for its
    // arguments meanwhile (an answer comes on the agent link's thread).
    virtual void downloaderStarting() {}
    virtual void downloaderEnded() {}
};
