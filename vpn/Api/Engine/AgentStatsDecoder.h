#pragma once

#include "AgentEnums.h"
#include "NetworkStateTypes.h"

class CExtensibleStats;
class CSessionInfoTlv;
class CStateTlv;
class CStatisticsTlv;
class VPNStatsBase;

// Fills a statistics record from the agent's messages: the STATE message gives the
// state, network and protocol values, the STATISTICS message the traffic counters,
// the SESSION_INFO message the session values, routes and firewall rules. Each
// filler holds the record's shared lock for its whole run.
class AgentStatsDecoder
{
public:
    explicit AgentStatsDecoder(VPNStatsBase& record) : m_record(record) {}
    AgentStatsDecoder(const AgentStatsDecoder&) = delete;
    AgentStatsDecoder& operator=(const AgentStatsDecoder&) = delete;

    // False when the reads of the last announced tunnel failed.
    bool setStateInfo(CStateTlv* message, STATE& state, VPNCON_SUBSTATE& subState, STATE& mgmtState,
                      VPNCON_SUBSTATE& mgmtSubState, NETENV_STATE& netEnv, NETCTRL_STATE& netCtrl,
                      NETWORK_TYPE& netType);
    void setConnectionStatistics(CStatisticsTlv* message);
    void setIndividualStats(CExtensibleStats* stats);
    // Counters back to zero; with ClearVPNSessionStats also the session values, the
    // routes and rules, and one disconnected protocol entry.
    bool ClearConnectionStatistics();
    bool ClearVPNSessionStats();
    void setSessionInfo(CSessionInfoTlv* message);
    void setClientOperatingMode(unsigned int modeBits);
    void setTNDInfo(CSessionInfoTlv& message);

private:
    // setStateInfo's steps: the session's state (the tunnel count given back), the
    // network states, the WURV status and the tunnels' protocol records (false when
    // the last announced tunnel could not be read).
    unsigned int readSessionState(CStateTlv& message, STATE& state, VPNCON_SUBSTATE& subState);
    void readNetworkStates(CStateTlv& message, NETENV_STATE& netEnv, NETCTRL_STATE& netCtrl, NETWORK_TYPE& netType);
    void readWurv(CStateTlv& message);
    bool readTunnels(CStateTlv& message, unsigned int tunnelCount);
    // setSessionInfo's steps: addresses, tunneling modes, routes, firewall rules and
    // the client's operating modes.
    void readSessionAddresses(CSessionInfoTlv& message);
    void readTunnelingModes(CSessionInfoTlv& message);
    void readRoutes(CSessionInfoTlv& message, bool secure);
    void readFirewallRules(CSessionInfoTlv& message);
    void readSessionModes(CSessionInfoTlv& message);

    VPNStatsBase& m_record;
};
