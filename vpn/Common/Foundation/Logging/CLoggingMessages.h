#pragma once

#include <cstddef>

#include "Common/Foundation/Logging/LoggingTypes.h"

// The catalogue of numbered log messages: 14 sets of consecutive numbers, each
// entry a name, a severity and a printf format.
class CLoggingMessages
{
public:
    struct Message
    {
        const char* name;
        Logging::Severity severity;
        const char* format;
    };

    struct MessageSet
    {
        Logging::MessageID first;
        size_t count;
        const Message* messages;
    };

    // The entry of a number: the first set (in lookup order) whose range holds it;
    // the fallback entry (UNKNOWN, severity 7, empty format) for a number in no set.
    static const Message& GetLogMessage(Logging::MessageID id);
    // The set descriptors in lookup order; count is set to 14.
    static const MessageSet* getTables(size_t& count);

    // Each set's entries in number order; count is set to the set's size.
    static const Message* get_message_set_0(size_t& count);
    static const Message* get_message_set_101(size_t& count);
    static const Message* get_message_set_201(size_t& count);
    static const Message* get_message_set_301(size_t& count);
    static const Message* get_message_set_400(size_t& count);
    static const Message* get_message_set_2000(size_t& count);
    static const Message* get_message_set_3000(size_t& count);
    static const Message* get_message_set_4000(size_t& count);
    static const Message* get_message_set_5000(size_t& count);
    static const Message* get_message_set_5900(size_t& count);
    static const Message* get_message_set_6100(size_t& count);
    static const Message* get_message_set_6200(size_t& count);
    static const Message* get_message_set_6300(size_t& count);
    static const Message* get_message_set_7000(size_t& count);
};

// Numbers of the messages this system logs: the line templates, the proxy
// settings of the agent's set and the sets of the client API and of the common
// crypto code.
enum : Logging::MessageID
{
    MID_UNKNOWN = 0,
    MID_DEBUG_MESSAGE = 1,
    MID_DEBUG_RETURN_CODE = 2,
    MID_VERBOSE_MESSAGE = 3,
    MID_DEBUG_MESSAGE_WITH_PID = 101,
    MID_DEBUG_RETURN_CODE_WITH_PID = 102,
    MID_VERBOSE_MESSAGE_WITH_PID = 103,
    MID_DEBUG_MESSAGE_WITH_TID = 201,
    MID_DEBUG_RETURN_CODE_WITH_TID = 202,
    MID_VERBOSE_MESSAGE_WITH_TID = 203,
    MID_DEBUG_MESSAGE_WITH_TID_PID = 301,
    MID_DEBUG_RETURN_CODE_WITH_TID_PID = 302,
    MID_VERBOSE_MESSAGE_WITH_TID_PID = 303,
    MID_QVXAGENT_I_CONNECT_PROXY_CONFIG = 2030,
    MID_QVXAGENT_I_CONNECT_PROXY_EXCEPTION = 2031,
    MID_QVXAPI_I_LOADING_DEFAULT_PREFERENCES = 3000,
    MID_QVXAPI_I_LOADING_PREFERENCES_FOR_USER_FROM_PROFILE = 3001,
    MID_QVXAPI_I_INITIATING_CONNECTION_TO_SG = 3002,
    MID_QVXAPI_W_ZENPROBE_WARN = 3003,
    MID_QVXAPI_W_ZENPROBE_ERROR = 3004,
    MID_QVXAPI_E_POSTURE_ASSESSMENT_FAILED = 3005,
    MID_QVXAPI_SCRIPT_LAUNCH = 3006,
    MID_QVXAPI_SCRIPT_EXIT = 3007,
    MID_QVXAPI_SCRIPT_TERMINATE = 3008,
    MID_QVXAPI_SCRIPT_ABANDON = 3009,
    MID_QVXAPI_I_CURRENT_PREFERENCES = 3010,
    MID_QVXAPI_NO_CERT_SELECTED = 3011,
    MID_QVXAPI_NO_SELECT_CERTS_AVAIL = 3012,
    MID_QVXAPI_I_APPLE_SSLVPN_PLUGIN_INIT = 3013,
    MID_QVXAPI_I_NO_PROFILE_ON_SG = 3014,
    MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_DETECTED = 3015,
    MID_QVXAPI_W_ALWAYS_ON_WITH_PROXY_CONFIGURED = 3016,
    MID_QVXAPI_W_ALWAYS_ON_WITH_POSSIBLE_PROXY = 3017,
    MID_QVXAPI_MULTIPLE_HTTP_FIELDS_NOT_EXPECTED = 3018,
    MID_QVXAPI_W_LOCAL_PROXY_CONNECT_DISALLOWED = 3019,
    MID_QVXAPI_I_STATE = 3020,
    MID_QVXAPI_I_NOTICE = 3021,
    MID_QVXAPI_I_PROFILE_ON_SG = 3022,
    MID_QVXAPI_INVALID_SCEP_DATA = 3023,
    MID_QVXAPI_I_ERROR_MESSAGE_RECEIVED_FROM_SG = 3024,
    MID_QVXAPI_I_INITIALIZING_API_INTERNALS = 3025,
    MID_QVXAPI_I_CONNECTION_REQUESTED = 3026,
    MID_QVXAPI_I_GUI_STATS_CACHED = 3027,
    MID_QVXAPI_E_EXECUTION_CONTEXT_LEAK = 3028,
    MID_QVXAPI_E_STORAGE_PATH_LEAK = 3029,
    MID_QVXAPI_I_ZENPROBE_INFO = 3030,
    MID_QVXAPI_I_UNTRUSTED_SERVER = 3031,
    MID_QVXAPI_W_CLEARED_PRIVILEGED_CLIENT_CERTS_DUE_TO_POLICY = 3032,
    MID_QVXAPI_E_NO_CONNECT_NOTIFY_RESPONSE = 3033,
    MID_QVXAPI_E_PLUGIN_LOADER_LEAK = 3034,
    MID_QVXAPI_I_DISMANTLED_API_INTERNALS = 3035,
    MID_QVXAPI_I_STARTING_API = 3036,
    MID_QVXAPI_I_STOPPED_API = 3037,
    MID_QVXCOMMONCRYPT_E_ALGORITHM_NOT_SUPPORTED = 6200,
    MID_QVXCOMMONCRYPT_E_ALGORITHM_NOT_SUPPORTED_BY_CERT_CSP = 6201,
    MID_QVXCOMMONCRYPT_I_SERVER_CERT_ERRORS = 6202,
    MID_QVXCOMMONCRYPT_I_SERVER_CERT_SUCCESS = 6203,
    MID_QVXCOMMONCRYPT_I_CERT_PIN_CHECK = 6204,
    MID_QVXCOMMONCRYPT_E_CERT_PIN_CHECK_FAILURE = 6205,
    MID_QVXCOMMONCRYPT_I_CERT_PIN_CHECK_SUCCESS = 6206,
};
