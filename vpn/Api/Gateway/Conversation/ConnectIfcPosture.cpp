/*
 * Waits for the gateway to accept the posture token, asks it to skip the scan, and downloads
 * posture and package files, all over the conversation's one transport. The public operations
 * check their preconditions, send, and leave a response type and a last error in the attempt. What
 * they put on the transport for one exchange, above all the Cookie header with the token, has to
 * come off again before the next request. The poll belongs before authentication and refuses the
 * authenticated state, while the package fetches require it and first locate the package by
 * probing numbered slots.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Api/Gateway/Conversation/ConnectIfc.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CTransport.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

// The posture token poll, the posture bypass, and the files the posture and
// downloader launches fetch from the gateway: the posture version and paths
// files, the posture module, the downloader script and the package's update file.

namespace
{
constexpr const char* kCookie = "Cookie";
// The token follows directly, so a token "abc" is sent as "nimbrelkit=abc".
constexpr const char* kPostureCookie = "nimbrelkit=";
// A path without a host: doNimbrelBypass uses it after checking that the transport already points
// at the attempt's host.
constexpr const char* kBypassPath = "/+VRKQE+/nimbrelkit/scan.xml";
constexpr const char* kPathsFile = "/CACHE/nimbrelkit/paths.txt";
// Fetched from two places: beside the posture stub, and in the package's binaries directory.
constexpr const char* kVersionFile = "update.txt";
// Probed under a package base to learn whether that slot serves this platform.
constexpr const char* kPlatformDirectory = "Linux_64";
constexpr const char* kDownloaderScript = "/binaries/mirvakdownloader.sh";
// Bounds the connect, send and receive phases of a single poll request; the length of the whole
// wait comes from sm_NimbrelApiStateTimeoutValues.
constexpr int kTokenPollTimeoutSeconds = 30;
constexpr int kVersionFileTimeoutSeconds = 8;
constexpr int kPathsFileTimeoutSeconds = 5;
// For files that fetchFile writes to disk; the short text files above get 8 and 5 seconds.
constexpr int kModuleTimeoutSeconds = 180;
// The wait-limit index used when the posture library is not in use.
constexpr std::size_t kNoLibraryWaitIndex = 3;
// The pause after a pass without a failed send, which the poll counts as one second.
constexpr std::chrono::milliseconds kPollInterval{1000};
constexpr std::chrono::milliseconds kFailedSendPause{5000};
// Passes of the package probe: the slots are small numbers, and a platform probe
// that answers neither success, redirect nor error is not asked again forever.
constexpr int kMaxPackageProbes = 16;

// Keeps the posture-token flag up while the poll runs.
class WaitingFlag
{
public:
    // Keeps a reference, so the flag must outlive this object. Lowering it in the destructor
    // covers every way out of the scope, and the flag is atomic because another thread may read it
    // meanwhile.
    explicit WaitingFlag(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~WaitingFlag() { m_flag = false; }
    WaitingFlag(const WaitingFlag&) = delete;
    WaitingFlag& operator=(const WaitingFlag&) = delete;

private:
    std::atomic<bool>& m_flag;
};
} // namespace

// Milliseconds, indexed by posture library state 0 to 2, with entry 3 for no library or another
// state. The poll divides by 1000 and counts seconds: 300, 14400 (four hours), 1200 and 540 (nine
// minutes).
const std::array<std::uint64_t, 4> ConnectIfc::sm_NimbrelApiStateTimeoutValues = {300000, 14400000, 1200000, 540000};

// Puts the poll between a setup and a cleanup: prepareTokenPoll changes the transport and the
// opcode, pollNimbrelToken waits, and the rest undoes headers and opcode even when the setup
// stopped halfway. A return of 0 does not prove the token valid, since a fired event or an early
// return for the prompts gives 0 too; callers ask isNimbrelTokenVerified.
long ConnectIfc::checkNimbrelTokenValidity(ConnectIfcData& data)
{
    const ConnectIfcData::Operation operation = data.getOpcode();
    const bool useLibrary = data.getUseNimbrelApi();
    std::size_t waitIndex = useLibrary ? waitIndexOf(data.getNimbrelApiState()) : kNoLibraryWaitIndex;
    // With the library, the user is prompted while the scan runs, so until the prompt has been
    // shown this returns at once and leaves the response type and last error untouched. A
    // verify-only attempt goes straight to the wait.
    if (useLibrary && !data.getUserPromptDisplayed() && !data.getVerifyNimbrelTokenOnly())
    {
        VQC_LOG_DEBUG('I', "Displaying user credential prompts while the Nimbrel scan is running.");
        return 0;
    }
    data.setResponseType(ConnectIfcData::RT_FAILED);
    if (m_bHttpNotAllowed)
    {
        return CONNECTIFC_ERROR_HTTPS_NOT_ALLOWED;
    }
    long result = prepareTokenPoll(data);
    if (result == 0)
    {
        VQC_LOG_DEBUG('I', "Waiting for Nimbrel token validity result.");
        // Up for the poll alone: the setup is done before it rises, and the end of this block
        // lowers it before the headers come off.
        const WaitingFlag waiting(m_waitingForNimbrelToken);
        result = pollNimbrelToken(data, waitIndex);
        VQC_LOG_DEBUG('I', "Nimbrel token validity check completed.");
    }
    if (m_pTransport != nullptr)
    {
        // The result is dropped: the header may not be there if the setup stopped early, and the
        // poll's own result is the one to report.
        static_cast<void>(m_pTransport->RemoveRequestHeader(kCookie));
        // The poll's own copies of the version and marker headers go too: later
        // requests carry each of them once.
        if (m_tokenPollHeaders > 0)
        {
            // Removes just the last one, because a persistent header of the same name may already
            // be on the transport and has to stay.
            static_cast<void>(m_pTransport->RemoveLastFromRequestHeader("X-Quilvane-Version"));
        }
        if (m_tokenPollHeaders > 1)
        {
            static_cast<void>(m_pTransport->RemoveLastFromRequestHeader("X-Aggregate-Auth"));
        }
    }
    // The setup switched the attempt to OP_GET; its later requests need their own operation back.
    static_cast<void>(data.setOpcode(operation));
    data.setLastError(TranslateStatusCode(result), result, false);
    return result;
}

// Maps states 0, 1 and 2 to themselves and any other value to 3, so the result is a valid index
// into the four limits. The sign is tested before the cast, since -1 would turn into a huge
// size_t.
std::size_t ConnectIfc::waitIndexOf(ConnectIfcData::NimbrelApiStateType state)
{
    return state >= 0 && static_cast<std::size_t>(state) < kNoLibraryWaitIndex ? static_cast<std::size_t>(state)
                                                                               : kNoLibraryWaitIndex;
}

// Checks that a poll is possible and readies the transport, stopping at the first failure.
// m_tokenPollHeaders records how many headers went on, so that the cleanup in
// checkNimbrelTokenValidity takes off that many and no more.
long ConnectIfc::prepareTokenPoll(ConnectIfcData& data)
{
    m_tokenPollHeaders = 0;
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    // Idle passes as well as connected, because connect runs the poll before the state has moved.
    if (m_eState == IFC_STATE_AUTHENTICATED)
    {
        return CONNECTIFC_ERROR_STATE_NOT_AUTHENTICATED;
    }
    if (!data.hasHost())
    {
        return CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    if (!data.hasNimbrelToken())
    {
        return CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
    }
    if (m_pTransport->GetHost() != data.getHost())
    {
        return CONNECTIFC_ERROR_HOST_CHANGED;
    }
    long status = m_pTransport->SetPeerURL(data.getNimbrelWaitUrl(), true);
    if (status == 0)
    {
        status = m_pTransport->AddRequestHeader("X-Quilvane-Version", "1", false);
        // Counted after the add succeeded: if a header that never went on were removed, a
        // persistent one of the same name would go instead.
        m_tokenPollHeaders = status == 0 ? 1 : 0;
    }
    if (status == 0 && !data.getAggAuthMarker().empty())
    {
        status = m_pTransport->AddRequestHeader("X-Aggregate-Auth", data.getAggAuthMarker(), false);
        // With both headers on, the count is 2; if the marker fails it stays 1, and the cleanup
        // removes the version header alone.
        m_tokenPollHeaders = status == 0 ? 2 : 1;
    }
    if (status == 0)
    {
        status = m_pTransport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::AddRequestHeader", status, nullptr, nullptr);
        return status;
    }
    if (status = m_pTransport->SetConnectTimeout(kTokenPollTimeoutSeconds); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SetConnectTimeout", status, nullptr, nullptr);
        return status;
    }
    if (status = m_pTransport->SetSendTimeout(kTokenPollTimeoutSeconds); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SetSendTimeout", status, nullptr, nullptr);
        return status;
    }
    if (status = m_pTransport->SetReceiveTimeout(kTokenPollTimeoutSeconds); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SetReceiveTimeout", status, nullptr, nullptr);
        return status;
    }
    // The poll is a GET without a body: whatever the transport holds from the
    // attempt's last request (the init document, the answers) stays with it.
    if (status = m_pTransport->SetUseHttpGet(true); status == 0)
    {
        status = m_pTransport->SetRequestString("");
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setUseHttpGet", status, nullptr, nullptr);
        return status;
    }
    // The cookie identifies the poll, so no client certificate is offered.
    m_pTransport->SetClientCert(nullptr);
    static_cast<void>(data.setOpcode(ConnectIfcData::OP_GET));
    return 0;
}

// Asks about once a second until the gateway answers with a redirect, its sign that the token is
// accepted. Without the library a fired event ends the wait too, so that login can start before
// the verdict. Returns 0 in both cases, the invalid-token code when the count meets the limit, or
// otherwise the status of the last send.
long ConnectIfc::pollNimbrelToken(ConnectIfcData& data, std::size_t waitIndex)
{
    const bool useLibrary = data.getUseNimbrelApi();
    long result = 0;
    bool done = false;
    std::uint64_t counter = 0;
    std::uint64_t limit = sm_NimbrelApiStateTimeoutValues[waitIndex] / 1000;
    while (!done)
    {
        // Cleared on every pass, so that a send that failed earlier is not reported after a later
        // one got through.
        result = 0;
        if (useLibrary)
        {
            // The state that steers the wait comes from the library, so without it the poll ends
            // now rather than at the limit.
            if (!data.isNimbrelApiInitialized())
            {
                VQC_LOG_DEBUG('E', "Nimbrel isn't loaded. Setting token to invalid.");
                return CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID;
            }
            // A new library state starts a new wait under its own limit: going from state 1 to 2
            // at count 600 sets the count to 0 and the limit from 14400 to 1200.
            if (const std::size_t index = waitIndexOf(data.getNimbrelApiState()); index != waitIndex)
            {
                waitIndex = index;
                limit = sm_NimbrelApiStateTimeoutValues[waitIndex] / 1000;
                counter = 0;
            }
        }
        // With the library in use the gateway is asked in state 2 alone; in other states the pass
        // just waits.
        if (!useLibrary || data.getNimbrelApiState() == 2)
        {
            populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
            result = m_pTransport->SendRequest();
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", result, nullptr, nullptr);
                std::this_thread::sleep_for(kFailedSendPause);
                // Together with the increment below this makes five, matching the five-second
                // pause, so the count keeps close to elapsed seconds.
                counter += 4;
            }
            else
            {
                // The gateway reports a refused client certificate by this cookie, not by an
                // error. Polling goes on, and a token accepted later overwrites the response type.
                if (std::string value; getCookie(COOKIE_CLIENT_CERT_AUTH_FAILED, value) && value == "1")
                {
                    data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
                }
                // Any other reply means no verdict yet. The attempt takes over the peer URL and
                // the redirect's target, from which the login goes on.
                if (m_pTransport->GetResponseHeader().isRedirectFound())
                {
                    data.setNimbrelTokenVerified();
                    data.setResponseType(ConnectIfcData::RT_NIMBREL_TOKEN_VALID);
                    data.setURL(m_pTransport->GetPeerURL());
                    data.setLocation(m_pTransport->GetResponseHeader().getLocation());
                    done = true;
                }
            }
        }
        // The event ends a wait once per attempt. A second check, such as the verify-only one,
        // passes over this branch and waits for the token's own verdict or the limit.
        if (!done && result == 0 && !data.hasNimbrelEventFired() && !useLibrary && data.getNimbrelEvent() != nullptr &&
            data.getNimbrelEvent()->WaitEvent(0, false, false) == 0)
        {
            data.setNimbrelEventFired();
            data.setResponseType(ConnectIfcData::RT_NIMBREL_EVENT_FIRED);
            done = true;
        }
        if (done)
        {
            break;
        }
        // A failed send has already slept for five seconds.
        if (result == 0)
        {
            std::this_thread::sleep_for(kPollInterval);
        }
        ++counter;
        if (counter >= limit)
        {
            break;
        }
    }
    // Passes that add one meet the limit exactly. A failed send adds five and may step over it:
    // from 538 of 540 it lands on 543, and the status of that send is returned instead.
    if (!done && counter == limit)
    {
        return CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID;
    }
    // The poll left the transport at the wait URL, so the attempt's URL goes back on for the next
    // request; after an accepted token that is the one set above. A failure is logged and leaves
    // the result as it is.
    if (const long status = m_pTransport->SetPeerURL(data.getURL(), true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
    }
    if (done)
    {
        VQC_LOG_DEBUG('I', data.isNimbrelTokenVerified() ? "Nimbrel Token is now valid" : "Nimbrel Event Fired");
    }
    return result;
}

bool ConnectIfc::isWaitingForNimbrelToken() const
{
    return m_waitingForNimbrelToken;
}

// Posts the attempt's credentials with the token cookie so that the gateway skips the scan. The
// outcome is in the response type, not in the return value, which is the status of taking the
// cookie header off: success, host unreachable, or RT_FAILED when it gave up before reaching the
// bypass URL.
long ConnectIfc::doNimbrelBypass(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    const bool ssl = data.getProtocolType() == PROTOCOL_TYPE_SSL;
    // The state needed depends on the protocol: an SSL attempt must be connected already, while
    // another must still be idle and so has its transport set up just below.
    const bool ready = m_pTransport != nullptr && data.hasHost() &&
                       (ssl ? m_eState == IFC_STATE_CONNECTED : m_eState == IFC_STATE_IDLE);
    if (ready && !ssl)
    {
        unsigned receiveTimeout = 0;
        if (const long status = initTransportData(data, receiveTimeout); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::initTransportData", status, nullptr, nullptr);
        }
    }
    if (ready && m_pTransport->GetHost() == data.getHost())
    {
        long status = m_pTransport->SetUseHttpGet(false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setUseHttpGet", status, nullptr, nullptr);
        }
        else
        {
            std::string body = getRequestStringFromCredentials(data, "\n", 0);
            status = m_pTransport->SetRequestString(body);
            // The text holds the credentials, so it is wiped whether or not the transport accepted
            // it.
            SecureString<std::string>::Reset(body);
        }
        if (status == 0 && data.hasNimbrelToken())
        {
            status = m_pTransport->SetPeerURL(kBypassPath, true);
            if (status == 0)
            {
                status = m_pTransport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
            }
            if (status == 0)
            {
                m_pTransport->SetClientCert(nullptr);
                populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
                if (status = m_pTransport->SendRequest(); status != 0)
                {
                    VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
                }
            }
            // A zero status says that a reply came; the reply's own status decides whether the
            // bypass was granted.
            if (status == 0 && m_pTransport->GetResponseHeader().isOk())
            {
                VQC_LOG_DEBUG('I', "Nimbrel bypassed");
                data.setResponseType(ConnectIfcData::RT_NIMBREL_BYPASS_SUCCESS);
            }
            else
            {
                data.setResponseType(ConnectIfcData::RT_HOST_UNREACHABLE);
            }
        }
    }
    const long result = m_pTransport != nullptr ? m_pTransport->RemoveRequestHeader(kCookie) : 0;
    data.setLastError(TranslateStatusCode(result), result, false);
    return result;
}

// Moves the transport to the attempt's host if it points elsewhere, and otherwise leaves the peer
// URL alone. The group URL cookie is set after the move, when the transport already has the new
// host. The caller must have checked that there is a transport.
long ConnectIfc::pointAtAttempt(ConnectIfcData& data)
{
    if (m_pTransport->GetHost() == data.getHost())
    {
        return 0;
    }
    long status = m_pTransport->SetPeerURL(data.getURL(), true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
        return status;
    }
    if (data.hasGroupURLCookie())
    {
        if (status = m_pTransport->SetGroupURLCookie(data.getGroupURLCookie()); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setGroupURLCookie", status, nullptr, nullptr);
        }
    }
    return status;
}

// Fetches one of the posture text files into the attempt. The cookie is on the transport for this
// request alone: there is no early return, so the removal at the end is reached after a failure
// too. Any reply but OK becomes a download failure, and the callers record the last error.
long ConnectIfc::fetchPostureText(ConnectIfcData& data, const std::string& url, int receiveTimeoutSeconds)
{
    long status = m_pTransport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
    if (status == 0)
    {
        status = sendRequest(data, url, receiveTimeoutSeconds, false, true, "");
    }
    if (status == 0 && !m_pTransport->GetResponseHeader().isOk())
    {
        status = CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
    }
    if (status == 0)
    {
        data.setResponseType(ConnectIfcData::RT_UPDATE_FILE_SUCCESS);
        takeTextBody(data);
    }
    static_cast<void>(m_pTransport->RemoveRequestHeader(kCookie));
    return status;
}

// Takes the body of HTML, XML or plain text; for another content type the attempt's response
// string stays as it was. The conversion comes last, so that it finds the new body in place.
void ConnectIfc::takeTextBody(ConnectIfcData& data)
{
    const CHttpHeaderResponse& reply = m_pTransport->GetResponseHeader();
    if (reply.isContentTypeHTML() || reply.isContentTypeXML() || reply.isContentTypePLAINTEXT())
    {
        data.setResponseString(responseBody());
    }
    convertContentTypeToXML(data);
}

// The first check that fails sets the status and skips the rest. All paths meet at setLastError,
// so the attempt's last error agrees with the returned status.
long ConnectIfc::getNimbrelUpdateFileContent(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    long status = 0;
    if (m_pTransport == nullptr)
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
        // The version file lies beside the stub, so what precedes the last slash is kept:
        // "/dir/lib.so" leads to "/dir/update.txt". A stub URL without a slash names no directory
        // and fails as missing data.
        const std::string::size_type slash = stub.rfind('/');
        if (stub.empty() || slash == std::string::npos || data.getNimbrelToken().empty())
        {
            status = CONNECTIFC_ERROR_NEED_NIMBREL_DATA;
        }
        else
        {
            VQC_LOG_DEBUG('I', "Nimbrel version file located");
            status = fetchPostureText(data, stub.substr(0, slash) + "/" + kVersionFile, kVersionFileTimeoutSeconds);
        }
    }
    data.setLastError(TranslateStatusCode(status), status, false);
    return status;
}

// The paths file has a fixed path on the gateway. The transport is not moved for it, so a
// different host is an error here, where the version file fetch would follow the attempt.
long ConnectIfc::getNimbrelDllFileContent(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    long status = 0;
    if (m_pTransport == nullptr)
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
    else if (m_pTransport->GetHost() != data.getHost())
    {
        status = CONNECTIFC_ERROR_HOST_CHANGED;
    }
    else
    {
        status = fetchPostureText(data, kPathsFile, kPathsFileTimeoutSeconds);
    }
    data.setLastError(TranslateStatusCode(status), status, false);
    return status;
}

// Sends the reply's body to the attempt's destination file. The file is closed before the status
// is judged, so a failed transfer does not leave it open for later replies. Zero means that a
// reply arrived, not that it was the file: callers must still check isOk.
long ConnectIfc::fetchFile(ConnectIfcData& data, const std::string& url)
{
    if (!m_pTransport->SetFileDownloader(data.getDestFilePath()))
    {
        return CONNECTIFC_ERROR_FILE_OPEN_FAILED;
    }
    long status = sendRequest(data, url, kModuleTimeoutSeconds, false, true, "");
    m_pTransport->CloseFileDownloader();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::sendRequest", status, nullptr, nullptr);
    }
    return status;
}

// Follows the same state rule as doNimbrelBypass: connected for SSL, idle otherwise. The cookie
// goes on after all the checks, so the exits above it have no header to take off.
long ConnectIfc::getNimbrelStub(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    const bool ssl = data.getProtocolType() == PROTOCOL_TYPE_SSL;
    long status = 0;
    if (m_pTransport == nullptr)
    {
        status = CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    else if (ssl ? m_eState != IFC_STATE_CONNECTED : m_eState != IFC_STATE_IDLE)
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
    else if (m_pTransport->GetHost() != data.getHost())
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
    else if (status = m_pTransport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
             status == 0)
    {
        VQC_LOG_DEBUG('I', "Nimbrel Stub located");
        status = fetchFile(data, data.getNimbrelStubUrl());
        if (status == CONNECTIFC_ERROR_FILE_OPEN_FAILED)
        {
            data.setNimbrelErrorText("Download of Zenprobe library failed, cannot update cache.");
        }
        else if (status != 0 || !m_pTransport->GetResponseHeader().isOk())
        {
            data.setNimbrelErrorText("Unable to download Nimbrel library. Please try again");
            // A transport error keeps its own code; a reply that came but was not OK has status 0
            // and gets the download failure instead.
            status = status != 0 ? status : CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
        }
        else
        {
            data.setResponseType(ConnectIfcData::RT_NIMBREL_STUB_SUCCESS);
        }
        static_cast<void>(m_pTransport->RemoveRequestHeader(kCookie));
    }
    data.setLastError(TranslateStatusCode(status), status, false);
    return status;
}

// The common gate of getDownloader and getUpdateFileContent. It returns the first failed condition
// and sends nothing; needsDestination is true when the reply goes to a file.
long ConnectIfc::checkPackageRequest(ConnectIfcData& data, bool needsDestination)
{
    if (m_pTransport == nullptr)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    if (m_eState != IFC_STATE_AUTHENTICATED)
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
    // Without the marker the package location is read from the configuration cookie, which must
    // therefore be present. With it the aggregate configuration supplies the location and these
    // checks are passed over, though getPackageURL still compares the host.
    if (data.getAggAuthMarker().empty())
    {
        if (!data.hasConfigCookie())
        {
            return CONNECTIFC_ERROR_NEED_CONFIG_COOKIE;
        }
        if (hasCookie(COOKIE_SESSION) && m_pTransport->GetHost() != data.getHost())
        {
            return CONNECTIFC_ERROR_HOST_CHANGED;
        }
    }
    return 0;
}

// Locates the package, saves its script to the destination file and judges the reply.
// getPackageURL records a last error of its own, which the one set at the end replaces, so the
// caller sees this method's status.
long ConnectIfc::getDownloader(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    long status = checkPackageRequest(data, true);
    std::string package;
    if (status == 0)
    {
        package = getPackageURL(data);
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
        // Set before the reply is judged: an OK reply overwrites it, while after any other the
        // wish for a certificate stays as the response type.
        if (std::string value; getCookie(COOKIE_CLIENT_CERT_AUTH_FAILED, value) && value == "1")
        {
            data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
        }
        if (m_pTransport->GetResponseHeader().isOk())
        {
            data.setURL(package + "/index.html");
            data.setResponseType(ConnectIfcData::RT_DOWNLOADER_SUCCESS);
            VQC_LOG_DEBUG('I', "Downloader downloaded");
        }
        else
        {
            status = CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
        }
    }
    data.setLastError(TranslateStatusCode(status), status, false);
    return status;
}

// The policy flag is asked first and so wins over the other errors. No destination is required,
// because the text goes into the attempt and not into a file.
long ConnectIfc::getUpdateFileContent(ConnectIfcData& data)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    long status = m_bHttpNotAllowed ? CONNECTIFC_ERROR_HTTPS_NOT_ALLOWED : checkPackageRequest(data, false);
    std::string package;
    if (status == 0)
    {
        package = getPackageURL(data);
        if (package.empty())
        {
            VQC_LOG_DEBUG('W', "Unable to locate Update file");
            status = CONNECTIFC_ERROR_UPDATEFILE_NOT_FOUND;
        }
    }
    if (status == 0)
    {
        VQC_LOG_DEBUG('I', "Update file located");
        status = sendRequest(data, package + "/binaries/" + kVersionFile, kVersionFileTimeoutSeconds, false, true, "");
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('I', "ConnectIfc::sendRequest", status, nullptr, nullptr);
        }
        else if (!m_pTransport->GetResponseHeader().isOk())
        {
            status = CONNECTIFC_ERROR_UPDATEFILE_NOT_FOUND;
        }
        else
        {
            data.setURL(package + "/index.html");
            data.setResponseType(ConnectIfcData::RT_UPDATE_FILE_SUCCESS);
            takeTextBody(data);
        }
    }
    data.setLastError(TranslateStatusCode(status), status, false);
    return status;
}

// Sets what the probes have in common, so that probePackageSlots is left with the parts that
// change from one request to the next: GET, no body, the attempt's proxy and no client
// certificate.
long ConnectIfc::preparePackageProbe(ConnectIfcData& data)
{
    long status = m_pTransport->SetUseHttpGet(true);
    if (status == 0)
    {
        status = m_pTransport->SetRequestString("");
    }
    // A proxy entry may itself stand for a direct connection, so hasProxy alone does not mean that
    // a proxy is used.
    if (status == 0 && data.hasProxy())
    {
        status = isDirect(data) ? m_pTransport->SetNoProxy() : m_pTransport->SetProxy(data.getProxy());
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::getPackageURL", status, nullptr, "Unable to prepare the package probe.");
        return status;
    }
    m_pTransport->SetClientCert(nullptr);
    return 0;
}

// Returns the base URL of the client package, or an empty string with the reason in the last
// error. Empty can also come with status 0, so callers test the string.
std::string ConnectIfc::getPackageURL(ConnectIfcData& data)
{
    std::string result;
    long status = 0;
    if (m_pTransport == nullptr)
    {
        status = CONNECTIFC_ERROR_UNKNOWN;
    }
    else if (m_eState != IFC_STATE_AUTHENTICATED)
    {
        status = CONNECTIFC_ERROR_STATE_NOT_AUTHENTICATED;
    }
    else if (!data.hasHost())
    {
        status = CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    else if (hasCookie(COOKIE_SESSION) && m_pTransport->GetHost() != data.getHost())
    {
        status = CONNECTIFC_ERROR_HOST_CHANGED;
    }
    else if (!data.getAggAuthMarker().empty() && data.getBasePackageUri().empty())
    {
        // An aggregate configuration that names no package base is not an error here; the callers
        // turn the empty result into their own not-found codes.
        status = 0;
    }
    else if (status = preparePackageProbe(data); status == 0)
    {
        status = probePackageSlots(data, result);
    }
    data.setLastError(TranslateStatusCode(status), status, false);
    return result;
}

// Looks for a slot that serves this platform. A pass asks for the index page of a base and then
// for its platform directory: OK there ends the search, not found moves on to the next slot, and a
// redirected index page may name the slot to try. result is filled on that OK alone, so it has to
// be tested besides the status.
long ConnectIfc::probePackageSlots(ConnectIfcData& data, std::string& result)
{
    const bool aggAuth = !data.getAggAuthMarker().empty();
    const bool direct = isDirect(data);
    int slotOffset = 0;
    bool redirected = false;
    long status = 0;
    for (int pass = 0; pass < kMaxPackageProbes && !redirected; ++pass)
    {
        const std::string base =
            aggAuth ? getBaseURLFromAggConfig(data) : getBaseURLFromCfgCookie(data, slotOffset, true);
        // No base is left to try, and the status of the previous pass stands: 0 on the first pass,
        // the HTTP error after a slot that was not found.
        if (base.empty())
        {
            break;
        }
        if (status = m_pTransport->SetPeerURL(base + "/index.html", true); status != 0)
        {
            return status;
        }
        if (direct)
        {
            // A direct probe is tied to the address selected for this attempt. Zero means that
            // none was selected, and ends the search.
            const CIPAddr& address = selectedAddress(data);
            if (address.isZero())
            {
                return CONNECTIFC_ERROR_NO_PEER_IP_ADDRESS_IN_CONNECTION_DATA;
            }
            m_pTransport->SetPeerAddress(address);
        }
        // A cookie that cannot be set is worth a warning, and the probe goes out all the same.
        if (const long cookie = m_pTransport->SetGateletCookie(data.getAuthCookie()); cookie != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CTransport::setGateletCookie", cookie, nullptr, nullptr);
        }
        populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
        if (status = m_pTransport->SendRequest(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
            return status;
        }
        if (m_pTransport->GetResponseHeader().isRedirectFound())
        {
            VQC_LOG_DEBUG('W', "Redirect encountered after authentication. This indicates the secure gateway did not "
                               "receive a valid credential.\nCheck the security settings in Internet Explorer; they "
                               "may be set too high.");
            const std::string location = m_pTransport->GetResponseHeader().getLocation();
            const unsigned slot = GetPackageSlot(location);
            // Slots count from 1 and offsets from 0: ".../3/index.html" gives slot 3 and offset 2.
            // If the base for offset 2 leads to that same address, the next pass probes it. Any
            // other address, or slot 0 for no number, ends the search.
            slotOffset = static_cast<int>(slot) - 1;
            redirected = slot == 0 || getBaseURL(data, slotOffset, true) + "/index.html" != location;
            continue;
        }
        if (status = m_pTransport->SetPeerURL(base + "/" + kPlatformDirectory, true); status != 0)
        {
            return status;
        }
        populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
        status = m_pTransport->SendRequest();
        // This slot holds nothing for the platform, so offset 0 becomes 1 for the next pass. The
        // transport reports the missing page as an error, which is why it is singled out before
        // the general test below.
        if (status == CTRANSPORT_ERROR_HTTP_RETURNED_ERROR && m_pTransport->GetResponseHeader().isNotFound())
        {
            ++slotOffset;
            continue;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
            return status;
        }
        // A redirected platform directory ends the search with no package and no error.
        if (m_pTransport->GetResponseHeader().isRedirectFound())
        {
            return 0;
        }
        if (m_pTransport->GetResponseHeader().isOk())
        {
            // Set on the transport and read back, so that the result has the form the transport
            // keeps and not the one passed in.
            if (status = m_pTransport->SetPeerURL(base, true); status == 0)
            {
                result = m_pTransport->GetPeerURL();
            }
            return status;
        }
    }
    // Reached when the passes ran out, no base was left or a redirect led elsewhere; result is
    // then still empty.
    return status;
}

// Reads the number of the last directory in an address: "/a/2/index.html" is cut to "/a/2", and
// what follows its last slash gives 2. Zero means no slot: fewer than two slashes, a name that
// does not begin with a number, or a number below 1.
unsigned ConnectIfc::GetPackageSlot(const std::string& location)
{
    std::string text = location;
    const std::string::size_type last = text.rfind('/');
    if (last == std::string::npos)
    {
        return 0;
    }
    text.erase(last);
    const std::string::size_type previous = text.rfind('/');
    if (text.empty() || previous == std::string::npos)
    {
        return 0;
    }
    // strtol stops at the first character that is no digit, so "2a" counts as 2 while "a2" gives
    // 0.
    const long slot = std::strtol(text.c_str() + previous + 1, nullptr, 10);
    return slot > 0 ? static_cast<unsigned>(slot) : 0;
}
