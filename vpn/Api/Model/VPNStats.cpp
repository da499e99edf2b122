/*
 * Gives names to the entries of the shared string table and offers a record's values and lists
 * through VPNStats, leaving storage, locking and fallback texts to VPNStatsBase. A client passes
 * one of these constants to getStatValue for the value and to getTranslatedLabel for the caption,
 * so one string serves as both map key and catalogue key.
 */
#include "Api/Model/VPNStats.h"

#include "Common/i18n/MsgCatalog.h"

// Each constant is tied to its table entry by position alone, so inserting or moving an entry
// silently shifts the constants after it. The table holds only literals and is set up before these
// strings are constructed, whichever source file is initialized first; static objects of other
// files cannot count on these strings in the same way.
const std::string VPNStats::State = VPNStatsBase::sm_pVpnStatsStringTable[0];
const std::string VPNStats::TimeConnected = VPNStatsBase::sm_pVpnStatsStringTable[1];
const std::string VPNStats::BytesSent = VPNStatsBase::sm_pVpnStatsStringTable[2];
const std::string VPNStats::BytesReceived = VPNStatsBase::sm_pVpnStatsStringTable[3];
const std::string VPNStats::PacketsSent = VPNStatsBase::sm_pVpnStatsStringTable[4];
const std::string VPNStats::PacketsReceived = VPNStatsBase::sm_pVpnStatsStringTable[5];
const std::string VPNStats::ControlBytesSent = VPNStatsBase::sm_pVpnStatsStringTable[6];
const std::string VPNStats::ControlBytesReceived = VPNStatsBase::sm_pVpnStatsStringTable[7];
const std::string VPNStats::ControlPacketsSent = VPNStatsBase::sm_pVpnStatsStringTable[8];
const std::string VPNStats::ControlPacketsReceived = VPNStatsBase::sm_pVpnStatsStringTable[9];
const std::string VPNStats::EncryptedBytesSent = VPNStatsBase::sm_pVpnStatsStringTable[10];
const std::string VPNStats::EncryptedBytesReceived = VPNStatsBase::sm_pVpnStatsStringTable[11];
const std::string VPNStats::EncryptedPacketsSent = VPNStatsBase::sm_pVpnStatsStringTable[12];
const std::string VPNStats::EncryptedPacketsReceived = VPNStatsBase::sm_pVpnStatsStringTable[13];
const std::string VPNStats::CompressedBytesSent = VPNStatsBase::sm_pVpnStatsStringTable[14];
const std::string VPNStats::CompressedBytesReceived = VPNStatsBase::sm_pVpnStatsStringTable[15];
const std::string VPNStats::CompressedPacketsSent = VPNStatsBase::sm_pVpnStatsStringTable[16];
const std::string VPNStats::CompressedPacketsReceived = VPNStatsBase::sm_pVpnStatsStringTable[17];
const std::string VPNStats::InboundDiscarded = VPNStatsBase::sm_pVpnStatsStringTable[18];
const std::string VPNStats::OutboundDiscarded = VPNStatsBase::sm_pVpnStatsStringTable[19];
const std::string VPNStats::InboundBypassed = VPNStatsBase::sm_pVpnStatsStringTable[20];
const std::string VPNStats::OutboundBypassed = VPNStatsBase::sm_pVpnStatsStringTable[21];
const std::string VPNStats::ClientAddress = VPNStatsBase::sm_pVpnStatsStringTable[22];
const std::string VPNStats::ServerAddress = VPNStatsBase::sm_pVpnStatsStringTable[23];
const std::string VPNStats::ClientAddressV6 = VPNStatsBase::sm_pVpnStatsStringTable[24];
// The name and the text differ here: entry 25 reads "Connected To: ", and that exact text, with
// its colon and trailing space, is the key.
const std::string VPNStats::ServerHostName = VPNStatsBase::sm_pVpnStatsStringTable[25];
const std::string VPNStats::ProxyAddress = VPNStatsBase::sm_pVpnStatsStringTable[26];
const std::string VPNStats::ProxyHostName = VPNStatsBase::sm_pVpnStatsStringTable[27];
const std::string VPNStats::ProxyPort = VPNStatsBase::sm_pVpnStatsStringTable[28];
const std::string VPNStats::TunnelingMode = VPNStatsBase::sm_pVpnStatsStringTable[29];
const std::string VPNStats::TunnelingModeV6 = VPNStatsBase::sm_pVpnStatsStringTable[30];
const std::string VPNStats::DynamicTunnelExclusion = VPNStatsBase::sm_pVpnStatsStringTable[31];
const std::string VPNStats::DynamicTunnelInclusion = VPNStatsBase::sm_pVpnStatsStringTable[32];
// This entry and the next two are words for values, not labels to look up.
const std::string VPNStats::Enabled = VPNStatsBase::sm_pVpnStatsStringTable[33];
const std::string VPNStats::Disabled = VPNStatsBase::sm_pVpnStatsStringTable[34];
const std::string VPNStats::Unconfirmed = VPNStatsBase::sm_pVpnStatsStringTable[35];
const std::string VPNStats::FipsMode = VPNStatsBase::sm_pVpnStatsStringTable[36];
const std::string VPNStats::TrustedNetworkDetectionMode = VPNStatsBase::sm_pVpnStatsStringTable[37];
const std::string VPNStats::AlwaysOnMode = VPNStatsBase::sm_pVpnStatsStringTable[38];
const std::string VPNStats::NetworkStatus = VPNStatsBase::sm_pVpnStatsStringTable[39];
const std::string VPNStats::DAPMessage = VPNStatsBase::sm_pVpnStatsStringTable[40];
const std::string VPNStats::WURVHost = VPNStatsBase::sm_pVpnStatsStringTable[41];
const std::string VPNStats::WURVStatus = VPNStatsBase::sm_pVpnStatsStringTable[42];
const std::string VPNStats::AdministrativeDomain = VPNStatsBase::sm_pVpnStatsStringTable[43];
const std::string VPNStats::ProfileName = VPNStatsBase::sm_pVpnStatsStringTable[44];
const std::string VPNStats::SessionDisconnect = VPNStatsBase::sm_pVpnStatsStringTable[45];
// Index 46 is the last valid one, as the table has 47 entries.
const std::string VPNStats::MgmtTunState = VPNStatsBase::sm_pVpnStatsStringTable[46];

// The qualified name reaches the base version; an unqualified call would find this method again
// and recurse without end. The same holds for the list getters below.
const std::string& VPNStats::getStatValue(const std::string& label)
{
    return VPNStatsBase::getStatValue(label);
}

// The caller gets the record's own list, not a copy, and the entries still belong to the record,
// so it must not delete them.
std::list<RouteInfo*>& VPNStats::getSecureRoutes()
{
    return VPNStatsBase::getSecureRoutes();
}

std::list<RouteInfo*>& VPNStats::getNonsecureRoutes()
{
    return VPNStatsBase::getNonsecureRoutes();
}

std::list<ProtocolInfo*>& VPNStats::getProtocolInfo()
{
    return VPNStatsBase::getProtocolInfo();
}

std::list<FirewallInfo*>& VPNStats::getFirewallInfo()
{
    return VPNStatsBase::getFirewallInfo();
}

// The label is looked up exactly as it stands in the table, punctuation and trailing space
// included, so a trimmed label is a different key.
std::string VPNStats::getTranslatedLabel(const std::string& label)
{
    std::string text;
    MsgCatalog::getMessage(label.c_str(), text);
    return text;
}
