/*
 * Makes blocking D-Bus calls to one service and turns each outcome into a status code plus an
 * owned reply. GetProperty is built on CallMethod: it packs the interface and property names,
 * calls "Get" and unboxes the variant that comes back. Arguments are checked before GLib sees
 * them, and the output pointer is emptied first, so a failed call never leaves an earlier value in
 * it.
 */
#include "Common/Network/NetworkManager/CDBusClient.h"

#include "StatusCodes.h"

CDBusClient::CDBusClient(const std::string& service, const GBusType& busType, const GDBusProxyFlags& proxyFlags)
    : m_serviceName(service), m_busType(busType), m_proxyFlags(proxyFlags)
{
}

long CDBusClient::CallMethod(const std::string& objectPath, const std::string& interfaceName, const std::string& method,
                             GVariant* parameters, GVariantPtr& reply) const
{
    reply.reset();
    // Owned here from the start, so that a call refused below does not leak it.
    const GVariantPtr arguments(parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr);
    if (method.empty() || objectPath.empty() || interfaceName.empty())
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    // GIO asserts on malformed names; they are refused here instead.
    if (!g_variant_is_object_path(objectPath.c_str()) || !g_dbus_is_interface_name(interfaceName.c_str()) ||
        !g_dbus_is_member_name(method.c_str()))
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }

    // One error variable serves both steps: the call is made only if the proxy exists, so GLib
    // never gets an error that is already set.
    GError* error = nullptr;
    const GObjectPtr<GDBusProxy> proxy(g_dbus_proxy_new_for_bus_sync(m_busType, m_proxyFlags, nullptr,
                                                                     m_serviceName.c_str(), objectPath.c_str(),
                                                                     interfaceName.c_str(), nullptr, &error));
    GVariant* result = nullptr;
    if (proxy != nullptr)
    {
        result = g_dbus_proxy_call_sync(proxy.get(), method.c_str(), arguments.get(), G_DBUS_CALL_FLAGS_NONE, -1,
                                        nullptr, &error);
    }
    const GErrorPtr failure(error);
    if (result == nullptr)
    {
        return GLOBAL_ERROR_NULL_POINTER;
    }
    // The reply is handed over before its type is tested, so a caller that gets
    // GLOBAL_ERROR_UNEXPECTED still holds it.
    reply.reset(result);
    return g_variant_is_of_type(result, G_VARIANT_TYPE_TUPLE) ? 0 : GLOBAL_ERROR_UNEXPECTED;
}

long CDBusClient::GetProperty(const std::string& objectPath, const std::string& interfaceName,
                              const std::string& property, GVariantPtr& value,
                              const std::string& propertiesInterface) const
{
    value.reset();
    if (objectPath.empty() || interfaceName.empty() || property.empty() || propertiesInterface.empty())
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    // g_variant_new requires valid UTF-8 for "s" values, so this must come before the arguments
    // are built.
    if (!g_utf8_validate(interfaceName.c_str(), -1, nullptr) || !g_utf8_validate(property.c_str(), -1, nullptr))
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    GVariantPtr reply;
    const long result = CallMethod(objectPath, propertiesInterface, "Get",
                                   g_variant_new("(ss)", interfaceName.c_str(), property.c_str()), reply);
    if (result != 0)
    {
        return result;
    }
    // "Get" answers with a tuple holding one variant: a reply of (<'abc'>,) yields the plain
    // string 'abc'. A tuple of another shape leaves value null and ends as
    // GLOBAL_ERROR_NULL_POINTER.
    if (g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)")))
    {
        GVariant* boxed = nullptr;
        g_variant_get(reply.get(), "(v)", &boxed);
        value.reset(boxed);
    }
    return value != nullptr ? 0 : GLOBAL_ERROR_NULL_POINTER;
}
