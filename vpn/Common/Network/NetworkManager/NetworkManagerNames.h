#pragma once

// The bus name, object paths and interfaces of NetworkManager's D-Bus service
// that the NetworkManager client uses.

namespace NetworkManagerNames
{
constexpr const char SERVICE[] = "org.freedesktop.NetworkManager";
constexpr const char MANAGER_PATH[] = "/org/freedesktop/NetworkManager";
constexpr const char MANAGER[] = "org.freedesktop.NetworkManager";
constexpr const char DEVICE[] = "org.freedesktop.NetworkManager.Device";
constexpr const char DHCP4_CONFIG[] = "org.freedesktop.NetworkManager.DHCP4Config";
constexpr const char IP4_CONFIG[] = "org.freedesktop.NetworkManager.IP4Config";
constexpr const char IP6_CONFIG[] = "org.freedesktop.NetworkManager.IP6Config";
constexpr const char ACTIVE_CONNECTION[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char SETTINGS_CONNECTION[] = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char DNS_MANAGER_PATH[] = "/org/freedesktop/NetworkManager/DnsManager";
constexpr const char DNS_MANAGER[] = "org.freedesktop.NetworkManager.DnsManager";
// The object path NetworkManager gives for "no object".
constexpr const char NO_OBJECT[] = "/";
} // namespace NetworkManagerNames
