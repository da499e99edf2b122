#pragma once

#include <string>

class ConnectIfcData;

// What the posture and downloader launches fetch from the secure gateway through
// the attempt's gateway conversation. Each fetch returns a status code: a text
// file lands in the attempt's response string, a module or script at the
// attempt's destination file path. All calls come from the connection manager's
// thread.
class IPostureGateway
{
public:
    virtual ~IPostureGateway() = default;

    // The posture module's version file, "update.txt" beside the stub URL.
    [[nodiscard]] virtual long getNimbrelUpdateFileContent(ConnectIfcData& data) = 0;
    // The posture library's paths file, "/CACHE/nimbrelkit/paths.txt".
    [[nodiscard]] virtual long getNimbrelDllFileContent(ConnectIfcData& data) = 0;
    // The posture module at the stub URL, stored at the destination path.
    [[nodiscard]] virtual long getNimbrelStub(ConnectIfcData& data) = 0;
    // Asks the gateway to skip the posture scan; the outcome is the response type
    // (12 bypassed, 13 failed, 0 not attempted).
    [[nodiscard]] virtual long doNimbrelBypass(ConnectIfcData& data) = 0;
    // The gateway's downloader script, stored at the destination path.
    [[nodiscard]] virtual long getDownloader(ConnectIfcData& data) = 0;
    // The client package's "update.txt".
    [[nodiscard]] virtual long getUpdateFileContent(ConnectIfcData& data) = 0;
    // The base URL of the aggregate-authentication configuration.
    virtual std::string getBaseURLFromAggConfig(ConnectIfcData& data) = 0;
    // True when the gateway's policy forbids HTTPS access for this attempt.
    virtual bool isHttpNotAllowed() const = 0;
    // True while the conversation waits for the posture token's validity result.
    virtual bool isWaitingForNimbrelToken() const = 0;
};
