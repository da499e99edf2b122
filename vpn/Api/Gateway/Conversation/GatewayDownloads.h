#pragma once

#include <string>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"

class ConversationTransport;
class PackageLocator;

// The files the posture and downloader launches fetch from the gateway, all
// without a client certificate: the posture module's version file ("update.txt"
// beside the stub URL) and paths file ("/CACHE/nimbrelkit/paths.txt") into the
// response string, the posture module into the destination file (with the posture
// cookie "nimbrelkit="), and from the client package the downloader script into
// the destination file and its "update.txt" into the response string. Each leaves
// its response type and last error in the attempt.
class GatewayDownloads
{
public:
    GatewayDownloads(ConversationTransport& transport, PackageLocator& locator);

    [[nodiscard]] long getNimbrelUpdateFileContent(ConnectIfcData& data);
    [[nodiscard]] long getNimbrelDllFileContent(ConnectIfcData& data);
    [[nodiscard]] long getNimbrelStub(ConnectIfcData& data, IConnectIfc::ConnectIfcState state);
    [[nodiscard]] long getDownloader(ConnectIfcData& data, IConnectIfc::ConnectIfcState state);
    [[nodiscard]] long getUpdateFileContent(ConnectIfcData& data, IConnectIfc::ConnectIfcState state,
                                            bool httpNotAllowed);

private:
    // Points the transport back at the attempt's host when it moved elsewhere.
    [[nodiscard]] long pointAtAttempt(ConnectIfcData& data);
    // A GET with the posture cookie whose text reply goes to the response string.
    [[nodiscard]] long fetchPostureText(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds);
    // A GET whose reply body goes to the attempt's destination file.
    [[nodiscard]] long fetchFile(ConnectIfcData& data, const std::string& url);
    [[nodiscard]] long checkPackageRequest(ConnectIfcData& data, bool needsDestination,
                                           IConnectIfc::ConnectIfcState state);

    ConversationTransport& m_transport;
    PackageLocator& m_locator;
};
