/*
 * Runs each gateway download as one chain of checks, a single GET and a verdict. A public method
 * first marks the attempt RT_FAILED, then lets the first failing precondition choose the error
 * code, and only an acceptable reply replaces the response type. The transport is shared with the
 * rest of the conversation, so what a download puts on it, a cookie header or an open destination
 * file, is taken off again before the method returns. The final status, zero included, is stored
 * as the attempt's last error and also returned.
 */
#include "Api/Gateway/Conversation/GatewayDownloads.h"

#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Api/Gateway/Conversation/PackageLocator.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransport.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kCookie = "Cookie";
// Ends with the equals sign because the token is appended directly: token "abc" gives the header
// value "nimbrelkit=abc".
constexpr const char* kPostureCookie = "nimbrelkit=";
constexpr const char* kPathsFile = "/CACHE/nimbrelkit/paths.txt";
// Has no leading slash, unlike the two paths above and below, so both users put one in front when
// they build the URL.
constexpr const char* kVersionFile = "update.txt";
constexpr const char* kDownloaderScript = "/binaries/mirvakdownloader.sh";
constexpr int kVersionFileTimeoutSeconds = 8;
constexpr int kPathsFileTimeoutSeconds = 5;
// Applies to everything fetchFile writes to disk, the downloader script as well as the posture
// module; the small text files get the shorter limits above.
constexpr int kModuleTimeoutSeconds = 180;
} // namespace

// Both arguments are kept as references, so the transport and the locator must outlive this
// object. Below, "m_transport." calls the conversation wrapper, while "m_transport->" reaches the
// CTransport it holds and needs that to be non-null.
GatewayDownloads::GatewayDownloads(ConversationTransport& transport, PackageLocator& locator)
    : m_transport(transport), m_locator(locator)
{
}

long GatewayDownloads::pointAtAttempt(ConnectIfcData& data)
{
    // With the host unchanged nothing is touched, so the transport keeps the URL and group cookie
    // it already has.
    if (m_transport->GetHost() == data.getHost())
    {
        return 0;
    }
    long status = m_transport->SetPeerURL(data.getURL(), true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
        return status;
    }
    if (data.hasGroupURLCookie())
    {
        // The assignment goes to the outer status, so a refused group cookie is logged here and
        // still reaches the caller through the final return.
        if (status = m_transport->SetGroupURLCookie(data.getGroupURLCookie()); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setGroupURLCookie", status, nullptr, nullptr);
        }
    }
    return status;
}

long GatewayDownloads::fetchPostureText(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds)
{
    long status = m_transport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
    if (status == 0)
    {
        // No client certificate, GET, and an empty body; a non-empty body would turn the request
        // into a POST.
        status = m_transport.sendRequest(data, url, receiveTimeoutSeconds, false, true, "");
    }
    // A zero status only means the exchange completed, so the HTTP result has to be tested
    // separately before the body is accepted.
    if (status == 0 && !m_transport->GetResponseHeader().isOk())
    {
        status = CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
    }
    if (status == 0)
    {
        data.setResponseType(ConnectIfcData::RT_UPDATE_FILE_SUCCESS);
        m_transport.takeTextBody(data);
    }
    // Runs on failure too, since the header would otherwise stay on the shared transport and send
    // the posture token with later requests. The result is dropped so that the first error remains
    // the one reported.
    static_cast<void>(m_transport->RemoveRequestHeader(kCookie));
    return status;
}

long GatewayDownloads::getNimbrelUpdateFileContent(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    long status = 0;
    // Must come first, because pointAtAttempt dereferences the transport.
    if (!m_transport)
    {
        status = CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    else if (!data.hasHost())
    {
        status = CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    else if (!data.hasNimbrelData())
    {
        status = CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
    }
    else if (status = pointAtAttempt(data); status == 0)
    {
        const std::string& stub = data.getNimbrelStubUrl();
        const std::string::size_type slash = stub.rfind('/');
        // The stub URL needs a slash because the version file is looked up in the stub's own
        // directory.
        if (stub.empty() || slash == std::string::npos || data.getNimbrelToken().empty())
        {
            status = CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
        }
        else
        {
            VQC_LOG_DEBUG('I', "Nimbrel version file located");
            // For a stub "/CACHE/a/stub.so" the last slash is at 8, so the directory is "/CACHE/a"
            // and the request goes to "/CACHE/a/update.txt".
            status = fetchPostureText(data, stub.substr(0, slash) + "/" + kVersionFile, kVersionFileTimeoutSeconds);
        }
    }
    data.setLastError(IConnectIfc::TranslateStatusCode(status), status, false);
    return status;
}

long GatewayDownloads::getNimbrelDllFileContent(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    long status = 0;
    if (!m_transport)
    {
        status = CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    else if (!data.hasHost())
    {
        status = CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    else if (!data.hasNimbrelData() || data.getNimbrelToken().empty())
    {
        status = CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
    }
    else if (m_transport->GetHost() != data.getHost())
    {
        // The paths file is requested by a path without a host, so the transport must already be
        // on the attempt's host. Unlike the version file download, a mismatch is an error here and
        // the transport is not moved.
        status = CONNECTIFC_ERROR_HOST_CHANGED;
    }
    else
    {
        status = fetchPostureText(data, kPathsFile, kPathsFileTimeoutSeconds);
    }
    data.setLastError(IConnectIfc::TranslateStatusCode(status), status, false);
    return status;
}

long GatewayDownloads::fetchFile(ConnectIfcData& data, const std::string& url)
{
    // The destination must be open before the request is sent, as the reply body is written there;
    // if it cannot be opened, nothing is requested.
    if (!m_transport->SetFileDownloader(data.getDestFilePath()))
    {
        return CONNECTIFC_ERROR_FILE_OPEN_FAILED;
    }
    long status = m_transport.sendRequest(data, url, kModuleTimeoutSeconds, false, true, "");
    // Closed before the status is looked at, so a failed request releases the file as well. The
    // HTTP result is left for the callers to check.
    m_transport->CloseFileDownloader();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
    }
    return status;
}

long GatewayDownloads::getNimbrelStub(ConnectIfcData& data, IConnectIfc::ConnectIfcState state)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    const bool ssl = data.getProtocolType() == PROTOCOL_TYPE_SSL;
    long status = 0;
    if (!m_transport)
    {
        status = CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    else if (ssl ? state != IConnectIfc::IFC_STATE_CONNECTED : state != IConnectIfc::IFC_STATE_IDLE)
    {
        status = CONNECTIFC_ERROR_STATE_NOT_AUTHENTICATED;
    }
    else if (!data.hasHost())
    {
        status = CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    else if (data.getDestFilePath().empty())
    {
        status = CONNECTIFC_ERROR_FILE_NOT_SPECIFIED;
    }
    else if (!data.hasNimbrelData())
    {
        status = CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
    }
    else if (m_transport->GetHost() != data.getHost())
    {
        status = CONNECTIFC_ERROR_HOST_CHANGED;
    }
    else if (data.getNimbrelStubUrl().empty())
    {
        data.setNimbrelErrorText("Download of Nimbrel stub library failed, Nimbrel stub URL is empty.");
        status = CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
    }
    else if (data.getNimbrelToken().empty())
    {
        status = CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
    }
    else if (status = m_transport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
             status == 0)
    {
        VQC_LOG_DEBUG('I', "Nimbrel Stub located");
        status = fetchFile(data, data.getNimbrelStubUrl());
        if (status == CONNECTIFC_ERROR_FILE_OPEN_FAILED)
        {
            data.setNimbrelErrorText("Download of Zenprobe library failed, cannot update cache.");
        }
        else if (status != 0 || !m_transport->GetResponseHeader().isOk())
        {
            data.setNimbrelErrorText("Unable to download Nimbrel library. Please try again");
            // A transport error keeps its own code; a completed exchange with a reply that is not
            // OK has status 0 and becomes CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED.
            status = status != 0 ? status : CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
        }
        else
        {
            data.setResponseType(ConnectIfcData::RT_NIMBREL_STUB_SUCCESS);
        }
        // Sits inside the branch where the header was added, and is reached after success and
        // after both kinds of failure.
        static_cast<void>(m_transport->RemoveRequestHeader(kCookie));
    }
    data.setLastError(IConnectIfc::TranslateStatusCode(status), status, false);
    return status;
}

long GatewayDownloads::checkPackageRequest(ConnectIfcData& data, bool needsDestination,
                                           IConnectIfc::ConnectIfcState state)
{
    if (!m_transport)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    if (state != IConnectIfc::IFC_STATE_AUTHENTICATED)
    {
        return CONNECTIFC_ERROR_STATE_NOT_AUTHENTICATED;
    }
    if (!data.hasHost())
    {
        return CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    if (needsDestination && data.getDestFilePath().empty())
    {
        return CONNECTIFC_ERROR_FILE_NOT_SPECIFIED;
    }
    // Without the aggregate-authentication marker the attempt must hold a configuration cookie;
    // with the marker set, this and the host comparison are skipped.
    if (data.getAggAuthMarker().empty())
    {
        if (!data.hasConfigCookie())
        {
            return CONNECTIFC_ERROR_NEED_CONFIG_COOKIE;
        }
        // The hosts are compared only when the current reply sets a session cookie.
        if (m_transport.hasCookie(IConnectIfc::COOKIE_SESSION) && m_transport->GetHost() != data.getHost())
        {
            return CONNECTIFC_ERROR_HOST_CHANGED;
        }
    }
    return 0;
}

long GatewayDownloads::getDownloader(ConnectIfcData& data, IConnectIfc::ConnectIfcState state)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    long status = checkPackageRequest(data, true, state);
    std::string package;
    if (status == 0)
    {
        package = m_locator.getPackageURL(data, state);
        if (package.empty())
        {
            VQC_LOG_DEBUG('W', "ConnectIfc::getPackageURL() is empty, unable to locate downloader");
            status = CONNECTIFC_ERROR_DOWNLOADER_NOT_FOUND;
        }
    }
    if (status == 0)
    {
        VQC_LOG_DEBUG('I', "Downloader located");
        status = fetchFile(data, package + kDownloaderScript);
    }
    if (status == 0)
    {
        // Reads the reply just received. An OK reply below replaces this response type; otherwise
        // it stays, together with the download error.
        if (m_transport.clientCertAuthFailed())
        {
            data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
        }
        if (m_transport->GetResponseHeader().isOk())
        {
            // For a package "/p" the script came from "/p/binaries/mirvakdownloader.sh" and the
            // attempt now points at "/p/index.html".
            data.setURL(package + "/index.html");
            data.setResponseType(ConnectIfcData::RT_DOWNLOADER_SUCCESS);
            VQC_LOG_DEBUG('I', "Downloader downloaded");
        }
        else
        {
            status = CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
        }
    }
    data.setLastError(IConnectIfc::TranslateStatusCode(status), status, false);
    return status;
}

long GatewayDownloads::getUpdateFileContent(ConnectIfcData& data, IConnectIfc::ConnectIfcState state,
                                            bool httpNotAllowed)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    // The HTTP ban takes precedence over every other check: checkPackageRequest is not even
    // called, and the later steps are skipped because status is non-zero.
    long status = httpNotAllowed ? CONNECTIFC_ERROR_HTTPS_NOT_ALLOWED : checkPackageRequest(data, false, state);
    std::string package;
    if (status == 0)
    {
        package = m_locator.getPackageURL(data, state);
        if (package.empty())
        {
            VQC_LOG_DEBUG('W', "Unable to locate Update file");
            status = CONNECTIFC_ERROR_UPDATEFILE_NOT_FOUND;
        }
    }
    if (status == 0)
    {
        VQC_LOG_DEBUG('I', "Update file located");
        status = m_transport.sendRequest(data, package + "/binaries/" + kVersionFile, kVersionFileTimeoutSeconds, false,
                                         true, "");
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('I', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        }
        else if (!m_transport->GetResponseHeader().isOk())
        {
            status = CONNECTIFC_ERROR_UPDATEFILE_NOT_FOUND;
        }
        else
        {
            data.setURL(package + "/index.html");
            data.setResponseType(ConnectIfcData::RT_UPDATE_FILE_SUCCESS);
            // The text is taken from the transport's current reply, so this must happen before
            // another request is sent.
            m_transport.takeTextBody(data);
        }
    }
    data.setLastError(IConnectIfc::TranslateStatusCode(status), status, false);
    return status;
}
