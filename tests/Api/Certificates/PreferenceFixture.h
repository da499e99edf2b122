#pragma once

// Preference files and local policy for the certificate decisions, written into a
// private namespace on their real paths; withPreferences loads them in the child.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceMgr.h"
#include "NamespaceChecks.h"
#include "PrivateNamespace.h"

namespace cert_test
{

inline const std::string kProfileDir = "/opt/varek/qorvelclient/vpn/profile/";
inline const std::string kPolicyPath = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";

inline std::string profileXml(const std::string& clientInitialization, const std::string& hostEntries = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>" +
           clientInitialization + "</ClientInitialization><ServerList>" + hostEntries +
           "<HostEntry><HostName>Corp</HostName><HostAddress>gate.corp.example</HostAddress></HostEntry>"
           "</ServerList></KestrelinkProfile>\n";
}

inline std::string policyXml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkLocalPolicy klversion=\"5.1.15.287\">\n" + body +
           "\n</KestrelinkLocalPolicy>\n";
}

inline std::string userFilePath(const vqc_test::PrivateNamespace& ns)
{
    return ns.home() + "/.vpn/.kestrelink";
}

// In the namespace's child: the preference manager with "corp.xml" loaded, for body.
inline void withPreferences(const vqc_test::PrivateNamespace& ns, const std::function<void(PreferenceMgr&)>& body)
{
    config_test::expectInNamespace(
        ns,
        [&body]
        {
            PreferenceMgr* manager = nullptr;
            ASSERT_EQ(PreferenceMgr::createSingletonInstance(manager, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                      0);
            ASSERT_EQ(manager->loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
            body(*manager);
            manager->releaseInstance();
        });
}

} // namespace cert_test
