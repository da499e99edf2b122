/*
 * Gives applications a read view of the tunnel statistics by adding label constants and accessors
 * to VPNStatsBase, which holds all the data and the shared lock. A reader passes one of the
 * constants to getStatValue and walks routes, protocols and firewall rules through the list
 * accessors. The class has no fields of its own, so copying a record is entirely the base's work.
 */
#pragma once

#include <list>
#include <string>

#include "Api/Model/VPNStatsBase.h"

// The statistics record as applications receive it. Values are read by label,
// with the labels below.
class VPNStats : public VPNStatsBase
{
public:
    VPNStats() = default;
    VPNStats(const VPNStats& other) = default;
    VPNStats& operator=(const VPNStats& other) = default;
    ~VPNStats() override = default;

    // Hides the base method of the same name, which is not virtual: a call through a VPNStatsBase
    // reference runs the base version. The result is a reference, so copy the text if it must
    // outlive a later change to the record.
    const std::string& getStatValue(const std::string& label);
    // The base keeps its lists in OwnedPtrList, so the elements belong to the record: don't delete
    // them, and don't keep their pointers after the list is cleared or the record destroyed.
    std::list<RouteInfo*>& getSecureRoutes();
    std::list<RouteInfo*>& getNonsecureRoutes();
    std::list<ProtocolInfo*>& getProtocolInfo();
    std::list<FirewallInfo*>& getFirewallInfo();

    // The catalogue's text for a label or value text.
    static std::string getTranslatedLabel(const std::string& label);

    // These are std::string objects built at run time, so static initialisers in other source
    // files must not rely on them.
    static const std::string State;
    static const std::string TimeConnected;
    static const std::string BytesSent;
    static const std::string BytesReceived;
    static const std::string PacketsSent;
    static const std::string PacketsReceived;
    static const std::string ControlBytesSent;
    static const std::string ControlBytesReceived;
    static const std::string ControlPacketsSent;
    static const std::string ControlPacketsReceived;
    static const std::string EncryptedBytesSent;
    static const std::string EncryptedBytesReceived;
    static const std::string EncryptedPacketsSent;
    static const std::string EncryptedPacketsReceived;
    static const std::string CompressedBytesSent;
    static const std::string CompressedBytesReceived;
    static const std::string CompressedPacketsSent;
    static const std::string CompressedPacketsReceived;
    static const std::string InboundDiscarded;
    static const std::string OutboundDiscarded;
    static const std::string InboundBypassed;
    static const std::string OutboundBypassed;
    static const std::string ClientAddress;
    static const std::string ServerAddress;
    static const std::string ClientAddressV6;
    static const std::string ServerHostName;
    static const std::string ProxyAddress;
    static const std::string ProxyHostName;
    static const std::string ProxyPort;
    static const std::string TunnelingMode;
    static const std::string TunnelingModeV6;
    static const std::string DynamicTunnelExclusion;
    static const std::string DynamicTunnelInclusion;
    static const std::string Enabled;
    static const std::string Disabled;
    static const std::string Unconfirmed;
    static const std::string FipsMode;
    static const std::string TrustedNetworkDetectionMode;
    static const std::string AlwaysOnMode;
    static const std::string NetworkStatus;
    static const std::string DAPMessage;
    static const std::string WURVHost;
    static const std::string WURVStatus;
    static const std::string AdministrativeDomain;
    static const std::string ProfileName;
    static const std::string SessionDisconnect;
    static const std::string MgmtTunState;
};
