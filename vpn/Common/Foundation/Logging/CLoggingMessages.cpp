/*
 * Holds the numbered log messages as constant arrays and finds the entry for a message id. An id
 * is not stored in its row: it is the first id of the set plus the row's position, so the order of
 * rows is part of the numbering. CAppLog::logV() asks GetLogMessage() for the entry, formats its
 * arguments with the entry's format and passes name and severity on to the sink. The remaining
 * methods hand out the same arrays, one set at a time or as the table of sets, and nothing here
 * changes at run time.
 */
#include "Common/Foundation/Logging/CLoggingMessages.h"

#include <iterator>

// The catalogue is constant data: lookups need no lock. Sets of the other programs
// of the product keep their names and numbers so that shared logs read the same;
// this program never logs them, so their formats are empty.
namespace
{

// Plain debug templates.
const CLoggingMessages::Message kSet0[] = {
    {"MID_UNKNOWN", Logging::NOTICE, "%s"},
    {"MID_DEBUG_MESSAGE", Logging::DEBUG, "Function: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE", Logging::DEBUG,
     "Function: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
    {"MID_VERBOSE_MESSAGE", Logging::DEBUG, "[CLL=%d][%s] %s:%d(%s) %s"},
};

// Templates with a process id.
const CLoggingMessages::Message kSet101[] = {
    {"MID_DEBUG_MESSAGE_WITH_PID", Logging::DEBUG, "[PID=%d]\nFunction: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE_WITH_PID", Logging::DEBUG,
     "[PID=%d]\nFunction: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
    {"MID_VERBOSE_MESSAGE_WITH_PID", Logging::DEBUG, "[PID=%d CLL=%d][%s] %s:%d(%s) %s"},
};

// Templates with a thread id, used by the log front end.
const CLoggingMessages::Message kSet201[] = {
    {"MID_DEBUG_MESSAGE_WITH_TID", Logging::DEBUG, "[TID=%d]\nFunction: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE_WITH_TID", Logging::DEBUG,
     "[TID=%d]\nFunction: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
    {"MID_VERBOSE_MESSAGE_WITH_TID", Logging::DEBUG, "[TID=%d CLL=%d][%s] %s:%d(%s) %s"},
};

// Templates with thread and process id.
const CLoggingMessages::Message kSet301[] = {
    {"MID_DEBUG_MESSAGE_WITH_TID_PID", Logging::DEBUG, "[TID=%d PID=%d]\nFunction: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE_WITH_TID_PID", Logging::DEBUG,
     "[TID=%d PID=%d]\nFunction: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: "
     "%s\n%s"},
    {"MID_VERBOSE_MESSAGE_WITH_TID_PID", Logging::DEBUG, "[TID=%d PID=%d CLL=%d][%s] %s:%d(%s) %s"},
};

// IKEv2 and ESP key dumps of the agent.
const CLoggingMessages::Message kSet400[] = {
    {"MID_IPSEC_OSAL_CALLBACK", Logging::DEBUG, ""},      {"MID_IPSEC_IKEV2_MY_DH_KEYS", Logging::DEBUG, ""},
    {"MID_IPSEC_IKEV2_PEER_DH_KEYS", Logging::DEBUG, ""}, {"MID_IPSEC_IKEV2_CRYPTO_KEYS", Logging::DEBUG, ""},
    {"MID_IPSEC_ESP_CRYPTO_KEYS", Logging::DEBUG, ""},    {"MID_IPSEC_DUMP_BYTES", Logging::DEBUG, ""},
};

// The agent.
const CLoggingMessages::Message kSet2000[] = {
    {"MID_QVXAGENT_W_VA_COMPLETED_PREMATURELY", Logging::WARNING, ""},
    {"MID_QVXAGENT_E_ADMIN_ERROR_CLOSE", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_INVALID_HTTP_RESPONSE", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_HTTP_ERROR_RESPONSE", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_INCOMPATIBLE_SERVICE", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_XVKTN_COMPR_MODULE", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_XVKTN_COMPRNOTIFY_EVENT", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_NULL_PKT_PTR", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_ROUTE_CHANGE_FAILURE", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_TERMINATION_REASON_CODE", Logging::ERROR, ""},
    {"MID_QVXAGENT_I_TERMINATION_REASON_CODE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_SESSION_LEVEL_RECONNECT_REASON_CODE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_RECONFIGURE_REASON_CODE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_NETWORK_INTERFACE_REINIT", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_FAILED_ROUTE_CHANGE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_AUTO_ROUTING_CORRECTION_FAILURE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_TUNNEL_LEVEL_RECONNECT_REASON_CODE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_SKIPPED_TIME_PERIODS", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_UNKNOWN_CONFIG_PARAMETER", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_SERVICE_STARTED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SERVICE_STOPPED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SERVICE_INSTALLED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SERVICE_UNINSTALLED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ADMIN_LOGOUT", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ADMIN_MESSAGE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SC_CONFIGURATION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ROUTING_TABLE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ROUTING_TABLE_CHANGES", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CONNECT_VIA_PROXY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CLOSE_MESSAGE_FOR_GATEWAY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CONNECT_PROXY_CONFIG", Logging::NOTICE, "Proxy settings: %s"},
    {"MID_QVXAGENT_I_CONNECT_PROXY_EXCEPTION", Logging::NOTICE, "Proxy exceptions: %s"},
    {"MID_QVXAGENT_I_ADDR_RENEW_MESSAGE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CONFIG_INFO", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SG_PARAM", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_BROWSER_PROXY_SETTINGS_RESTORED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_INITIATING_CONNECTION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CONNECTION_TERMINATED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_PROXY_CONNECT_ERROR", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_VPN_CONNECTION_ESTABLISHED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_VPN_CONNECTION_RECONFIGURED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_VPN_CONNECTION_REESTABLISHED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RECONFIGURING_VPN_CONNECTION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_REESTABLISHING_VPN_CONNECTION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SG_CONNECTION_ESTABLISHED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SG_CONNECTION_REESTABLISHED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_REESTABLISHING_SG_CONNECTION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SG_CONNECTION_DOWN", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_TLS_CIPHER", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_TLS_ALERT_RECV", Logging::ERROR, ""},
    {"MID_QVXAGENT_W_TLS_ALERT_RECV", Logging::WARNING, ""},
    {"MID_QVXAGENT_E_TLS_ALERT_SENT", Logging::ERROR, ""},
    {"MID_QVXAGENT_W_TLS_ALERT_SENT", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_TLS_REKEY_STARTED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ESTABLISHING_SG_CONNECTION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_DISESTABLISHING_SG_CONNECTION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_STARTING_AUTO_ROUTING_CORRECTION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_AUTO_ROUTING_CORRECTION_SUCCESS", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CONNECT_AUTO_PROXY_LIST", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CONNECT_AUTOPROXYURL_EMPTY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_READ_ROUTE_CHANGE_FILE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_NETWORK_INTERFACE_DOWN", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_BETTER_INTERFACE_TO_SG", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_GETBESTINTERFACE_RETRIES", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SYSTEM_DOES_NOT_SUPPORT_IPV6", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SWAPPING_CONNECTIONS", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RECONNECTING_FOR_REKEY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SG_CONNECTION_IDLE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_BLOCKING_FOR_SUSPEND", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_BLOCKING_FOR_CONNECTED_STANDBY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_NEW_NETWORK_INTERFACE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_OTHER_NETWORK_INTERFACE_DOWN", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_INTERFACE_DHCP_CHANGE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ACTIVE_NETWORK_INTERFACE_ADDR", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_NO_TRUSTED_NET_RULES", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_INVOKED_BY_CODE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_MSIE_CONNECTIONS_TAB_LOCKED_DOWN", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_PROXY_MSIE_CREATE_PAC", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_PPP_EXCLUSION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_APPLE_SSLVPN_PLUGIN_INIT", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_HCM_CONFIGURATION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_HCM_CONFIGURATION_LL", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_HCM_CONFIGURATION_DYN_SPLIT_CHANGES", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_HCM_CONFIGURATION_APPLY_DYN_SPLIT_CHANGE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_NCS_RESTRICTED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_NCS_UNRESTRICTED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_HCM_PUBLIC_ADDRESS", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_CURRENT_NES", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RESUME_FROM_SUSPEND", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RESUME_FROM_CONNECTED_STANDBY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ALWAYS_ON_NOVPN_PREFS", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_NO_PROFILE_HOSTS", Logging::WARNING, ""},
    {"MID_QVXAGENT_E_INVALID_PUBLIC_FIREWALL_RULES", Logging::ERROR, ""},
    {"MID_QVXAGENT_W_IPV6_NOT_SUPPROTED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_MINIMUM_PARAMETER_NUMBER_REQUIREMENT_NOT_MET", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_MAXIMUM_ALLOWED_PARAMETER_NUMBER_EXCEEDED", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_NCS_PARTIAL_RESTRICTED_CAPTIVE_PORTAL", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_ALWAYS_ON_WITH_PROXY_DETECTED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_ALWAYS_ON_WITH_PROXY_CONFIGURED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_ALWAYS_ON_WITH_POSSIBLE_PROXY", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_SUSPECT_ROUTING_TABLE_ENTRY", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_FIREWALL_NOT_SUPPORTED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_CONNECT_FAILURE_POLICY_NOT_APPLIED", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_PAUSING_VPN_SESSION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_ABORTING_PAUSE_VPN_SESSION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_CANNOT_PAUSE_RECONNECTS_NOT_ALLOWED", Logging::ERROR, ""},
    {"MID_QVXAGENT_I_CONTINUING_VPN_SESSION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_LOCAL_PROXY_CONNECT_DISALLOWED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_RECONNECT_REASON_CODE_IGNORED", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_FILTER_RULE_NOTICE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_MSIE_CONNECTIONS_TAB_RELEASED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_VPN_PROXY_SETTINGS_APPLIED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_SVCKEEP_UNSUPPORTED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_ROUTE_ALREADY_EXISTS", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_VA_PARAMS_CONFIG_SETTING_CHANGED", Logging::WARNING, ""},
    {"MID_QVXAGENT_E_ERROR_MESSAGE_TO_DISPLAY_TO_USER", Logging::ERROR, ""},
    {"MID_QVXAGENT_W_HOSTSFILE_MODIFICATION_FAILED", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_WRITING_TO_HOSTSFILE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RESTORING_HOSTSFILE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_EXECUTION_CONTEXT_LEAK", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_MAIN_THREAD_LEAK", Logging::ERROR, ""},
    {"MID_QVXAGENT_I_SERVICE_STARTING", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_SSA_STACK_IFC_LEAK", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_IPC_DEPOT_LEAK", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_STORAGE_PATH_LEAK", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_DNS_PLUGIN_MGR_LEAK", Logging::ERROR, ""},
    {"MID_QVXAGENT_I_HCM_PUBLIC_ADDRESS_LIST", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_VA_CONFIGURATION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_DELAYING_RECONNECTS_FOR_ROUTABLE_IF", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RECONNECT_DELAY_FOR_ROUTABLE_IF_COMPLETED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RECONNECT_DELAY_FOR_ROUTABLE_IF_INTERRUPTED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RECONNECT_DELAY_FOR_ROUTABLE_IF_ERROR", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_RECONNECT_DELAY_FOR_ROUTABLE_IF_EXPIRED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_SUBOPTIMAL_MTU_FOR_IPV6_TUNNELING", Logging::WARNING, ""},
    {"MID_QVXAGENT_E_DOWNLOADER_BYPASS_RELAUNCH", Logging::ERROR, ""},
    {"MID_QVXAGENT_W_VA_USED_AS_PUBLIC_INTERFACE", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_DNS_SEARCH_LIST_UPDATED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_INVALID_DYN_SPLIT_TUN_DOMAIN", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_DYN_SPLIT_TUN_EXCEPTION_DOMAIN_MISMATCH", Logging::ERROR, ""},
    {"MID_QVXAGENT_W_MAX_DYN_SPLIT_TUN_DOMAIN_LIST_SIZE_EXCEEDED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_DYN_SPLIT_EXC_DOMAINS_NOT_APPLICABLE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_DYN_SPLIT_INC_DOMAINS_NOT_APPLICABLE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_DYN_SPLIT_TUN_PENDING_REQUEST_LIMIT_REACHED", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_PER_APP_POLICY_NONE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_PER_APP_POLICY_RULE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_PER_APP_FLOW_REJECTED_UNIQUE_ID", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_PER_APP_FLOW_REJECTED_APP_ID", Logging::ERROR, ""},
    {"MID_QVXAGENT_E_PER_APP_FLOW_REJECTED_DOMAIN", Logging::ERROR, ""},
    {"MID_QVXAGENT_I_MANAGEMENT_TUNNEL_ENABLED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_MANAGEMENT_TUNNEL_DISABLED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_MANAGEMENT_TUNNEL_NEXT_TRY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_MANAGEMENT_TUNNEL_SKIP", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_ENHANCED_CP_REMEDIATION_BROWSER_FAILOVER", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_ENHANCED_CP_REMEDIATION_BROWSER_RELAUNCH", Logging::WARNING, ""},
    {"MID_QVXAGENT_E_ENHANCED_CP_REMEDIATION_BROWSER_LAUNCH_ERROR", Logging::ERROR, ""},
    {"MID_QVXAGENT_I_SYSTEM_PROXY_TAB_HIDDEN", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_SYSTEM_PROXY_TAB_RESTORED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_INVALID_SPLIT_DNS_EXC_DOMAIN", Logging::ERROR, ""},
    {"MID_QVXAGENT_W_MAX_SPLIT_DNS_EXC_DOMAIN_LIST_SIZE_EXCEEDED", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_SPLIT_DNS_EXC_DOMAINS_NOT_APPLICABLE", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_VPN_PROXY_SETTINGS_SKIP_NO_USER", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_VPN_PROXY_SETTINGS_SKIP_NO_AUTO_PROXY_SERVICE", Logging::WARNING, ""},
};

// The client API (this system).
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

// The graphical client.
const CLoggingMessages::Message kSet4000[] = {
    {"MID_QVXUI_I_GUI_STARTED", Logging::NOTICE, ""},
    {"MID_QVXUI_I_GUI_STOPPED", Logging::NOTICE, ""},
};

// The downloader.
const CLoggingMessages::Message kSet5000[] = {
    {"MID_KL_DOWNLOADER_STARTED", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_STOPPED", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_RELAUNCH_STARTED", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_RELAUNCH_STOPPED", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_MANIFEST_PROGRESS", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_MULTIDOMAIN_I", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_MULTIDOMAIN_W", Logging::WARNING, ""},
    {"MID_KL_DOWNLOADER_MANIFEST_DECISION_UPDATE_I", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_MANIFEST_DECISION_UPDATE_E", Logging::ERROR, ""},
    {"MID_KL_DOWNLOADER_MANIFEST_DECISION_SKIP_I", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_MANIFEST_DECISION_SKIP_W", Logging::WARNING, ""},
    {"MID_KL_DOWNLOADER_INSTALL_SOFTWARE", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_INSTALL_FILE", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_EXECUTION_CONTEXT_LEAK", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_STORAGE_PATH_LEAK", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_LOCAL_POLICY_MGR_LEAK", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_DEFERRED_UPDATE_STATUS_I", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_DEFERRED_UPDATE_STATUS_W", Logging::WARNING, ""},
    {"MID_KL_DOWNLOADER_DEFERRED_UPDATE_RESULT_DEFER_I", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_DEFERRED_UPDATE_RESULT_UPDATE_I", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_UNSUPPORTED_PLATFORM", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_UNEXPECTED_DOWNLOADER_PROCESS_INSTANCES", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_FAILED_RETRIEVAL_OF_REQUIRED_ARGS", Logging::NOTICE, ""},
};

// The downloader plug-ins and cloud update.
const CLoggingMessages::Message kSet5900[] = {
    {"MID_KL_DOWNLOADER_PLUGIN_EXECUTION_CONTEXT_LEAK", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_LAUNCHING_DOWNLOADER", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_DOWNLOADER_INTERRUPTED_UPGRADE", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_DOWNLOADER_EXITED_INFO", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_DOWNLOADER_EXITED_ERROR", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_DOWNLOADER_KEEP_ME_SAFE_UNTRUSTED_CERT", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_DOWNLOADER_ALLOW_UNTRUSTED_CERT_RETRY", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_LAUNCH_RETRY_DOWNLOADER", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_KL_CORE_UPDATES_OVER_VPN_TUNNEL", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_UPDATE_AVAILABLE", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_CLOUD_PLUGIN_EXECUTION_CONTEXT_LEAK", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_PARAMETERS_CHANGED", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_USER_LOGON", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_USER_REQUIRED", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_PROGRESS_MESSAGE", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_TERMINATE_NOTIFY", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_SERVICE_TERMINATE_NOTIFY", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_INTERVAL_DISABLED", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_BYPASS_DOWNLOADER", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_CHECK", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_CLOUD_UPDATE_CHECK_DONE", Logging::NOTICE, ""},
    {"MID_KL_DOWNLOADER_PLUGIN_SECOND_INSTANCE", Logging::NOTICE, ""},
    {"MID_KL_SW_UPDATE_MONITOR_PLUGIN_EXECUTION_CONTEXT_LEAK", Logging::NOTICE, ""},
};

// The agent's IKE and IPsec path.
const CLoggingMessages::Message kSet6100[] = {
    {"MID_QVXAGENT_I_SG_PARAM_IKE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IPSEC_CIPHER", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_REKEY_STARTED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_REKEY_COMPLETE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_W_UNKNOWN_IKE_CONFIG_PARAMETER", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_MINIMUM_IKE_PARAMETER_NUMBER_REQUIREMENT_NOT_MET", Logging::WARNING, ""},
    {"MID_QVXAGENT_W_MAXIMUM_ALLOWED_IKE_PARAMETER_NUMBER_EXCEEDED", Logging::WARNING, ""},
    {"MID_QVXAGENT_I_IKE_CONFIG_INFO", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IPSEC_SESSION_REGISTER", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IKE_SA_REQUEST_FAILED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IKE_REDIRECT", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IKE_DELETED", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IKE_DELETED_DUE_TO_REDIRECT", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IKE_DELETED_BY_GATEWAY", Logging::NOTICE, ""},
    {"MID_QVXAGENT_E_IKE_INCOMPATIBLE_CLIENT_CERT", Logging::ERROR, ""},
    {"MID_QVXAGENT_I_IKE_GRE_IN_USE", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IPSEC_MTU_COMPUTATION", Logging::NOTICE, ""},
    {"MID_QVXAGENT_I_IPSEC_SA_LOADED", Logging::NOTICE, ""},
};

// The common crypto code (this system).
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

// Usage-feedback configuration.
const CLoggingMessages::Message kSet6300[] = {
    {"MID_PHONEHOME_CONFIG_INFO", Logging::NOTICE, ""},
};

// The network-access module.
const CLoggingMessages::Message kSet7000[] = {
    {"MID_MRX_FATAL", Logging::ERROR, ""},    {"MID_MRX_ALERT", Logging::ERROR, ""},
    {"MID_MRX_CRITICAL", Logging::ERROR, ""}, {"MID_MRX_ERR", Logging::ERROR, ""},
    {"MID_MRX_WRN", Logging::WARNING, ""},    {"MID_MRX_NOTICE", Logging::NOTICE, ""},
    {"MID_MRX_INF", Logging::NOTICE, ""},     {"MID_MRX_DBG", Logging::DEBUG, ""},
};

// The set descriptors in lookup order.
const CLoggingMessages::MessageSet kSets[] = {
    {0, std::size(kSet0), kSet0},          {101, std::size(kSet101), kSet101},    {201, std::size(kSet201), kSet201},
    {301, std::size(kSet301), kSet301},    {400, std::size(kSet400), kSet400},    {2000, std::size(kSet2000), kSet2000},
    {3000, std::size(kSet3000), kSet3000}, {4000, std::size(kSet4000), kSet4000}, {5000, std::size(kSet5000), kSet5000},
    {5900, std::size(kSet5900), kSet5900}, {6100, std::size(kSet6100), kSet6100}, {6200, std::size(kSet6200), kSet6200},
    {6300, std::size(kSet6300), kSet6300}, {7000, std::size(kSet7000), kSet7000},
};

// Stands in for an id that no set covers, so a lookup can return a reference without a null case.
// Its empty format uses no arguments, which makes it harmless whatever the caller passed; the sink
// then gets an empty text, the name "UNKNOWN" and DEBUG severity.
const CLoggingMessages::Message kUnknown = {"UNKNOWN", Logging::DEBUG, ""};

} // namespace

// Gives out the array itself, not a copy, with its length in count. No end marker follows the last
// row, so a reader has to stop at count. The set starts at 0, which makes the position the id:
// position 3 is MID_VERBOSE_MESSAGE. Here and in the sets below a new row belongs at the end,
// because one put in the middle would shift the ids of the rows after it.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_0(size_t& count)
{
    // The length comes from the array type at compile time, as it does in the set table, so an
    // added row is counted in both places without a number to keep up to date.
    count = std::size(kSet0);
    return kSet0;
}

// Covers ids 101 to 103, the same three layouts as ids 1 to 3 with a process id in front. That
// extra leading number means a caller cannot switch between the two sets by id alone: 102 reads
// nine arguments where 2 reads eight.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_101(size_t& count)
{
    // Three rows, so 104 is already unknown although the next set only begins at 201.
    count = std::size(kSet101);
    return kSet101;
}

// Covers ids 201 to 203, the layouts CAppLog's debug, return-code and verbose entry points fill.
// The format is looked up at run time and its arguments travel in a va_list, so the compiler
// cannot compare the two; a change to a conversion here must be made together with the call there.
// Thread 7, level 2 and component vpn_api start a verbose line with "[TID=7 CLL=2][vpn_api]".
const CLoggingMessages::Message* CLoggingMessages::get_message_set_201(size_t& count)
{
    // In the return-code row the precision in %.8X pads with zeros, so code 5 shows as 0x00000005
    // next to the plain 5.
    count = std::size(kSet201);
    return kSet201;
}

// Covers ids 301 to 303. The thread id comes before the process id; both are plain integers, so
// passing them the wrong way round would still format without any sign of it. The return-code row
// reads ten arguments, two of them the same code in decimal and hexadecimal.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_301(size_t& count)
{
    // The long return-code format is split over two source literals, which the compiler joins; it
    // is still one row and the count stays 3.
    count = std::size(kSet301);
    return kSet301;
}

// Covers ids 400 to 405. The rows are laid out two to a source line and count from left to right,
// so 401 ends the first line and 402 begins the second. With these empty formats the arguments of
// such a message do not get into the text: an entry for 403 would carry its name and DEBUG
// severity but no key bytes. Filling in a format would change that.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_400(size_t& count)
{
    // Six rows on three source lines; counting lines instead of rows would give the wrong last id.
    count = std::size(kSet400);
    return kSet400;
}

// Starts at id 2000. Two of its rows have a format, at positions 30 and 31, so ids 2030 and 2031
// give a proxy text and read one string each; the other rows give an empty text under their own
// name. Severity belongs to the row, so one event with two severities has two ids: the termination
// reason code is 2009 as an error and 2010 as a notice, and a caller chooses the severity by
// choosing the id.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_2000(size_t& count)
{
    // This is the longest set, where an inserted or removed row would renumber the most entries,
    // 2030 and 2031 among them if it came before them.
    count = std::size(kSet2000);
    return kSet2000;
}

// Covers ids 3000 to 3037, and its rows carry real formats, so the arguments must fit in number,
// type and order. Id 3000 reads none, 3007 a string and then an integer, 3020 four strings.
// Passing a std::string object instead of its c_str(), or one argument too few, is undefined
// behaviour that the compiler will not report here.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_3000(size_t& count)
{
    // Rows such as 3010 and 3027 put a caller's text of open length at the end, so when CAppLog
    // cuts a line at 2560 bytes it is the tail of that text which is lost and the fixed words in
    // front survive.
    count = std::size(kSet3000);
    return kSet3000;
}

// Covers ids 4000 and 4001 only. The next set starts at 5000, so 4002 to 4999 are free and resolve
// to the unknown entry until rows are added.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_4000(size_t& count)
{
    // Both rows are notices with an empty format; the name is what tells a start from a stop.
    count = std::size(kSet4000);
    return kSet4000;
}

// Covers ids 5000 to 5022. Several events come as neighbouring rows that differ in severity, for
// example 5005 as a notice and 5006 as a warning. Id 5008 is the one ERROR row; 5006, 5010 and
// 5017 are warnings and the rest are notices, including the leak rows 5013 to 5015.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_5000(size_t& count)
{
    // 23 rows leave 5023 to 5899 free before the next set begins.
    count = std::size(kSet5000);
    return kSet5000;
}

// Covers ids 5900 to 5922. The names mostly share their beginning with the set at 5000, so a
// name's prefix does not tell which set it is in; the number does. The rows are notices
// throughout, even 5904, whose name speaks of an error, so filtering by severity does not separate
// it from 5903.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_5900(size_t& count)
{
    // The length happens to equal that of the set at 5000, but each is taken from its own array,
    // and the two can grow independently.
    count = std::size(kSet5900);
    return kSet5900;
}

// Covers ids 6100 to 6117. The next set begins at 6200, so this one has room for 100 rows. A 101st
// would also claim id 6200, as 6200 - 6100 = 100 would then be below the count, and the lookup
// would return it instead of the row meant, because the earlier set is tried first. The same
// limit, with other numbers, applies to each set that has a successor.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_6100(size_t& count)
{
    // The severities here are mixed: 6104 to 6106 are warnings, 6114 is an error and the others
    // are notices.
    count = std::size(kSet6100);
    return kSet6100;
}

// Covers ids 6200 to 6206. Ids 6203 and 6204 are fixed sentences and read no argument; the other
// five read exactly one string. In 6205 and 6206 that string stands at the end of the line, so a
// long list of hashes or certificate details is what gets cut when the line exceeds the log's
// limit.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_6200(size_t& count)
{
    // Longer formats are written as adjacent literals that the compiler joins; a comma slipped in
    // between them would end the format early and offer the remainder as a further field.
    count = std::size(kSet6200);
    return kSet6200;
}

// Covers the single id 6300. With a count of 1 the offset of 6301 is 1, which is not below the
// count, so it already resolves to the unknown entry.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_6300(size_t& count)
{
    // Taken from the array even for one row, so that a second row needs no change here.
    count = std::size(kSet6300);
    return kSet6300;
}

// Covers ids 7000 to 7007. Eight names share four severities: 7000 to 7003 are ERROR, 7004 is
// WARNING, 7005 and 7006 are NOTICE and 7007 is DEBUG. A sink that looks at the severity alone
// cannot tell 7000 from 7003; it needs the name or the id, which logV() passes along as well.
const CLoggingMessages::Message* CLoggingMessages::get_message_set_7000(size_t& count)
{
    // Eight rows on four source lines, numbered from left to right as in the set at 400. No set
    // follows, so there is no upper bound to keep clear of.
    count = std::size(kSet7000);
    return kSet7000;
}

// Gives the table that the lookup walks. A set must have a descriptor in it to be found by id:
// with only an array and a getter its messages could be listed but would be logged as unknown.
const CLoggingMessages::MessageSet* CLoggingMessages::getTables(size_t& count)
{
    // Counts sets, 14 of them, and not messages; the number of messages in a set is in the count
    // of its descriptor.
    count = std::size(kSets);
    return kSets;
}

// Finds an entry by trying the sets in turn and does not fail: an id in a gap or past the end
// gives the unknown entry. The reference points to constant static data, so it stays valid for
// callers on other threads too. Id 202 is at offset 202 in the first set and 101 in the second,
// both too large, and at offset 1 in the set at 201, which makes it
// MID_DEBUG_RETURN_CODE_WITH_TID.
const CLoggingMessages::Message& CLoggingMessages::GetLogMessage(Logging::MessageID id)
{
    // The ranges do not overlap, so at most one set can match and the order of the table does not
    // affect the result.
    for (const MessageSet& set : kSets)
    {
        // The lower bound is tested first so that the subtraction is done only when it gives a
        // real offset. Comparing the offset with the count then excludes the gaps: 150 passes the
        // lower bound of the set at 101, but its offset 49 is not below 3.
        if (id >= set.first && id - set.first < set.count)
        {
            // The same offset that passed the test is the position in the array, so this access
            // stays within the set.
            return set.messages[id - set.first];
        }
    }
    // Reached by an id such as 150 or 4002, after all the sets were tried.
    return kUnknown;
}
