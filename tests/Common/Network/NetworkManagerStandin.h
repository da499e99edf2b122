#pragma once

// A private message bus in place of the system bus, and the NetworkManager
// stand-in of tests/peers on it, for code that runs inside a PrivateNamespace
// child (runFunction). The bus is a dbus-daemon with tests/peers/networkmanager_bus.conf
// on a socket in a temporary folder; DBUS_SYSTEM_BUS_ADDRESS points the child at
// it, so the machine's system bus is never touched. Both programs end with the
// object (or with the child).

#include <gio/gio.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Network/NetworkManager/GLibPointers.h"
#include "NetNamespace.h"
#include "PrivateNamespace.h"

namespace vqc_test
{

// One call the stand-in received.
struct StandinCall
{
    std::string path;
    // "interface.member"; property reads and writes are
    // "org.freedesktop.DBus.Properties.Get" and ".Set".
    std::string member;
    // The arguments, an "av".
    GVariantPtr arguments;

    // The argument at index, unboxed; null when there is none.
    GVariantPtr argument(gsize index) const
    {
        if (index >= g_variant_n_children(arguments.get()))
        {
            return nullptr;
        }
        const GVariantPtr boxed(g_variant_get_child_value(arguments.get(), index));
        return GVariantPtr(g_variant_get_variant(boxed.get()));
    }

    // The member and its arguments printed, e.g. "org.freedesktop.DBus.Properties.Get
    // ['org.freedesktop.NetworkManager', 'Version']".
    std::string text() const
    {
        std::string out = member;
        for (gsize index = 0; index < g_variant_n_children(arguments.get()); ++index)
        {
            const GCharPtr printed(g_variant_print(argument(index).get(), FALSE));
            out += std::string(index == 0 ? " " : ", ") + printed.get();
        }
        return out;
    }
};

inline std::string printed(GVariant* value)
{
    if (value == nullptr)
    {
        return "(none)";
    }
    const GCharPtr text(g_variant_print(value, TRUE));
    return text.get();
}

// True when value equals the GVariant text read with value's type.
inline bool sameValue(GVariant* value, const std::string& text)
{
    if (value == nullptr)
    {
        return false;
    }
    const GVariantPtr wanted(g_variant_parse(g_variant_get_type(value), text.c_str(), nullptr, nullptr, nullptr));
    return wanted != nullptr && g_variant_equal(value, wanted.get());
}

// The calls whose member ends with suffix.
inline std::vector<const StandinCall*> callsTo(const std::vector<StandinCall>& calls, const std::string& suffix)
{
    std::vector<const StandinCall*> matching;
    for (const StandinCall& call : calls)
    {
        if (call.member.size() >= suffix.size() &&
            call.member.compare(call.member.size() - suffix.size(), suffix.size(), suffix) == 0)
        {
            matching.push_back(&call);
        }
    }
    return matching;
}

// Runs body in a PrivateNamespace child in which GLib's warnings and criticals end
// the child. The child must pass its checks and leave no sanitizer report (its
// quick exit skips the sanitizers' own exit status).
inline void runInNamespace(const std::function<void(Checks&)>& body)
{
    PrivateNamespace ns;
    const RunResult result = ns.runFunction(
        [&]
        {
            g_log_set_always_fatal(
                static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
            Checks checks;
            body(checks);
            return checks.status();
        },
        std::chrono::seconds(90));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
}

class PrivateSystemBus
{
public:
    PrivateSystemBus()
    {
        char folder[] = "/tmp/vqc-nm-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
        {
            throw std::runtime_error("mkdtemp failed");
        }
        m_folder = folder;
        const std::string address = "unix:path=" + m_folder + "/system_bus_socket";
        m_daemon = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--print-address=1", "--address=" + address,
                                     "--config-file=" + std::string(VQC_PEERS_DIR) + "/networkmanager_bus.conf"});
        if (!m_daemon->waitForLine("unix:"))
        {
            throw std::runtime_error("the private bus did not start");
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }

    ~PrivateSystemBus()
    {
        m_standin.reset();
        m_daemon.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Starts the stand-in with a JSON fixture (see tests/peers/networkmanager_standin.py)
    // and returns once it owns NetworkManager's name.
    void startNetworkManager(const std::string& fixture)
    {
        const std::string path = m_folder + "/fixture.json";
        writeFile(path, fixture);
        m_standin = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", std::string(VQC_PEERS_DIR) + "/networkmanager_standin.py",
                                     "--address", ::getenv("DBUS_SYSTEM_BUS_ADDRESS"), "--fixture", path});
        if (!m_standin->waitForLine("ready"))
        {
            throw std::runtime_error("the NetworkManager stand-in did not start");
        }
    }

    // Ends the bus itself, as when the system bus goes away.
    void stopBus()
    {
        m_standin.reset();
        m_daemon.reset();
    }

    // Has the stand-in emit "PropertiesChanged" from path for interface with the
    // changed properties given as GVariant text of an a{sv}.
    void emitPropertiesChanged(const std::string& path, const std::string& interface, const std::string& changed)
    {
        control("EmitPropertiesChanged",
                g_variant_new("(os@a{sv})", path.c_str(), interface.c_str(), parse("a{sv}", changed)), nullptr);
    }

    // Replaces a property of the stand-in; value is GVariant text of the same type.
    void setProperty(const std::string& path, const std::string& interface, const std::string& name,
                     const std::string& value)
    {
        control("SetProperty",
                g_variant_new("(ossv)", path.c_str(), interface.c_str(), name.c_str(), parse(nullptr, value)), nullptr);
    }

    // The calls received since the last take.
    std::vector<StandinCall> takeCalls()
    {
        const GVariantPtr reply = control("TakeCalls", nullptr, G_VARIANT_TYPE("(a(ssav))"));
        std::vector<StandinCall> calls;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(a(ssav))", &iter);
        const gchar* path = nullptr;
        const gchar* member = nullptr;
        GVariant* arguments = nullptr;
        while (g_variant_iter_next(iter, "(&s&s@av)", &path, &member, &arguments))
        {
            calls.push_back(StandinCall{path, member, GVariantPtr(arguments)});
        }
        g_variant_iter_free(iter);
        return calls;
    }

private:
    static GVariant* parse(const char* type, const std::string& text)
    {
        GError* error = nullptr;
        GVariant* value =
            g_variant_parse(type != nullptr ? G_VARIANT_TYPE(type) : nullptr, text.c_str(), nullptr, nullptr, &error);
        if (value == nullptr)
        {
            const std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("bad GVariant text " + text + ": " + message);
        }
        return value;
    }

    // Calls the stand-in's control interface over the (private) system bus, on the
    // connection the code under test shares, so that what it sent before arrives first.
    GVariantPtr control(const char* method, GVariant* parameters, const GVariantType* replyType)
    {
        GError* error = nullptr;
        const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
        GVariant* reply = nullptr;
        if (bus != nullptr)
        {
            reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.NetworkManager", "/test/standin",
                                                "test.standin.Control", method, parameters, replyType,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        }
        if (reply == nullptr)
        {
            const std::string message = error != nullptr ? error->message : "no bus";
            if (error != nullptr)
            {
                g_error_free(error);
            }
            throw std::runtime_error(std::string("control call ") + method + " failed: " + message);
        }
        return GVariantPtr(reply);
    }

    std::string m_folder;
    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<ChildProcess> m_standin;
};

} // namespace vqc_test
