#pragma once

#include <string>

#include <gmock/gmock.h>

#include "Api/Engine/IAgentLinkCB.h"

// The agent model as the agent link's parts report to it.
class MockAgentLink : public IAgentLinkCB
{
public:
    MOCK_METHOD(long, activateAttachEvent, (), (override));
    MOCK_METHOD(void, setConnectedToAgent, (bool), (override));
    MOCK_METHOD(void, setFullAgentConnection, (bool), (override));
    MOCK_METHOD(bool, isFullAgentConnection, (), (override));
    MOCK_METHOD(void, setMgmtAgentConnection, (bool), (override));
    MOCK_METHOD(bool, isMgmtAgentConnection, (), (override));
    // Takes three arguments, so an expectation written for fewer does not compile.
    MOCK_METHOD(void, setState, (STATE, VPNCON_SUBSTATE, bool), (override));
    MOCK_METHOD(AgentTunnelState, getCurrentStates, (), (override));
    MOCK_METHOD(void, SetConnectionFailure, (CONNECT_FAILURE_REASON), (override));
    MOCK_METHOD(void, deliverStats, (VPNStats&), (override));
    MOCK_METHOD(void, sendNotice, (const std::string&, MessageType, bool), (override));
    // Differs from the overload above only in its first parameter. An expectation with a bare
    // wildcard there is ambiguous, so a typed matcher such as An<MsgWithArg&>() has to pick one.
    MOCK_METHOD(void, sendNotice, (MsgWithArg&, MessageType, bool), (override));
    MOCK_METHOD(void, exitNotice, (const std::string&, int), (override));
    MOCK_METHOD(void, sendFailureNotice, (const std::string&, WMHintReason), (override));
    MOCK_METHOD(void, sendDuplicateNotice, (), (override));
    MOCK_METHOD(void, sendOtherAppRegNotice, (const std::string&, bool), (override));
    MOCK_METHOD(bool, suppressConnectionErrorPopups, (), (override));
    MOCK_METHOD(bool, suppressTerminateErrorPopup, (int), (override));
    MOCK_METHOD(void, setTerminateRequestPending, (bool), (override));
    MOCK_METHOD(bool, isTerminateRequestPending, (), (override));
    // The const here is part of the overridden signature; without it the override does not
    // compile.
    MOCK_METHOD(bool, isAgentRequestPending, (), (const, override));
    MOCK_METHOD(bool, sendProxyPrompts, (ConnectPromptInfo&), (override));
    MOCK_METHOD(void, requestConnect, (), (override));
    MOCK_METHOD(void, activateAgentConnectNotifyResponseEvent, (CNotifyAgentPreTunnelTlv&), (override));
    MOCK_METHOD(void, onSSOTokenDecoded, (std::string), (override));
    MOCK_METHOD(bool, isOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(void, setOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(void, unsetOperatingMode, (OperatingMode), (override));
    MOCK_METHOD(NETENV_STATE, getCurrentNetEnvState, (), (override));
    MOCK_METHOD(NETCTRL_STATE, getCurrentNetCtrlState, (), (override));
    MOCK_METHOD(NETWORK_TYPE, getCurrentNetType, (), (override));
    MOCK_METHOD(void, setNetworkStates, (NETENV_STATE, NETCTRL_STATE, NETWORK_TYPE, bool, bool), (override));
    MOCK_METHOD(bool, isKLBrowserForCPRemediation, (), (override));
    MOCK_METHOD(bool, CanRemediateCaptivePortal, (), (override));
    MOCK_METHOD(bool, isStandaloneConnection, (), (override));
    MOCK_METHOD(bool, isLastConnectType, (ConnectPromptType), (override));
    MOCK_METHOD(void, signalDisconnectedToEventNtfctnThread, (), (override));
    MOCK_METHOD(void, setActiveHost, (const std::string&, ConnectProtocolType, bool), (override));
    MOCK_METHOD(void, startAHS, (unsigned), (override));
    MOCK_METHOD(void, setExternalSSOLogoutUrl, (const std::string&), (override));
    // The mock neither copies nor destroys the message, so an action that needs its contents later
    // has to copy them during the call.
    MOCK_METHOD(long, forwardIPCMessage, (CIpcMessage*), (override));
};
