/*
 * Stores, copies, compares and prints the record of tunnel statistics. Values go in through
 * setStatValue and list entries through the add methods; they come out through the getters or as
 * text through StreamStats and the stream operator. One static lock serves all records, and it has
 * to be recursive because copying and printing call other methods that take it again. Lists are
 * emptied and filled without locking inside those methods, so that duty lies with their callers.
 */
#include "Api/Model/VPNStatsBase.h"

#include "Common/Foundation/Utility/ApiUtil.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/UITranslator.h"
#include "ProductVersion.h"

namespace
{
const char* const kBuildType = "release";
const char* const kIndent = "    ";

// An empty list prints nothing, not even its heading, whatever the applied counts say. Otherwise
// the IPv4 and IPv6 counts are added and compared with the list: counts of 200 and 50 with 200
// entries give "Note: 200 of 250 routes shown".
void writeRoutes(std::ostream& out, const char* heading, const std::list<RouteInfo*>& routes,
                 const std::uint16_t applied[2])
{
    if (routes.empty())
    {
        return;
    }
    out << kIndent << heading << std::endl;
    for (const RouteInfo* route : routes)
    {
        if (route != nullptr)
        {
            out << kIndent << kIndent << *route << std::endl;
        }
    }
    // The sum can reach 131070, too much for 16 bits, and being unsigned it compares with size()
    // without mixing signs.
    const unsigned int total = static_cast<unsigned int>(applied[0]) + applied[1];
    if (routes.size() < total)
    {
        out << kIndent << "Note: " << routes.size() << " of " << total << " routes shown" << std::endl;
    }
    out << std::endl;
}

// Both printers call this before they take the statistics lock, so the translation lookups do not
// run under it.
void writeHeader(std::ostream& out)
{
    out << UITranslator::Translate(UITranslator::ClientNameVersion) << kProductVersion << kBuildType << std::endl;
    out << std::endl;
    std::string heading;
    MsgCatalog::getMessage("VPN Stats", heading);
    out << heading << std::endl;
}
} // namespace

CManualLock VPNStatsBase::sm_statsLock;
std::string VPNStatsBase::NotAvailable;

// The order is a contract: the VPNStats constants and the stream operator pick entries by number.
// The texts are also the map keys, so a changed space or colon makes values stored under the old
// text unreachable. A new entry belongs at the end, with VPN_STATS_LABEL_COUNT raised to match; a
// count that is too high would leave null pointers at the end.
const char* const VPNStatsBase::sm_pVpnStatsStringTable[VPN_STATS_LABEL_COUNT] = {
    "Connection State: ",
    "Time Connected: ",
    "Bytes Sent: ",
    "Bytes Received: ",
    "Packets Sent: ",
    "Packets Received: ",
    "Control Bytes Sent: ",
    "Control Bytes Received: ",
    "Control Packets Sent: ",
    "Control Packets Received: ",
    "Encrypted Bytes Sent: ",
    "Encrypted Bytes Received: ",
    "Encrypted Packets Sent: ",
    "Encrypted Packets Received: ",
    "Compressed Bytes Sent: ",
    "Compressed Bytes Received: ",
    "Compressed Packets Sent: ",
    "Compressed Packets Received: ",
    "Inbound Discarded Packets: ",
    "Outbound Discarded Packets: ",
    "Inbound Bypassed Packets: ",
    "Outbound Bypassed Packets: ",
    "Client Address (IPv4): ",
    "Server Address: ",
    "Client Address (IPv6): ",
    "Connected To: ",
    "Proxy Address: ",
    "Proxy Host Name: ",
    "Proxy Port: ",
    "Connection Mode (IPv4):",
    "Connection Mode (IPv6):",
    "Dynamic Tunnel Exclusion:",
    "Dynamic Tunnel Inclusion:",
    "Enabled",
    "Disabled",
    "Unconfirmed",
    "FIPS Mode:",
    "Trusted Network Detection:",
    "Always On:",
    "Network Status:",
    "DAP Message:",
    "Appliance:",
    "FJELK Status:",
    "Administrative Domain:",
    "Profile Name:",
    "Session Disconnect: ",
    "Management Connection State: ",
};

VPNStatsBase::VPNStatsBase()
{
    init();
}

// Running the default constructor first gives the assignment a fully initialized record to write
// into.
VPNStatsBase::VPNStatsBase(const VPNStatsBase& other) : VPNStatsBase()
{
    *this = other;
}

void VPNStatsBase::init()
{
    // Readers on other threads may hold a reference to the shared text, so it is
    // only rewritten, under the lock, when the catalogue's text has changed.
    const std::string notAvailable = UITranslator::Translate(UITranslator::NotAvailable);
    {
        // The translation is fetched before the lock is taken, so the lock covers only the
        // comparison and the store.
        CAutoLock lock(sm_statsLock);
        if (NotAvailable != notAvailable)
        {
            NotAvailable = notAvailable;
        }
    }
    m_hasSessionInfo = false;
    m_appliedSecureRouteCount[0] = m_appliedSecureRouteCount[1] = 0;
    m_appliedNonsecureRouteCount[0] = m_appliedNonsecureRouteCount[1] = 0;
}

VPNStatsBase& VPNStatsBase::operator=(const VPNStatsBase& other)
{
    if (this == &other)
    {
        return *this;
    }
    // As both records share this one lock, two threads assigning a pair of records in opposite
    // directions cannot deadlock on it.
    CAutoLock lock(sm_statsLock);
    ApiUtil::ApiStringMapCopy(other.m_statsMap, m_statsMap);
    ApiUtil::ApiStringMapCopy(other.m_sessionStatsMap, m_sessionStatsMap);
    m_hasSessionInfo = other.m_hasSessionInfo;
    m_stateText = other.m_stateText;
    for (int family = 0; family < 2; ++family)
    {
        m_appliedSecureRouteCount[family] = other.m_appliedSecureRouteCount[family];
        m_appliedNonsecureRouteCount[family] = other.m_appliedNonsecureRouteCount[family];
    }
    synchronizeLists(other);
    return *this;
}

VPNStatsBase::~VPNStatsBase()
{
    // Waits for a reader that is walking the lists under the lock before their entries go.
    CAutoLock lock(sm_statsLock);
    clearProtocolInfo();
    clearSecureRoutes();
    clearNonSecureRoutes();
    clearFirewallInfo();
}

// An empty statistics value is returned as it is and hides a session value, whereas an empty
// session value gives way to NotAvailable. The result refers to the stored string, not to a copy:
// storing the same label again ends its life, so a caller that keeps the text must copy it.
const std::string& VPNStatsBase::getStatValue(const std::string& label)
{
    CAutoLock lock(sm_statsLock);
    const auto stat = m_statsMap.find(label);
    if (stat != m_statsMap.end())
    {
        return stat->second;
    }
    const auto session = m_sessionStatsMap.find(label);
    if (session != m_sessionStatsMap.end() && !session->second.empty())
    {
        return session->second;
    }
    return NotAvailable;
}

void VPNStatsBase::setStatValue(std::map<std::string, std::string>& map, const std::string& label, std::string value)
{
    CAutoLock lock(sm_statsLock);
    // emplace leaves an existing entry untouched, so the old one has to go first. label must not
    // refer to the key inside this map, because erase destroys that key before emplace reads it.
    map.erase(label);
    map.emplace(label, std::move(value));
}

// Writes to the map that getStatValue searches first, so the value takes precedence over a session
// value with the same label.
void VPNStatsBase::setStatValue(const std::string& label, std::string value)
{
    setStatValue(m_statsMap, label, std::move(value));
}

// The lock is released on return, so it does not cover the caller's use of the list. A caller that
// walks it while another thread may change the record must hold sm_statsLock itself; the other
// list getters work the same way.
std::list<RouteInfo*>& VPNStatsBase::getSecureRoutes()
{
    CAutoLock lock(sm_statsLock);
    return m_secureRoutes.items();
}

std::list<RouteInfo*>& VPNStatsBase::getNonsecureRoutes()
{
    CAutoLock lock(sm_statsLock);
    return m_nonsecureRoutes.items();
}

std::list<ProtocolInfo*>& VPNStatsBase::getProtocolInfo()
{
    CAutoLock lock(sm_statsLock);
    return m_protocolInfo.items();
}

std::list<FirewallInfo*>& VPNStatsBase::getFirewallInfo()
{
    CAutoLock lock(sm_statsLock);
    return m_firewallInfo.items();
}

// Takes no lock, like the other clear and add methods; the destructor calls it with sm_statsLock
// already held.
void VPNStatsBase::clearProtocolInfo()
{
    m_protocolInfo.clear();
}

void VPNStatsBase::clearSecureRoutes()
{
    m_secureRoutes.clear();
}

void VPNStatsBase::clearNonSecureRoutes()
{
    m_nonsecureRoutes.clear();
}

void VPNStatsBase::clearFirewallInfo()
{
    m_firewallInfo.clear();
}

void VPNStatsBase::addProtocolInfo(std::unique_ptr<ProtocolInfo> protocol)
{
    m_protocolInfo.add(std::move(protocol));
}

void VPNStatsBase::addRoute(bool secure, std::unique_ptr<RouteInfo> route)
{
    (secure ? m_secureRoutes : m_nonsecureRoutes).add(std::move(route));
}

void VPNStatsBase::addFirewallInfo(std::unique_ptr<FirewallInfo> rule)
{
    m_firewallInfo.add(std::move(rule));
}

// family indexes a two-element array without a check, so it must be 0 or 1. The count may exceed
// the number of listed routes, which is what writeRoutes reports.
void VPNStatsBase::setAppliedRouteCount(bool secure, unsigned family, std::uint16_t count)
{
    (secure ? m_appliedSecureRouteCount : m_appliedNonsecureRouteCount)[family] = count;
}

void VPNStatsBase::synchronizeLists(const VPNStatsBase& other)
{
    if (this == &other)
    {
        return;
    }
    // operator= already holds the lock at this point; taking it again covers callers that copy the
    // lists alone.
    CAutoLock lock(sm_statsLock);
    m_protocolInfo = other.m_protocolInfo;
    m_secureRoutes = other.m_secureRoutes;
    m_nonsecureRoutes = other.m_nonsecureRoutes;
    m_firewallInfo = other.m_firewallInfo;
}

// Rules are compared pair by pair in list order, so the same rules in a different order count as
// unequal.
bool VPNStatsBase::IsFirewallInfoEqual(VPNStatsBase& other)
{
    CAutoLock lock(sm_statsLock);
    if (m_firewallInfo.items().size() != other.m_firewallInfo.items().size())
    {
        return false;
    }
    // The sizes were found equal above, so this iterator can advance with the loop without an end
    // test of its own.
    auto theirs = other.m_firewallInfo.items().begin();
    for (const FirewallInfo* mine : m_firewallInfo.items())
    {
        const FirewallInfo* rule = *theirs++;
        if (mine == nullptr || rule == nullptr)
        {
            // At least one pointer is null here, so they are equal only when both are.
            if (mine != rule)
            {
                return false;
            }
            continue;
        }
        if (mine->getDstAddr() != rule->getDstAddr() || mine->getDstPortRange() != rule->getDstPortRange() ||
            mine->getInterface() != rule->getInterface() || mine->getPermission() != rule->getPermission() ||
            mine->getProtocol() != rule->getProtocol() || mine->getSrcPortRange() != rule->getSrcPortRange())
        {
            return false;
        }
    }
    return true;
}

// The table has no terminating null, so callers must stop at VPN_STATS_LABEL_COUNT.
const char* const* VPNStatsBase::getVpnStatsStringTable()
{
    return sm_pVpnStatsStringTable;
}

// Session values are left out. Lines follow the sorted order of the map, not the table, so "Bytes
// Received: " comes before "Bytes Sent: ".
void VPNStatsBase::StreamStats(std::ostream& out)
{
    writeHeader(out);
    CAutoLock lock(sm_statsLock);
    for (const auto& [label, value] : m_statsMap)
    {
        out << kIndent << label << " " << value << std::endl;
    }
    out << std::endl;
}

// The lock is held from the first value to the last rule, so the output shows one consistent
// state; a slow stream keeps other threads waiting for that long.
std::ostream& operator<<(std::ostream& out, VPNStatsBase& stats)
{
    writeHeader(out);
    CAutoLock lock(VPNStatsBase::sm_statsLock);
    // The reference binds to a temporary string built from the table entry, which lives until the
    // function ends.
    const std::string& stateLabel = VPNStatsBase::sm_pVpnStatsStringTable[0];
    out << kIndent << stateLabel << " " << stats.getStatValue(stateLabel) << std::endl;
    for (const auto& [label, value] : stats.m_statsMap)
    {
        out << kIndent << label << " " << value << std::endl;
    }
    out << std::endl;

    std::string heading;
    MsgCatalog::getMessage("Protocol Info", heading);
    out << heading << std::endl;
    for (const ProtocolInfo* protocol : stats.m_protocolInfo.items())
    {
        if (protocol == nullptr)
        {
            continue;
        }
        out << kIndent << (protocol->isActive() ? "Active Protocol" : "Inactive Protocol") << std::endl;
        for (const auto& [label, value] : protocol->getProtocolMap())
        {
            out << kIndent << kIndent << label << " " << value << std::endl;
        }
    }
    out << std::endl;

    // Looked up under the "Connection Mode" labels at 29 and 30, although the printed caption
    // differs. getStatValue supplies the not-available text when no mode is stored.
    out << "Tunnel Mode (IPv4): " << stats.getStatValue(VPNStatsBase::sm_pVpnStatsStringTable[29]) << std::endl;
    out << "Tunnel Mode (IPv6): " << stats.getStatValue(VPNStatsBase::sm_pVpnStatsStringTable[30]) << std::endl;
    out << std::endl;

    out << "Routes" << std::endl;
    writeRoutes(out, "Secure Routes", stats.m_secureRoutes.items(), stats.m_appliedSecureRouteCount);
    writeRoutes(out, "Non-tunneled Routes", stats.m_nonsecureRoutes.items(), stats.m_appliedNonsecureRouteCount);

    out << "Firewall Rules" << std::endl;
    if (!stats.m_firewallInfo.items().empty())
    {
        out << kIndent << "Firewall Rules" << std::endl;
        for (const FirewallInfo* rule : stats.m_firewallInfo.items())
        {
            if (rule != nullptr)
            {
                out << kIndent << kIndent << *rule;
            }
        }
        out << std::endl;
    }
    return out;
}
