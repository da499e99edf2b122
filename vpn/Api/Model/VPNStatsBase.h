#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "AgentEnums.h"
#include "Api/Model/FirewallInfo.h"
#include "Api/Model/OwnedPtrList.h"
#include "Api/Model/ProtocolInfo.h"
#include "Api/Model/RouteInfo.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "NetworkStateTypes.h"

// The API's picture of the tunnel as the agent reports it: one display text per
// label in two maps (traffic statistics, then session values), the secure and
// non-secure routes, one protocol entry per tunnel and the firewall rules. All
// records share one recursive lock, held for every store, lookup and copy and
// for the whole of each message filler.
class VPNStatsBase
{
public:
    VPNStatsBase();
    VPNStatsBase(const VPNStatsBase& other);
    VPNStatsBase& operator=(const VPNStatsBase& other);
    virtual ~VPNStatsBase();

    // The statistics value of the label, else its non-empty session value, else
    // the not-available text.
    const std::string& getStatValue(const std::string& label);
    void setStatValue(std::map<std::string, std::string>& map, const std::string& label, std::string value);
    void setStatValue(const std::string& label, std::string value);

    std::map<std::string, std::string>& getStatsMap() { return m_statsMap; }
    std::map<std::string, std::string>& getSessionStatsMap() { return m_sessionStatsMap; }
    std::list<RouteInfo*>& getSecureRoutes();
    std::list<RouteInfo*>& getNonsecureRoutes();
    std::list<ProtocolInfo*>& getProtocolInfo();
    std::list<FirewallInfo*>& getFirewallInfo();

    bool hasSessionInfo() const { return m_hasSessionInfo; }
    void setDisconnected() { m_hasSessionInfo = false; }

    void clearProtocolInfo();
    void clearSecureRoutes();
    void clearNonSecureRoutes();
    void clearFirewallInfo();
    // The list part of a copy.
    void synchronizeLists(const VPNStatsBase& other);
    bool IsFirewallInfoEqual(VPNStatsBase& other);

    static const char* const* getVpnStatsStringTable();

    // The short text form: version, heading and the statistics values.
    void StreamStats(std::ostream& out);

    // What the fillers of the agent's messages (AgentStatsDecoder) set besides the
    // display values: the state text, that session information arrived, the list
    // entries (the record takes them over) and the applied route counts
    // (family 0 IPv4, 1 IPv6).
    void setStateText(const std::string& text) { m_stateText = text; }
    const std::string& getStateText() const { return m_stateText; }
    void setHasSessionInfo() { m_hasSessionInfo = true; }
    void addProtocolInfo(std::unique_ptr<ProtocolInfo> protocol);
    void addRoute(bool secure, std::unique_ptr<RouteInfo> route);
    void addFirewallInfo(std::unique_ptr<FirewallInfo> rule);
    void setAppliedRouteCount(bool secure, unsigned family, std::uint16_t count);

    static CManualLock sm_statsLock;
    // The catalogue text of "Not Available"; refreshed by every construction.
    static std::string NotAvailable;
    static constexpr int VPN_STATS_LABEL_COUNT = 47;
    static const char* const sm_pVpnStatsStringTable[VPN_STATS_LABEL_COUNT];

    friend std::ostream& operator<<(std::ostream& out, VPNStatsBase& stats);

private:
    void init();

    std::map<std::string, std::string> m_statsMap;
    std::map<std::string, std::string> m_sessionStatsMap;
    std::string m_stateText;
    bool m_hasSessionInfo = false;
    OwnedPtrList<RouteInfo> m_secureRoutes;
    std::uint16_t m_appliedSecureRouteCount[2] = {0, 0};
    OwnedPtrList<RouteInfo> m_nonsecureRoutes;
    std::uint16_t m_appliedNonsecureRouteCount[2] = {0, 0};
    OwnedPtrList<ProtocolInfo> m_protocolInfo;
    OwnedPtrList<FirewallInfo> m_firewallInfo;
};

// The full text form of a record.
std::ostream& operator<<(std::ostream& out, VPNStatsBase& stats);
