#pragma once

#include <gio/gio.h>

#include <string>

#include "Common/Network/NetworkManager/GLibPointers.h"

// A small synchronous client of one D-Bus service: every call creates its own
// proxy for the object and interface, makes one blocking call with the default
// timeout and releases the proxy. Nothing is cached and nothing is logged; the
// caller logs. Safe to use from several threads at once.
class CDBusClient
{
public:
    static constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";

    // service is the peer's well-known bus name; flags are those of every proxy.
    CDBusClient(const std::string& service, const GBusType& busType, const GDBusProxyFlags& proxyFlags);
    virtual ~CDBusClient() = default;

    // Calls method on the object's interface with parameters (floating references
    // are consumed; may be null for none). 0 with the reply, a tuple;
    // GLOBAL_ERROR_UNEXPECTED with a reply that is not a tuple; GLOBAL_ERROR_BAD_PARAMETER
    // for an empty or malformed path, interface or method name (no call made);
    // GLOBAL_ERROR_NULL_POINTER when the proxy or the call failed (no reply).
    [[nodiscard]] long CallMethod(const std::string& objectPath, const std::string& interfaceName,
                                  const std::string& method, GVariant* parameters, GVariantPtr& reply) const;

    // Reads one property through the properties interface's "Get": 0 with the value
    // (unboxed from its variant); GLOBAL_ERROR_BAD_PARAMETER for an empty argument;
    // the failure of the call otherwise, with no value.
    [[nodiscard]] long GetProperty(const std::string& objectPath, const std::string& interfaceName,
                                   const std::string& property, GVariantPtr& value,
                                   const std::string& propertiesInterface = PROPERTIES_INTERFACE) const;

private:
    std::string m_serviceName;
    GBusType m_busType;
    GDBusProxyFlags m_proxyFlags;
};
