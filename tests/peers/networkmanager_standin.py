#!/usr/bin/env python3
"""A stand-in for NetworkManager's D-Bus service, for the tests of the
NetworkManager client.

It connects to the bus at --address (a private dbus-daemon that the test
started, never the machine's system bus), exports the objects that the fixture
describes, owns "org.freedesktop.NetworkManager" and prints "ready". It stops on
SIGTERM, or by itself after --max-seconds.

The fixture is a JSON file:
  version             the manager's "Version" (default "1.22.10")
  dns_mode            the DNS manager's "Mode" (default "default")
  device_by_ip_iface  false makes "GetDeviceByIpIface" fail for every name, so
                      that clients walk "GetDevices" (default true)
  devices             a list; device N (from 1) is .../Devices/N with:
    interface         its "IpInterface"
    ip4, ip6          {"nameservers": [texts], "searches": [...], "domains": [...]}
                      for .../IP4Config/N or .../IP6Config/N; absent gives "/"
    dhcp4             the string options of .../DHCP4Config/N; absent gives "/"
    connection        {"id": text, "settings": GVariant text of a{sa{sv}}} for
                      .../ActiveConnection/N and .../Settings/N, listed in the
                      manager's "ActiveConnections"; "settings" null makes
                      "GetSettings" fail; absent: no active connection ("/")
  properties          {path: {interface: {name: GVariant text or null}}}: typed
                      values put over the ones above (null removes a property)

Test control, on the object "/test/standin", interface "test.standin.Control":
  EmitPropertiesChanged(o path, s interface, a{sv} changed)
                      emits "PropertiesChanged" (interface, changed, []) from path
  SetProperty(o path, s interface, s name, v value)
                      replaces a value (of the same type)
  TakeCalls() -> a(ssav)
                      every call received since the last TakeCalls, in order:
                      (object path, "interface.member", arguments); property reads
                      and writes appear as "org.freedesktop.DBus.Properties.Get"
                      and ".Set" with their arguments
"""

import argparse
import json
import socket
import struct
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NM = "org.freedesktop.NetworkManager"
ROOT = "/org/freedesktop/NetworkManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
DEVICE = NM + ".Device"
ACTIVE = NM + ".Connection.Active"
SETTINGS = NM + ".Settings.Connection"
CONTROL_PATH = "/test/standin"
CONTROL = "test.standin.Control"

METHODS = {
    NM: """<method name="GetDeviceByIpIface"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
           <method name="GetDevices"><arg type="ao" direction="out"/></method>""",
    DEVICE: """<method name="Reapply"><arg type="a{sa{sv}}" direction="in"/><arg type="t" direction="in"/>
               <arg type="u" direction="in"/></method>""",
    SETTINGS: """<method name="GetSettings"><arg type="a{sa{sv}}" direction="out"/></method>""",
    CONTROL: """<method name="EmitPropertiesChanged"><arg type="o" direction="in"/><arg type="s" direction="in"/>
                <arg type="a{sv}" direction="in"/></method>
                <method name="SetProperty"><arg type="o" direction="in"/><arg type="s" direction="in"/>
                <arg type="s" direction="in"/><arg type="v" direction="in"/></method>
                <method name="TakeCalls"><arg type="a(ssav)" direction="out"/></method>""",
}


def ipv4_word(text):
    # The address's bytes in network order, read as a native 32-bit number.
    return struct.unpack("=I", socket.inet_pton(socket.AF_INET, text))[0]


def ipv6_bytes(text):
    return list(socket.inet_pton(socket.AF_INET6, text))


class Standin:
    def __init__(self, fixture):
        self.fixture = fixture
        # path -> interface -> property -> GLib.Variant
        self.objects = {}
        self.settings = {}
        self.calls = []
        self.build()

    def put(self, path, interface, name, signature, value):
        self.objects.setdefault(path, {}).setdefault(interface, {})[name] = GLib.Variant(signature, value)

    def build(self):
        fixture = self.fixture
        active = []
        self.objects[ROOT] = {NM: {}}
        self.put(ROOT, NM, "Version", "s", fixture.get("version", "1.22.10"))
        self.put(ROOT + "/DnsManager", NM + ".DnsManager", "Mode", "s", fixture.get("dns_mode", "default"))
        for number, device in enumerate(fixture.get("devices", []), start=1):
            path = "%s/Devices/%d" % (ROOT, number)
            self.objects[path] = {DEVICE: {}}
            self.put(path, DEVICE, "IpInterface", "s", device["interface"])
            self.put(path, DEVICE, "Managed", "b", False)
            for key, kind, to_server, server_type in (("ip4", "IP4Config", ipv4_word, "au"),
                                                     ("ip6", "IP6Config", ipv6_bytes, "aay")):
                config = device.get(key)
                config_path = "/"
                if config is not None:
                    config_path = "%s/%s/%d" % (ROOT, kind, number)
                    interface = NM + "." + kind
                    servers = [to_server(text) for text in config.get("nameservers", [])]
                    self.put(config_path, interface, "Nameservers", server_type, servers)
                    self.put(config_path, interface, "Searches", "as", config.get("searches", []))
                    self.put(config_path, interface, "Domains", "as", config.get("domains", []))
                    self.put(config_path, interface, "Device", "o", path)
                self.put(path, DEVICE, kind.replace("IP", "Ip"), "o", config_path)
            dhcp_path = "/"
            if device.get("dhcp4") is not None:
                dhcp_path = "%s/DHCP4Config/%d" % (ROOT, number)
                options = {name: GLib.Variant("s", text) for name, text in device["dhcp4"].items()}
                self.put(dhcp_path, NM + ".DHCP4Config", "Options", "a{sv}", options)
            self.put(path, DEVICE, "Dhcp4Config", "o", dhcp_path)
            active_path = "/"
            connection = device.get("connection")
            if connection is not None:
                active_path = "%s/ActiveConnection/%d" % (ROOT, number)
                settings_path = "%s/Settings/%d" % (ROOT, number)
                self.put(active_path, ACTIVE, "Id", "s", connection.get("id", device["interface"]))
                self.put(active_path, ACTIVE, "Devices", "ao", [path])
                self.put(active_path, ACTIVE, "Connection", "o", settings_path)
                self.objects.setdefault(settings_path, {}).setdefault(SETTINGS, {})
                text = connection.get("settings")
                self.settings[settings_path] = (None if text is None else
                                                GLib.Variant.parse(GLib.VariantType("a{sa{sv}}"), text))
                active.append(active_path)
            self.put(path, DEVICE, "ActiveConnection", "o", active_path)
        self.put(ROOT, NM, "ActiveConnections", "ao", active)
        for path, interfaces in fixture.get("properties", {}).items():
            for interface, values in interfaces.items():
                properties = self.objects.setdefault(path, {}).setdefault(interface, {})
                for name, text in values.items():
                    if text is None:
                        properties.pop(name, None)
                    else:
                        properties[name] = GLib.Variant.parse(None, text)

    def register(self, connection):
        for path, interfaces in sorted(self.objects.items()):
            for interface, properties in interfaces.items():
                self.register_one(connection, path, interface, properties)
        self.register_one(connection, CONTROL_PATH, CONTROL, {})

    def register_one(self, connection, path, interface, properties):
        members = METHODS.get(interface, "")
        for name, value in properties.items():
            members += '<property name="%s" type="%s" access="readwrite"/>' % (name, value.get_type_string())
        xml = '<node><interface name="%s">%s</interface></node>' % (interface, members)
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        connection.register_object(path, info, self.on_call, self.on_get, self.on_set)

    def on_get(self, connection, sender, path, interface, name):
        self.calls.append((path, PROPERTIES + ".Get", GLib.Variant("(ss)", (interface, name))))
        return self.objects[path][interface][name]

    def on_set(self, connection, sender, path, interface, name, value):
        self.calls.append((path, PROPERTIES + ".Set", GLib.Variant("(ssv)", (interface, name, value))))
        self.objects[path][interface][name] = value
        return True

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if interface == CONTROL:
            return self.on_control(connection, method, parameters, invocation)
        self.calls.append((path, interface + "." + method, parameters))
        if method == "GetDeviceByIpIface":
            name = parameters.unpack()[0]
            for device_path, interfaces in self.objects.items():
                device = interfaces.get(DEVICE, {})
                if self.fixture.get("device_by_ip_iface", True) and "IpInterface" in device \
                        and device["IpInterface"].unpack() == name:
                    return invocation.return_value(GLib.Variant("(o)", (device_path,)))
            return invocation.return_dbus_error(NM + ".UnknownDevice", "No device found for the requested iface.")
        if method == "GetDevices":
            devices = sorted(path for path, interfaces in self.objects.items() if DEVICE in interfaces)
            return invocation.return_value(GLib.Variant("(ao)", (devices,)))
        if method == "GetSettings":
            settings = self.settings.get(path)
            if settings is None:
                return invocation.return_dbus_error(NM + ".Settings.PermissionDenied", "Settings cannot be read.")
            return invocation.return_value(GLib.Variant.new_tuple(settings))
        return invocation.return_value(None)

    def on_control(self, connection, method, parameters, invocation):
        if method == "EmitPropertiesChanged":
            path, interface = parameters.get_child_value(0).unpack(), parameters.get_child_value(1).unpack()
            body = GLib.Variant.new_tuple(GLib.Variant("s", interface), parameters.get_child_value(2),
                                          GLib.Variant("as", []))
            connection.emit_signal(None, path, PROPERTIES, "PropertiesChanged", body)
            return invocation.return_value(None)
        if method == "SetProperty":
            path, interface, name = (parameters.get_child_value(i).unpack() for i in range(3))
            self.objects[path][interface][name] = parameters.get_child_value(3).get_variant()
            return invocation.return_value(None)
        calls = [GLib.Variant.new_tuple(GLib.Variant("s", path), GLib.Variant("s", member),
                                        GLib.Variant("av", [args.get_child_value(i) for i in range(args.n_children())]))
                 for path, member, args in self.calls]
        self.calls = []
        return invocation.return_value(GLib.Variant.new_tuple(GLib.Variant.new_array(GLib.VariantType("(ssav)"),
                                                                                     calls)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--max-seconds", type=int, default=120)
    args = parser.parse_args()
    with open(args.fixture, encoding="utf-8") as stream:
        # Control characters allowed in strings: long GVariant texts may span lines.
        standin = Standin(json.load(stream, strict=False))

    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    connection = Gio.DBusConnection.new_for_address_sync(args.address, flags, None, None)
    standin.register(connection)
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", GLib.Variant("(su)", (NM, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("could not own " + NM)
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(args.max_seconds, loop.quit)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
