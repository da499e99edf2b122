/*
 * Maps status codes of the connection layer and the HTTP transport to the sentences shown to the
 * user. TranslateStatusCode first sorts out codes that have no message of their own, then looks up
 * the text in one switch and logs it. ReplyClassifier puts the result into the attempt's last
 * error, so a wording changed here changes what a failed attempt reports.
 */
#include "Api/Gateway/IConnectIfc.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// The user texts of the conversation's status codes.

namespace
{
// The named texts serve several codes or the default; a sentence that belongs to one code stands
// directly in the switch.
const char kNetworkOrPc[] = "Connection attempt has failed due to network or PC issue.";
const char kInvalidHost[] = "Connection attempt has failed due to invalid host entry.";
const char kServerCommunication[] =
    "Connection attempt has failed due to server communication errors. Please retry the connection.";
const char kUntrustedNetwork[] = "Varek Qorvel Client cannot confirm it is connected to your secure gateway.  The "
                                 "local network may not be trustworthy.  Please try another network.";
// Also what codes without a case get, for example CTRANSPORT_ERROR_PEER_CERT_REJECTED or
// CONNECTIFC_ERROR_NO_PEER_IP_ADDRESS_IN_CONNECTION_DATA.
const char kDefault[] = "Connection attempt failed.  Please try again.";

// The result is never null and points to a string constant, so it stays valid for the life of the
// program and must not be freed.
const char* textOf(long code)
{
    switch (code)
    {
    case CONNECTIFC_ERROR_TRANSPORT_INIT:
    case CONNECTIFC_ERROR_FILE_OPEN_FAILED:
    case CONNECTIFC_ERROR_FILE_NOT_SPECIFIED:
    case CTRANSPORT_ERROR_INIT:
    case CTRANSPORT_ERROR_SET_TIMEOUT:
    case CTRANSPORT_ERROR_SET_OPTION:
    case CTRANSPORT_ERROR_CONNECT:
    case CTRANSPORT_ERROR_SEND_FAILED:
    case CTRANSPORT_ERROR_OPEN_REQUEST:
    case CTRANSPORT_ERROR_SEND_REQUEST:
    case CTRANSPORT_ERROR_SSL_EMPTY_CACHE:
        return kNetworkOrPc;
    case CONNECTIFC_ERROR_HOST_NOT_SPECIFIED:
    case CTRANSPORT_ERROR_INVALID_URL:
        return kInvalidHost;
    // The first two come from RedirectFollower: a redirect to another host while a session cookie
    // is held, and a chain that used up its ten redirects.
    case CONNECTIFC_ERROR_HOST_CHANGED:
    case CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED:
    // The advice to retry fits an empty reply to a POST, because ReplyClassifier has by then asked
    // for a GET as the next request.
    case CTRANSPORT_ERROR_EMPTY_REPLY:
    case CTRANSPORT_ERROR_SSL_HANDSHAKE:
    case CTRANSPORT_ERROR_CIPHER_LIST:
        return kServerCommunication;
    case CONNECTIFC_ERROR_ALREADY_CONNECTED:
        return "Internal Error (state: not idle).";
    case CONNECTIFC_ERROR_NOT_CONNECTED:
        return "Internal Error (state: not connected).";
    case CONNECTIFC_ERROR_NEED_CONFIG_COOKIE:
        return "Internal Error (missing config cookie).";
    case CONNECTIFC_ERROR_DOWNLOADER_NOT_FOUND:
        return "The Varek Qorvel Client package on the secure gateway could not be located. You may be experiencing "
               "network connectivity issues. Please try connecting again.";
    case CONNECTIFC_ERROR_NIMBREL_TOKEN_INVALID:
        return "Posture Assessment: Failed";
    case CONNECTIFC_ERROR_STATE_NOT_AUTHENTICATED:
        return "Internal Error (state: not authenticated).";
    case CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED:
        return "Connection attempt has failed (download failed).";
    case CONNECTIFC_ERROR_HTTPS_NOT_ALLOWED:
        return "HTTPS access to the gateway is not permitted due to gateway policy.";
    // Stands for a Location that could not be applied and for a move to another host without a
    // callback.
    case CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED:
        return "The client could not handle properly an HTTP redirect.";
    case CTRANSPORT_ERROR_HOST_RESOLUTION:
        return "The client could not connect because of a secure gateway address resolution failure.  Please verify "
               "Internet connectivity and server address.";
    case CTRANSPORT_ERROR_CONNECT_FAILED:
        return "Could not connect to server.  Please verify Internet connectivity and server address.";
    // These four share one text, whereas the pin, security-threat and certificate-store codes
    // below have their own, although connect gives them all the same response type.
    case CTRANSPORT_ERROR_PEER_CERT:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_ALWAYS_ON:
    case CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_SBL:
        return kUntrustedNetwork;
    case CTRANSPORT_ERROR_USER_CERT:
        return "Internal Error (client certificate error).";
    case CTRANSPORT_ERROR_SET_RESPONSE_HEADER:
        return "Connection attempt has failed (error in response header).";
    case CTRANSPORT_ERROR_SET_RESPONSE_DATA:
        return "Connection attempt has failed (error in response data).";
    case CTRANSPORT_ERROR_TIMEOUT:
        return "Connection attempt has timed out.  Please verify Internet connectivity.";
    // Connect replaces this text with the transport's own reasons; it appears when the code comes
    // from a later request, through classifySendFailure.
    case CTRANSPORT_ERROR_NON_FIPS_SERVER_CERT:
        return "The server certificate received or its chain does not meet the requirements based on the "
               "configuration. A VPN connection will not be established.";
    case CTRANSPORT_ERROR_USER_CERT_SIGNHASH:
        return "An error occurred performing an operation using the client certificate.";
    case CTRANSPORT_ERROR_BAD_GATEWAY:
        return "Connection attempt has failed: Gateway/proxy received an invalid response from the host or was "
               "unable to contact the host. Verify the host is valid.";
    case CTRANSPORT_ERROR_CERTIFICATE_SECURITY_THREAT_DETECTED:
        return "Potential security threat detected with Secure Gateway's server certificate. Connection attempt has "
               "been terminated.";
    case CTRANSPORT_ERROR_NSS_INIT_FAILED:
        return "Firefox certificate libraries could not be loaded. VPN connection cannot be established.";
    case CTRANSPORT_ERROR_NO_CERT_STORE:
        return "No certificate store has been found. VPN connection cannot be established.";
    case CTRANSPORT_ERROR_CONNECTION_AVAILABLE_BUT_NOT_ACTIVE:
        return "Please establish an Internet connection. If a browser or other application opened a connections "
               "dialog window, please respond so that Varek Qorvel Client can proceed.";
    // Set by takeReply when the first reply on an SSL attempt lacks the gateway's headers.
    case CTRANSPORT_ERROR_NON_VAREK_GATEWAY:
        return "Cannot connect to this gateway. Please choose another gateway and try again";
    case CTRANSPORT_ERROR_VERIFY_CERT_PIN_CHECK_FAILED:
        return "The VPN connection attempt was aborted due to server certificate pin verification failure. Please "
               "contact your network administrator.";
    // A code added elsewhere without a case here still gives the user a message, only a general
    // one.
    default:
        return kDefault;
    }
}
} // namespace

// Returns null for codes that carry no user text, so a caller must accept null. The call also
// writes an error line to the log, so it is meant for reporting a failure once, not for repeated
// queries.
const char* IConnectIfc::TranslateStatusCode(long code)
{
    // Success has nothing to report. A proxy's demand for credentials is handled by asking the
    // user, which ReplyClassifier sets up through the response type. These codes return before the
    // log call, so they leave no error line either.
    if (code == 0 || code == CONNECTIFC_ERROR_PROXY_AUTH_REQUIRED || code == CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT ||
        code == CTRANSPORT_ERROR_HTTP_RETURNED_ERROR || code == CTRANSPORT_ERROR_USER_CANCELED)
    {
        return nullptr;
    }
    const char* text = textOf(code);
    // The text goes in as an argument to "%s", not as the format, so a percent sign in a message
    // would be harmless.
    VQC_LOG_RETURN_CODE('E', "TranslateStatusCode", code, nullptr, "%s", text);
    return text;
}
