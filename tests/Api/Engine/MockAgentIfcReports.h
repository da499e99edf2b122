/*
 * Stands in for the engine behind IAgentIfcReports, so that a test can script what the engine
 * answers and check what it is told. A call goes to the expectation or default action the test has
 * set for it and otherwise returns gmock's default value; no method here calls another or leaves
 * anything behind for it. Expectations have to be set before the code under test makes its calls,
 * and they are verified when the mock is destroyed, so the mock must outlive that code.
 */
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Api/ConnectMgr/RequestEndReport.h"
#include "Api/Engine/IAgentIfcReports.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/ProxyRecord/ProxyIfc.h"

// The engine as the agent model reports to it.
class MockAgentIfcReports : public IAgentIfcReports
{
public:
    // IEngineService
    MOCK_METHOD(bool, isEventShutdown, (), (override));
    // With no action set, a bool method answers false: code that waits for the service sees it as
    // not ready until the test gives a Return(true).
    MOCK_METHOD(bool, isVPNServiceReady, (), (override));
    MOCK_METHOD(bool, isUsingEventModel, (), (override));
    MOCK_METHOD(void, setStandaloneConnection, (bool), (override));
    MOCK_METHOD(bool, isStandaloneConnection, (), (override));
    // Not linked to the two setters below: after setOperatingMode(OM_ALWAYS_ON) this still answers
    // false for that mode unless the test scripts it. A test that needs the modes remembered has
    // to keep them in its own actions.
    MOCK_METHOD(bool, isOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(void, setOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(void, unsetOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(VPN_TUNNEL_SCOPE, getVpnTunnelScope, (), (override));
    // INoticeReports
    MOCK_METHOD(void, notice, (CUserNoticeData&), (override));
    MOCK_METHOD(void, ExitNotice, (const std::string&, int), (override));
    MOCK_METHOD(void, setWMHint, (WMHint, WMHintReason), (override));
    MOCK_METHOD(bool, suppressConnectionErrorPopups, (), (override));
    // IStateReports
    MOCK_METHOD(void, setState, (VPNState, VPNState, VPNSubState, bool, bool, bool), (override));
    // Does not follow setState: after a reported CONNECTED, the answer is still whatever the test
    // scripted.
    MOCK_METHOD(VPNState, getCurrentVPNState, (), (override));
    MOCK_METHOD(VPNSubState, getCurrentVPNSubState, (), (override));
    MOCK_METHOD(AgentTunnelState, getCurrentStates, (), (override));
    MOCK_METHOD(void, setNetworkStates, (NETENV_STATE, NETCTRL_STATE, NETWORK_TYPE, bool, bool), (override));
    MOCK_METHOD(void, refreshOperatingModeForCurrentNetStates, (), (override));
    MOCK_METHOD(NETENV_STATE, getCurrentNetEnvState, (), (override));
    MOCK_METHOD(NETCTRL_STATE, getCurrentNetCtrlState, (), (override));
    MOCK_METHOD(NETWORK_TYPE, getCurrentNetType, (), (override));
    MOCK_METHOD(std::string, getNetworkStatusText, (VPNState, VPNSubState, NETENV_STATE, NETCTRL_STATE), (override));
    MOCK_METHOD(std::string, getCaptivePortalDetectedMsg, (), (override));
    MOCK_METHOD(bool, isKLBrowserForCPRemediation, (), (override));
    MOCK_METHOD(bool, CanRemediateCaptivePortal, (), (override));
    MOCK_METHOD(bool, policyAllowsCaptivePortalRemediation, (), (override));
    // IPromptReports
    MOCK_METHOD(void, setUserPrompt, (ConnectPromptInfo&), (override));
    MOCK_METHOD(void, sendSSoLogoutPrompt, (ConnectPromptInfo&), (override));
    // Returned by value: Return(info) keeps the copy taken when the action is set, so later
    // changes to info don't show. ReturnPointee(&info) reads it at each call.
    MOCK_METHOD(ConnectPromptInfo, getConnectPromptInfo, (), (override));
    MOCK_METHOD(void, resetConnectPromptPasswordData, (), (override));
    MOCK_METHOD(void, insertStateToConnectPrompt, (ConnectPromptInfo&), (override));
    // A plain pointer argument matches by address; Pointee() is needed to compare what it points
    // to.
    MOCK_METHOD(void, setProxyAuthPrompts, (ProxyIfc*, const std::string&), (override));
    MOCK_METHOD(void, setBanner, (const std::string&), (override));
    MOCK_METHOD(void, setPreConnectReminder, (const std::string&), (override));
    MOCK_METHOD(void, setCertBlocked, (const std::string&), (override));
    MOCK_METHOD(void, setCertWarning, (const std::string&, const std::list<std::string>&, bool), (override));
    MOCK_METHOD(bool, getUserResponse, (), (override));
    MOCK_METHOD(bool, isUserResponseSet, (), (override));
    MOCK_METHOD(bool, getCertImportResponse, (), (override));
    MOCK_METHOD(void, linuxCertImportWarnUser, (), (override));
    MOCK_METHOD(void, linuxCertImportWarnUserResponse, (bool), (override));
    // IConnectionReports
    MOCK_METHOD(bool, connect, (std::string, unsigned int), (override));
    MOCK_METHOD(void, disconnect, (VPNDisconnectReason), (override));
    MOCK_METHOD(bool, isConnectRequestActive, (), (override));
    MOCK_METHOD(std::string, getConnectHost, (), (override));
    MOCK_METHOD(void, deliverActiveHost, (const std::string&, ConnectProtocolType, bool), (override));
    MOCK_METHOD(void, setEnrollClientCert, (CertObj*), (override));
    MOCK_METHOD(void, setLastVpnError, (VPNError), (override));
    MOCK_METHOD(void, resetLastDisconnectTime, (long), (override));
    MOCK_METHOD(long, getLastDisconnectTime, (), (override));
    // IHostReports
    MOCK_METHOD(std::string, getDefaultHostName, (), (override));
    MOCK_METHOD(std::string, getMgmtTunnelHostname, (), (override));
    // The host comes by non-const reference, and the mock leaves the caller's string as it was;
    // SetArgReferee<0> imitates an engine that rewrites it.
    MOCK_METHOD(void, setDefaultHost, (std::string&), (override));
    // Only records the call: no selection runs, so AHSSelectedHost and isAHSHasRun don't follow
    // from it.
    MOCK_METHOD(void, startAHS, (unsigned int, const ProxyIfc&), (override));
    MOCK_METHOD(void, AHSSelectedHost, (unsigned int, const std::vector<std::string>&, long, const std::string&),
                (override));
    MOCK_METHOD(std::vector<std::string>, getAHSHostList, (), (override));
    MOCK_METHOD(bool, IsAHSCachingRestricted, (), (override));
    MOCK_METHOD(bool, isAHSHasRun, (), (override));
    // IAgentReports
    MOCK_METHOD(bool, handleIpcMessage, (CIpcMessage*), (override));
    MOCK_METHOD(void, signalDisconnectedToEventNtfctnThread, (), (override));
    MOCK_METHOD(void, setStats, (VPNStats&), (override));
    MOCK_METHOD(void, activateConnectMgrTunnelInitiationCompletionEvent, (), (override));
    // Gives a null pointer by default. The result is move-only, so a ready-made report can be
    // returned once, through WillOnce; repeated calls need an action that creates a new one each
    // time.
    MOCK_METHOD(std::unique_ptr<RequestEndReport>, agentReportComing, (), (override));
    MOCK_METHOD(void, setExternalSSOLogoutUrlFromAgent, (const std::string&), (override));
    MOCK_METHOD(bool, isLastConnectType, (ConnectPromptType), (override));
};
