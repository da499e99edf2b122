/*
 * Polls the gateway until a posture token is accepted, and separately posts credentials to the
 * bypass page. A check saves the attempt's operation, lets prepareTokenPoll load the shared
 * transport, runs pollNimbrelToken under the waiting flag and then removes the headers it added.
 * That cleanup also follows a failed preparation, which is why the number of added headers is kept
 * in a member. Poll and bypass use the same transport and the same cookie header, and both report
 * through the attempt's response type and last error.
 */
#include "Api/Gateway/Conversation/PostureTokenCheck.h"

#include <chrono>

#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransport.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kCookie = "Cookie";
constexpr const char* kPostureCookie = "nimbrelkit=";
constexpr const char* kBypassPath = "/+VRKQE+/nimbrelkit/scan.xml";
constexpr int kTokenPollTimeoutSeconds = 30;
// The posture library's state once its scan has finished.
constexpr ConnectIfcData::NimbrelApiStateType kLibraryFinished = 2;
// The wait-limit index used when the posture library is not in use.
constexpr std::size_t kNoLibraryWaitIndex = 3;
constexpr std::chrono::milliseconds kPollInterval{1000};
// One failed send costs this pause, which the poll's counter books as five passes of
// kPollInterval.
constexpr std::chrono::milliseconds kFailedSendPause{5000};

// Keeps the posture-token flag up while the poll runs.
class WaitingFlag
{
public:
    // The destructor lowers the flag on every way out of the scope, so an early return from the
    // poll cannot leave it up.
    explicit WaitingFlag(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~WaitingFlag() { m_flag = false; }
    WaitingFlag(const WaitingFlag&) = delete;
    WaitingFlag& operator=(const WaitingFlag&) = delete;

private:
    std::atomic<bool>& m_flag;
};
} // namespace

// Indexed by waitIndexOf. The values amount to 5 minutes, 4 hours, 20 minutes and 9 minutes.
const std::array<std::uint64_t, 4> PostureTokenCheck::sm_NimbrelApiStateTimeoutValues = {300000, 14400000, 1200000,
                                                                                         540000};

PostureTokenCheck::PostureTokenCheck(ConversationTransport& transport) : m_transport(transport) {}

long PostureTokenCheck::checkNimbrelTokenValidity(ConnectIfcData& data, IConnectIfc::ConnectIfcState state,
                                                  bool httpNotAllowed)
{
    // The preparation switches the attempt to OP_GET, so the caller's operation is kept here and
    // put back at the end.
    const ConnectIfcData::Operation operation = data.getOpcode();
    const bool useLibrary = data.getUseNimbrelApi();
    std::size_t waitIndex = useLibrary ? waitIndexOf(data.getNimbrelApiState()) : kNoLibraryWaitIndex;
    // This return comes before any change, so the response type and the last error keep their
    // earlier values.
    if (useLibrary && !data.getUserPromptDisplayed() && !data.getVerifyNimbrelTokenOnly())
    {
        VQC_LOG_DEBUG('I', "Displaying user credential prompts while the Nimbrel scan is running.");
        return 0;
    }
    // Failure is the default; the poll overwrites it when it has something better to report.
    data.setResponseType(ConnectIfcData::RT_FAILED);
    if (httpNotAllowed)
    {
        return CONNECTIFC_ERROR_HTTPS_NOT_ALLOWED;
    }
    long result = prepareTokenPoll(data, state);
    if (result == 0)
    {
        VQC_LOG_DEBUG('I', "Waiting for Nimbrel token validity result.");
        // The flag covers the poll alone and is down again before the headers are removed.
        const WaitingFlag waiting(m_waitingForNimbrelToken);
        result = pollNimbrelToken(data, waitIndex);
        VQC_LOG_DEBUG('I', "Nimbrel token validity check completed.");
    }
    // The transport may be absent, since the preparation reports that case as an error and control
    // still arrives here. Removal results are ignored so that they cannot hide the result of the
    // check.
    if (m_transport)
    {
        static_cast<void>(m_transport->RemoveRequestHeader(kCookie));
        // The poll's own copies of the version and marker headers go too: later
        // requests carry each of them once.
        if (m_tokenPollHeaders > 0)
        {
            static_cast<void>(m_transport->RemoveLastFromRequestHeader("X-Quilvane-Version"));
        }
        if (m_tokenPollHeaders > 1)
        {
            static_cast<void>(m_transport->RemoveLastFromRequestHeader("X-Aggregate-Auth"));
        }
    }
    static_cast<void>(data.setOpcode(operation));
    data.setLastError(IConnectIfc::TranslateStatusCode(result), result, false);
    return result;
}

// States 0 to 2 map to themselves. A negative state, or one of 3 and above, maps to index 3, so
// the result can always index the table of limits.
std::size_t PostureTokenCheck::waitIndexOf(ConnectIfcData::NimbrelApiStateType state)
{
    return state >= 0 && static_cast<std::size_t>(state) < kNoLibraryWaitIndex ? static_cast<std::size_t>(state)
                                                                               : kNoLibraryWaitIndex;
}

long PostureTokenCheck::prepareTokenPoll(ConnectIfcData& data, IConnectIfc::ConnectIfcState state)
{
    // Cleared first, so that an early return below does not make the caller remove headers this
    // call never added.
    m_tokenPollHeaders = 0;
    if (!m_transport)
    {
        return CONNECTIFC_ERROR_NOT_INITIALIZED;
    }
    if (state == IConnectIfc::IFC_STATE_AUTHENTICATED)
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
    // Compared before the token goes into a header, so the poll is not prepared for a different
    // host than the attempt's.
    if (m_transport->GetHost() != data.getHost())
    {
        return CONNECTIFC_ERROR_HOST_CHANGED;
    }
    long status = m_transport->SetPeerURL(data.getNimbrelWaitUrl(), true);
    if (status == 0)
    {
        status = m_transport->AddRequestHeader("X-Quilvane-Version", "1", false);
        // The count follows each successful addition, so a failure halfway tells the caller
        // exactly which headers to remove.
        m_tokenPollHeaders = status == 0 ? 1 : 0;
    }
    if (status == 0 && !data.getAggAuthMarker().empty())
    {
        status = m_transport->AddRequestHeader("X-Aggregate-Auth", data.getAggAuthMarker(), false);
        m_tokenPollHeaders = status == 0 ? 2 : 1;
    }
    if (status == 0)
    {
        status = m_transport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::AddRequestHeader", status, nullptr, nullptr);
        return status;
    }
    if (status = m_transport->SetConnectTimeout(kTokenPollTimeoutSeconds); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SetConnectTimeout", status, nullptr, nullptr);
        return status;
    }
    if (status = m_transport->SetSendTimeout(kTokenPollTimeoutSeconds); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SetSendTimeout", status, nullptr, nullptr);
        return status;
    }
    if (status = m_transport->SetReceiveTimeout(kTokenPollTimeoutSeconds); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::SetReceiveTimeout", status, nullptr, nullptr);
        return status;
    }
    // The poll is a GET without a body: whatever the transport holds from the
    // attempt's last request (the init document, the answers) stays with it.
    if (status = m_transport->SetUseHttpGet(true); status == 0)
    {
        status = m_transport->SetRequestString("");
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setUseHttpGet", status, nullptr, nullptr);
        return status;
    }
    m_transport->SetClientCert(nullptr);
    // Set last, when nothing can fail any more; the caller restores the earlier operation.
    static_cast<void>(data.setOpcode(ConnectIfcData::OP_GET));
    return 0;
}

// The return value is the send or pause status, or the invalid-token error. A result of 0 means
// that the poll ended on a redirect or an event, and the response type tells which.
long PostureTokenCheck::pollNimbrelToken(ConnectIfcData& data, std::size_t waitIndex)
{
    const bool useLibrary = data.getUseNimbrelApi();
    long result = 0;
    bool done = false;
    std::uint64_t counter = 0;
    // The limit is counted in passes of about one second, so 540000 ms becomes 540. Time spent
    // inside the requests themselves is not counted.
    std::uint64_t limit = sm_NimbrelApiStateTimeoutValues[waitIndex] / 1000;
    while (!done)
    {
        // An error from the previous pass must not survive into a pass that sends nothing.
        result = 0;
        if (useLibrary)
        {
            // Asked again on every pass, because the library can go away while the poll waits.
            if (!data.isNimbrelApiInitialized())
            {
                VQC_LOG_DEBUG('E', "Nimbrel isn't loaded. Setting token to invalid.");
                return CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID;
            }
            // A change of state brings a new limit and a fresh count. Going from state 1 to state
            // 2, for instance, starts again at 0 with a limit of 1200 passes.
            if (const std::size_t index = waitIndexOf(data.getNimbrelApiState()); index != waitIndex)
            {
                waitIndex = index;
                limit = sm_NimbrelApiStateTimeoutValues[waitIndex] / 1000;
                counter = 0;
            }
        }
        // While the library is still scanning, no request is sent and the pass only waits. Without
        // the library every pass asks the gateway.
        if (!useLibrary || data.getNimbrelApiState() == kLibraryFinished)
        {
            m_transport.populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
            result = m_transport->SendRequest();
            if (result == CTRANSPORT_ERROR_USER_CANCELED)
            {
                // The attempt is cancelled: no further poll.
                break;
            }
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", result, nullptr, nullptr);
                if (const long paused = m_transport.pause(kFailedSendPause); paused != 0)
                {
                    // Cancelled, or past the requests' deadline: no further poll.
                    result = paused;
                    break;
                }
                // Together with the increment at the end of the pass this adds 5, matching the
                // five-second pause just taken.
                counter += 4;
            }
            else
            {
                // This records the need for a certificate but does not end the poll; a redirect in
                // the same answer replaces the response type.
                if (m_transport.clientCertAuthFailed())
                {
                    data.setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
                }
                // The redirect is recorded and not followed here: the URL that was polled and the
                // Location are stored in the attempt for the caller.
                if (m_transport->GetResponseHeader().isRedirectFound())
                {
                    data.setNimbrelTokenVerified();
                    data.setResponseType(ConnectIfcData::RT_NIMBREL_TOKEN_VALID);
                    data.setURL(m_transport->GetPeerURL());
                    data.setLocation(m_transport->GetResponseHeader().getLocation());
                    done = true;
                }
            }
        }
        // The event matters only without the library, and only once per attempt because of the
        // fired flag. The wait of 0 merely tests it, and a pass whose send failed skips the test.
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
        // A failed send has already had its longer pause, so only a pass without an error waits
        // here.
        if (result == 0)
        {
            // Cancelled, or past the requests' deadline: the poll ends at once,
            // whatever the library's state.
            if (result = m_transport.pause(kPollInterval); result != 0)
            {
                break;
            }
        }
        ++counter;
        // Steps of 5 can carry the counter past the limit without meeting it, so the test is not
        // for equality.
        if (counter >= limit)
        {
            break;
        }
    }
    if (!done && counter == limit)
    {
        return CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID;
    }
    // Points the transport back at the attempt's URL. After a redirect that is the URL stored in
    // the loop, after an event the one the attempt had before. A failure is logged and does not
    // change the result.
    if (const long status = m_transport->SetPeerURL(data.getURL(), true); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CTransport::setPeerURL", status, nullptr, nullptr);
    }
    if (done)
    {
        VQC_LOG_DEBUG('I', data.isNimbrelTokenVerified() ? "Nimbrel Token is now valid" : "Nimbrel Event Fired");
    }
    return result;
}

bool PostureTokenCheck::isWaitingForNimbrelToken() const
{
    return m_waitingForNimbrelToken;
}

long PostureTokenCheck::doNimbrelBypass(ConnectIfcData& data, IConnectIfc::ConnectIfcState state)
{
    data.setResponseType(ConnectIfcData::RT_FAILED);
    // An SSL attempt must already be connected, while any other must still be idle; its transport
    // is then set up just below.
    const bool ssl = data.getProtocolType() == PROTOCOL_TYPE_SSL;
    const bool ready = m_transport && data.hasHost() &&
                       (ssl ? state == IConnectIfc::IFC_STATE_CONNECTED : state == IConnectIfc::IFC_STATE_IDLE);
    if (ready && !ssl)
    {
        unsigned receiveTimeout = 0;
        if (const long status =
                m_transport.initTransportData(data, receiveTimeout, state == IConnectIfc::IFC_STATE_AUTHENTICATED);
            status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "ConnectIfc::initTransportData", status, nullptr, nullptr);
        }
    }
    // If the setup above failed, this is only logged, and the host comparison decides whether to
    // go on.
    if (ready && m_transport->GetHost() == data.getHost())
    {
        long status = m_transport->SetUseHttpGet(false);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::setUseHttpGet", status, nullptr, nullptr);
        }
        else
        {
            std::string body = ConversationTransport::getRequestStringFromCredentials(data, "\n", 0);
            status = m_transport->SetRequestString(body);
            // The local copy of the credentials is reset as soon as the transport has been given
            // them, even if it refused them.
            SecureString<std::string>::Reset(body);
        }
        // Without a token nothing is sent, and the response type stays RT_FAILED.
        if (status == 0 && data.hasNimbrelToken())
        {
            status = m_transport->SetPeerURL(kBypassPath, true);
            if (status == 0)
            {
                status = m_transport->AddRequestHeader(kCookie, kPostureCookie + data.getNimbrelToken(), false);
            }
            if (status == 0)
            {
                m_transport->SetClientCert(nullptr);
                m_transport.populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
                if (status = m_transport->SendRequest(); status != 0)
                {
                    VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
                }
            }
            // Anything but an OK answer counts as unreachable, including a failure to set the URL
            // or add the cookie.
            if (status == 0 && m_transport->GetResponseHeader().isOk())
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
    // The returned status and the last error describe the header removal; how the request went is
    // told by the response type alone.
    const long result = m_transport ? m_transport->RemoveRequestHeader(kCookie) : 0;
    data.setLastError(IConnectIfc::TranslateStatusCode(result), result, false);
    return result;
}
