#pragma once

// What a request to have the agent take its tunnel down did, decided from one
// reading of the state the agent reported last.
enum class AgentDisconnect
{
    // The disconnect command was queued for the agent.
    Sent,
    // The agent reported no tunnel that is up or coming up: nothing was sent.
    NotNeeded,
    // The command could not be queued (the link to the agent is down).
    Failed
};
