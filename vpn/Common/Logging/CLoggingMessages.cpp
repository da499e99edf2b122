/*
 * Holds the catalogue of log messages as constant tables and finds an entry by its numeric id.
 * Each table covers one run of consecutive ids, and an entry's id is not stored: it is the first
 * id of its table plus its position. kSets ties the first ids to the tables, and GetLogMessage
 * searches it, falling back to kUnknown. The tables never change at run time, so returned pointers
 * and references stay valid for the whole program.
 */
#include "Common/Logging/CLoggingMessages.h"

namespace
{

// Ids 0 to 3. Rows are found by position, so a new row belongs at the end; one put in the middle
// would shift the id of each row after it. The return code fills two conversions, decimal and
// hexadecimal, so the argument list has to carry it twice: -1 reads "-1 (0xFFFFFFFF)".
const CLoggingMessages::Message kSet0[] = {
    {"MID_UNKNOWN", Logging::NOTICE, "%s"},
    {"MID_DEBUG_MESSAGE", Logging::DEBUG, "Function: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE", Logging::DEBUG,
     "Function: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
    {"MID_VERBOSE_MESSAGE", Logging::DEBUG, "[CLL=%d][%s] %s:%d(%s) %s"},
};

// Ids 101 to 103, the debug formats of set 0 with the process id in front. Set 0 starts with
// MID_UNKNOWN, so its debug rows have ids 1 to 3 and their counterparts here are exactly 100
// higher: 2 becomes 102. The order of the rows has to stay the same in both sets for this to hold.
const CLoggingMessages::Message kSet101[] = {
    {"MID_DEBUG_MESSAGE_WITH_PID", Logging::DEBUG, "[PID=%d]\nFunction: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE_WITH_PID", Logging::DEBUG,
     "[PID=%d]\nFunction: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
    {"MID_VERBOSE_MESSAGE_WITH_PID", Logging::DEBUG, "[PID=%d CLL=%d][%s] %s:%d(%s) %s"},
};

// Ids 201 to 203, the same three formats led by the thread id, 200 above their plain forms.
const CLoggingMessages::Message kSet201[] = {
    {"MID_DEBUG_MESSAGE_WITH_TID", Logging::DEBUG, "[TID=%d]\nFunction: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE_WITH_TID", Logging::DEBUG,
     "[TID=%d]\nFunction: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
    {"MID_VERBOSE_MESSAGE_WITH_TID", Logging::DEBUG, "[TID=%d CLL=%d][%s] %s:%d(%s) %s"},
};

// Ids 301 to 303, 300 above the plain forms. The thread id comes before the process id, and both
// are %d, so swapped arguments would go unnoticed.
const CLoggingMessages::Message kSet301[] = {
    {"MID_DEBUG_MESSAGE_WITH_TID_PID", Logging::DEBUG, "[TID=%d PID=%d]\nFunction: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE_WITH_TID_PID", Logging::DEBUG,
     "[TID=%d PID=%d]\nFunction: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: "
     "%s\n%s"},
    {"MID_VERBOSE_MESSAGE_WITH_TID_PID", Logging::DEBUG, "[TID=%d PID=%d CLL=%d][%s] %s:%d(%s) %s"},
};

// Ids 3000 to 3037. The second column sets the severity, and the letter in a name need not agree
// with it: MID_QVXAPI_W_LOCAL_PROXY_CONNECT_DISALLOWED is an ERROR. In the "Initiating %sVPN
// connection" text no space follows the first %s, so its argument has to be empty or end in a
// space.
const CLoggingMessages::Message kSet3000[] = {
    {"MID_QVXAPI_I_LOADING_DEFAULT_PREFERENCES", Logging::NOTICE,
     "Using default preferences. Some settings (e.g. certificate matching) may not function as expected if a local "
     "profile is expected to be used. Verify that the selected host is in the server list section of the profile and "
     "that the profile is configured on the secure gateway."},
    {"MID_QVXAPI_I_LOADING_PREFERENCES_FOR_USER_FROM_PROFILE", Logging::NOTICE,
     "Loading preferences for %s from profile %s"},
    {"MID_QVXAPI_I_INITIATING_CONNECTION_TO_SG", Logging::NOTICE,
     "VPN SESSION START: Initiating %sVPN connection to the secure gateway %s"},
    {"MID_QVXAPI_W_ZENPROBE_WARN", Logging::WARNING, "Zenprobe Warning: %s"},
    {"MID_QVXAPI_W_ZENPROBE_ERROR", Logging::WARNING, "Zenprobe Error: %s"},
    {"MID_QVXAPI_E_POSTURE_ASSESSMENT_FAILED", Logging::ERROR, "Posture assessment failed: %s."},
    {"MID_QVXAPI_SCRIPT_LAUNCH", Logging::NOTICE, "Launching script \"%s\"."},
    {"MID_QVXAPI_SCRIPT_EXIT", Logging::NOTICE, "Script \"%s\" exited with code %d."},
    {"MID_QVXAPI_SCRIPT_TERMINATE", Logging::NOTICE, "Terminating script \"%s\"."},
    {"MID_QVXAPI_SCRIPT_ABANDON", Logging::NOTICE, "Abandoning script \"%s\"."},
    {"MID_QVXAPI_I_CURRENT_PREFERENCES", Logging::NOTICE, "Current Preference Settings:\n%s"},
    {"MID_QVXAPI_NO_CERT_SELECTED", Logging::WARNING,
     "The \"Varek Qorvel Client - Certificate Selection\" dialog did not return an authentication certificate. It is "
     "likely that the user clicked the cancel button."},
    {"MID_QVXAPI_NO_SELECT_CERTS_AVAIL", Logging::WARNING,
     "There were no valid certificates to display in the \"Varek Qorvel Client - Certificate Selection\" dialog. It is "
     "possible that any installed certificates may be filtered out by selection criteria in the client profile or no "
     "certificates are installed."},
    {"MID_QVXAPI_I_APPLE_SSLVPN_PLUGIN_INIT", Logging::NOTICE,
     "Initializing KestrelinkAuthenticator plugin version %s %s, Build Stamp: %s."},
    {"MID_QVXAPI_I_NO_PROFILE_ON_SG", Logging::NOTICE,
     "The group policy on the secure gateway does not have a client profile configured.\nThough there may be one or "
     "more local copies of client profiles, the hardcoded default settings will be used."},
    {"MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_DETECTED", Logging::WARNING,
     "An authenticating proxy has been detected.  Always On does not support connecting via a proxy."},
    {"MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_CONFIGURED", Logging::WARNING,
     "Your system settings require connecting via a proxy.  Always On does not support connecting via a proxy."},
    {"MID_QVXAPI_W_ALWAYS_ON_WITH_POSSIBLE_PROXY", Logging::WARNING,
     "Your system settings may require connecting via a proxy.  Always On does not support connecting via a proxy."},
    {"MID_QVXAPI_MULTIPLE_HTTP_FIELDS_NOT_EXPECTED", Logging::ERROR,
     "The secure gateway erroneously included multiple '%s' HTTP fields in the response. Uncertain which one to use. "
     "Cannot continue."},
    {"MID_QVXAPI_W_LOCAL_PROXY_CONNECT_DISALLOWED", Logging::ERROR,
     "The VPN connection is not allowed via a local proxy. This can be changed using client profile settings."},
    {"MID_QVXAPI_I_STATE", Logging::NOTICE,
     "VPN state: %s\nNetwork state: %s\nNetwork control state: %s\nNetwork type: %s"},
    {"MID_QVXAPI_I_NOTICE", Logging::NOTICE, "Message type %s sent to the user:\n%s"},
    {"MID_QVXAPI_I_PROFILE_ON_SG", Logging::NOTICE, "The profile configured on the secure gateway is: %s"},
    {"MID_QVXAPI_INVALID_SCEP_DATA", Logging::ERROR, "The profile's CertificateSCEP element contains invalid data: %s"},
    {"MID_QVXAPI_I_ERROR_MESSAGE_RECEIVED_FROM_SG", Logging::NOTICE,
     "The following error message was received from the secure gateway:\n%s"},
    {"MID_QVXAPI_I_INITIALIZING_API_INTERNALS", Logging::NOTICE, "Initializing internals of %s version %s (%s)."},
    {"MID_QVXAPI_I_CONNECTION_REQUESTED", Logging::NOTICE, "An %s VPN connection to %s has been requested %s."},
    {"MID_QVXAPI_I_GUI_STATS_CACHED", Logging::NOTICE, "Varek Qorvel Client statistics at Disconnect:\n\n %s"},
    {"MID_QVXAPI_E_EXECUTION_CONTEXT_LEAK", Logging::ERROR,
     "Memory Leak! The %s execution context acquisition count is %d when it should be zero."},
    {"MID_QVXAPI_E_STORAGE_PATH_LEAK", Logging::ERROR,
     "Memory Leak! The API Storage PAth acquisition count is %d when it should be zero."},
    {"MID_QVXAPI_I_ZENPROBE_INFO", Logging::NOTICE, "Zenprobe Information: %s"},
    {"MID_QVXAPI_I_UNTRUSTED_SERVER", Logging::NOTICE,
     "Untrusted VPN server(%s) encountered. Varek Qorvel Client - Kestrelink VPN is currently configured to %s "
     "untrusted servers."},
    {"MID_QVXAPI_W_CLEARED_PRIVILEGED_CLIENT_CERTS_DUE_TO_POLICY", Logging::WARNING,
     "Untrusted server certificate received when using machine client certificate.  Removing privileged client "
     "certificates from use due to server certificate trust policies."},
    {"MID_QVXAPI_E_NO_CONNECT_NOTIFY_RESPONSE", Logging::ERROR,
     "Connection parameters (IP address, proxy settings) for connecting to %s could not be obtained from VPN Agent."},
    {"MID_QVXAPI_E_PLUGIN_LOADER_LEAK", Logging::ERROR,
     "Memory Leak! The API Plugin Loader acquisition count is %d when it should be zero."},
    {"MID_QVXAPI_I_DISMANTLED_API_INTERNALS", Logging::NOTICE, "Dismantled internals of %s version %s (%s)."},
    {"MID_QVXAPI_I_STARTING_API", Logging::NOTICE, "Starting %s version %s (%s)."},
    {"MID_QVXAPI_I_STOPPED_API", Logging::NOTICE, "Exiting %s version %s (%s)."},
};

// Ids 6200 to 6206. Some rows take one string and others none, so the arguments have to be matched
// to the row.
const CLoggingMessages::Message kSet6200[] = {
    {"MID_QVXCOMMONCRYPT_E_ALGORITHM_NOT_SUPPORTED", Logging::ERROR,
     "The current system does not support the %s algorithm"},
    {"MID_QVXCOMMONCRYPT_E_ALGORITHM_NOT_SUPPORTED_BY_CERT_CSP", Logging::ERROR,
     "The client certificate's cryptographic service provider(CSP) does not support the %s algorithm"},
    {"MID_QVXCOMMONCRYPT_I_SERVER_CERT_ERRORS", Logging::NOTICE,
     "Server certificate validation failed with the following errors: %s"},
    {"MID_QVXCOMMONCRYPT_I_SERVER_CERT_SUCCESS", Logging::NOTICE, "Server certificate validation was successful"},
    {"MID_QVXCOMMONCRYPT_I_CERT_PIN_CHECK", Logging::NOTICE, "Performing certificate pin verification."},
    {"MID_QVXCOMMONCRYPT_E_CERT_PIN_CHECK_FAILURE", Logging::ERROR,
     "Certificate pin verification failed. Profile certificate pins not matching any entry in the server certificate "
     "chain. Certificate chain public key hashes: %s"},
    {"MID_QVXCOMMONCRYPT_I_CERT_PIN_CHECK_SUCCESS", Logging::NOTICE,
     "Certificate pin verification successful. Matched certificate information: %s"},
};

// Taking the array by reference keeps its type, so sizeof covers all its rows; a by-value
// parameter would decay to a pointer and give a wrong count. For kSet101 the result is 3.
constexpr size_t countOf(const auto& array)
{
    return sizeof(array) / sizeof(array[0]);
}

// Ranges must not overlap, because the search takes the first set that fits. Set 0 has room for
// ids up to 100; a further row would hide id 101 of the next set. The counts follow the arrays,
// but a new set has to be entered here to be found.
const CLoggingMessages::MessageSet kSets[] = {
    {0, countOf(kSet0), kSet0},       {101, countOf(kSet101), kSet101},    {201, countOf(kSet201), kSet201},
    {301, countOf(kSet301), kSet301}, {3000, countOf(kSet3000), kSet3000}, {6200, countOf(kSet6200), kSet6200},
};

// Returned for an id that no set covers. Unlike MID_UNKNOWN, which is id 0 and prints one string,
// its format is empty.
const CLoggingMessages::Message kUnknown = {"UNKNOWN", Logging::DEBUG, ""};

} // namespace

// The set getters return the first row and store the number of rows in count; the caller adds the
// set's first id to an index to get the message id.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_0(size_t& count)
{
    count = countOf(kSet0);
    return kSet0;
}

const CLoggingMessages::Message* CLoggingMessages::get_message_set_101(size_t& count)
{
    count = countOf(kSet101);
    return kSet101;
}

const CLoggingMessages::Message* CLoggingMessages::get_message_set_201(size_t& count)
{
    count = countOf(kSet201);
    return kSet201;
}

const CLoggingMessages::Message* CLoggingMessages::get_message_set_301(size_t& count)
{
    count = countOf(kSet301);
    return kSet301;
}

// Index 20, for example, is MID_QVXAPI_I_STATE with id 3020.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_3000(size_t& count)
{
    count = countOf(kSet3000);
    return kSet3000;
}

const CLoggingMessages::Message* CLoggingMessages::get_message_set_6200(size_t& count)
{
    count = countOf(kSet6200);
    return kSet6200;
}

// Here count is the number of sets, not of messages.
const CLoggingMessages::MessageSet* CLoggingMessages::getTables(size_t& count)
{
    count = countOf(kSets);
    return kSets;
}

// Never fails: an id in a gap between sets, such as 50, yields kUnknown, so callers need no null
// check but cannot tell a bad id except by the entry itself.
const CLoggingMessages::Message& CLoggingMessages::GetLogMessage(Logging::MessageID id)
{
    for (const MessageSet& set : kSets)
    {
        // The first test has to come before the subtraction, which gives a usable index only for
        // ids not below set.first. Id 102 is refused by set 0, as 102 is not below 4, and accepted
        // by set 101, as 102 - 101 = 1 is below 3, which selects its second row.
        if (id >= set.first && id - set.first < set.count)
        {
            return set.messages[id - set.first];
        }
    }
    return kUnknown;
}
