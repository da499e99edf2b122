#pragma once

#include "AgentEnums.h"

class AgentConnector;
class AgentMessageReader;
class AgentSendQueue;

// The requests and commands the API sends the agent on its own: the current state,
// the session information (whose answer the reader then hands on), the session
// commands (disconnect, statistics reset), and the preference update that has the
// agent write the global preference file. Each is built, framed and queued for the
// IPC thread; none goes out while the link is down.
class AgentCommands
{
public:
    // The endpoint's send queue, connector and message reader.
    AgentCommands(AgentSendQueue& sendQueue, const AgentConnector& connector, AgentMessageReader& reader);
    AgentCommands(const AgentCommands&) = delete;
    AgentCommands& operator=(const AgentCommands&) = delete;

    bool requestCurrentState();
    bool requestSessionInfo();
    bool sendCommand(IPC_MESSAGE_ID id);
    // Sends the agent the user-controllable preferences of both files, the current
    // profile's name and the headend-selection cache of the global file, for the
    // agent to write the global file; the agent acknowledges with
    // ACK_AGENT_PREFUPDT_RESULT.
    bool requestPreferenceUpdate();

private:
    AgentSendQueue& m_sendQueue;
    const AgentConnector& m_connector;
    AgentMessageReader& m_reader;
};
