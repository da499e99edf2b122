/*
 * Checks how client-initialization settings from several profiles combine into one
 * HostInitSettings. Profile fragments are wrapped into whole documents, parsed by the real reader,
 * and merged one by one into a fresh target. The resulting preference values are then compared as
 * strings, along with the messages logged on conflicts. Merge order matters for some settings and
 * must not matter for others, so the sequence of profiles in a case is part of its input.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "LogCapture.h"
#include "ParsedProfile.h"

namespace
{

using profile_test::parseProfile;
using profile_test::profileText;

// The placeholders take, in order, the DNS domains, the trusted policy, the untrusted policy and
// further child elements. The value "true" stands as text directly in the parent element, ahead of
// its children.
const char kTnd[] = "<AutomaticVPNPolicy>true<TrustedDNSDomains>%s</TrustedDNSDomains>"
                    "<TrustedNetworkPolicy>%s</TrustedNetworkPolicy><UntrustedNetworkPolicy>%s</UntrustedNetworkPolicy>"
                    "%s</AutomaticVPNPolicy>";

// Fills kTnd. The last argument goes inside AutomaticVPNPolicy, which is where the trusted HTTPS
// server list belongs.
std::string tnd(const std::string& domains, const std::string& trusted, const std::string& untrusted,
                const std::string& extra = "")
{
    // The finished fragment has to fit in 1023 characters plus the terminator. snprintf would cut
    // a longer one, and the closing tag would be lost.
    char text[1024];
    std::snprintf(text, sizeof(text), kTnd, domains.c_str(), trusted.c_str(), untrusted.c_str(), extra.c_str());
    return text;
}

// Once parsed, the address, port and hash become a single preference value joined by exclamation
// marks: "tnd.example.com!443!AA".
const std::string kHttps = "<TrustedHttpsServerList><TrustedHttpsServer><Address>tnd.example.com</Address>"
                           "<Port>443</Port><CertificateHash>AA</CertificateHash></TrustedHttpsServer>"
                           "</TrustedHttpsServerList>";

// One row of the merge table. The log fields come last so that rows can omit them; a row that
// needs only noLogLine has to pass an empty logLine first.
struct MergeCase
{
    const char* name;
    std::vector<std::string> profiles; // client-initialization bodies, merged in this order
    // Only the preferences listed here are compared; others may hold any value.
    std::map<PreferenceId, std::string> values;
    std::string logLine;   // expected once in the log, unless empty
    std::string noLogLine; // expected never in the log, unless empty
};

TEST(MergeSettings, ProfileSequences)
{
    // ServiceDisable stays true only if every merged profile sets it, so the empty profile in the
    // second row turns it off for good. Of two trusted network setups the better ranked one wins
    // as a whole, bringing its own domains: Connect beats DoNothing for untrusted networks, then
    // Pause beats Disconnect for trusted ones, and a final tie goes to the setup with HTTPS
    // servers. For certificate stores, User replaces Machine with a warning, while All gives way
    // to a specific store on either side.
    const std::vector<MergeCase> cases = {
        {"one profile disables the service", {"<ServiceDisable>true</ServiceDisable>"}, {{ServiceDisable, "true"}}},
        {"a later enabling profile wins for good",
         {"<ServiceDisable>true</ServiceDisable>", "", "<ServiceDisable>true</ServiceDisable>"},
         {{ServiceDisable, "false"}}},
        {"or and and merges",
         {"<AutoConnectOnStart>true</AutoConnectOnStart><AllowManualHostInput>false</AllowManualHostInput>", ""},
         {{AutoConnectOnStart, "true"}, {AllowManualHostInput, "false"}, {AllowLocalProxyConnections, "true"}}},
        {"lower untrusted rank wins in either order (A, B)",
         {tnd("a.example.com", "Disconnect", "DoNothing"), tnd("b.example.com", "Pause", "Connect")},
         {{UntrustedNetworkPolicy, "Connect"}, {TrustedNetworkPolicy, "Pause"}, {TrustedDNSDomains, "b.example.com"}},
         "Using Pause/Connect instead of Disconnect/DoNothing"},
        {"lower untrusted rank wins in either order (B, A)",
         {tnd("b.example.com", "Pause", "Connect"), tnd("a.example.com", "Disconnect", "DoNothing")},
         {{UntrustedNetworkPolicy, "Connect"}, {TrustedNetworkPolicy, "Pause"}, {TrustedDNSDomains, "b.example.com"}},
         "Using Pause/Connect instead of Disconnect/DoNothing"},
        {"equal untrusted: lower trusted rank wins",
         {tnd("a", "Disconnect", "Connect"), tnd("b", "Pause", "Connect")},
         {{TrustedNetworkPolicy, "Pause"}, {TrustedDNSDomains, "b"}},
         "Using Pause/Connect instead of Disconnect/Connect"},
        {"equal untrusted: merged policies kept",
         {tnd("b", "Pause", "Connect"), tnd("a", "Disconnect", "Connect")},
         {{TrustedNetworkPolicy, "Pause"}, {TrustedDNSDomains, "b"}},
         "Using Pause/Connect instead of Disconnect/Connect"},
        {"secure trusted network detection wins equal policies",
         {tnd("a", "Pause", "Connect"), tnd("b", "Pause", "Connect", kHttps)},
         {{TrustedDNSDomains, "b"}, {TrustedHttpsServerList, "tnd.example.com!443!AA"}},
         "Using Pause/Connect (with secure TND enabled) instead of Pause/Connect"},
        {"no trusted DNS rules: no trusted network merge",
         {"<AutomaticVPNPolicy>true<TrustedNetworkPolicy>Pause</TrustedNetworkPolicy></AutomaticVPNPolicy>"},
         {{TrustedNetworkPolicy, "Disconnect"}, {AutomaticVPNPolicy, "false"}}},
        {"always on brings its settings",
         {"<AutomaticVPNPolicy>true<AlwaysOn>true<ConnectFailurePolicy>Open<AllowCaptivePortalRemediation>true"
          "<CaptivePortalRemediationTimeout>9</CaptivePortalRemediationTimeout></AllowCaptivePortalRemediation>"
          "</ConnectFailurePolicy><AllowVPNDisconnect>false</AllowVPNDisconnect><AllowedHosts>10.0.0.1"
          "</AllowedHosts></AlwaysOn></AutomaticVPNPolicy>"},
         {{AlwaysOn, "true"},
          {AutomaticVPNPolicy, "true"},
          {ConnectFailurePolicy, "Open"},
          {AllowCaptivePortalRemediation, "true"},
          {CaptivePortalRemediationTimeout, "9"},
          {AllowVPNDisconnect, "false"},
          {AllowedHosts, "10.0.0.1"}}},
        {"store: later profile replaces earlier",
         {"<CertificateStoreLinux>Machine</CertificateStoreLinux>",
          "<CertificateStoreLinux>User</CertificateStoreLinux>"},
         {{CertificateStoreLinux, "User"}},
         "Conflicting CertificateStoreLinux settings found. Using User instead of Machine"},
        {"store: All keeps the earlier one",
         {"<CertificateStoreLinux>Machine</CertificateStoreLinux>",
          "<CertificateStoreLinux>All</CertificateStoreLinux>"},
         {{CertificateStoreLinux, "Machine"}}},
        {"store: All then User without a warning",
         {"<CertificateStoreLinux>All</CertificateStoreLinux>", "<CertificateStoreLinux>User</CertificateStoreLinux>"},
         {{CertificateStoreLinux, "User"}},
         "",
         "Conflicting CertificateStoreLinux"},
        {"proxy override copies its address; native changes nothing",
         {"<ProxySettings>Override<PublicProxyServerAddress>p:1</PublicProxyServerAddress></ProxySettings>",
          "<ProxySettings>Native</ProxySettings>"},
         {{ProxySettings, "Override"}, {PublicProxyServerAddress, "p:1"}}},
        {"server selection takes its thresholds",
         {"<EnableAutomaticServerSelection UserControllable=\"true\">true</EnableAutomaticServerSelection>"},
         {{EnableAutomaticServerSelection, "true"}}},
    };
    for (const MergeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps messages from earlier rows out of the exact counts
        // below.
        vqc_test::LogCapture log;
        // The fresh target does not count as a profile of its own: a single disabling profile
        // gives ServiceDisable "true", although an empty profile merged after it would make it
        // "false".
        HostInitSettings merged;
        std::vector<profile_test::ParsedProfile> parsed;
        for (const std::string& body : c.profiles)
        {
            parsed.push_back(parseProfile(profileText(body)));
            // A failed parse ends the whole test, not just this row, before its settings are
            // merged.
            ASSERT_EQ(parsed.back().status, 0) << body;
            merged.mergeWith(*parsed.back().settings);
        }
        for (const auto& [id, value] : c.values)
        {
            Preference* preference = nullptr;
            // The lookup must succeed before the pointer is used, hence ASSERT here and EXPECT for
            // the value.
            ASSERT_TRUE(merged.getPreferenceInfo()->getPreference(id, preference));
            EXPECT_EQ(preference->getPreferenceValue(), value) << PreferenceBase::getPreferenceNameFromId(id);
        }
        // An empty string means that the row makes no claim about the log, so it is not searched
        // for.
        if (!c.logLine.empty())
        {
            // Exactly one message is expected. It names the winning setup first whichever profile
            // was merged first, so the A, B and B, A rows share the same text.
            EXPECT_EQ(log.count(c.logLine), 1u) << c.logLine;
        }
        if (!c.noLogLine.empty())
        {
            EXPECT_EQ(log.count(c.noLogLine), 0u);
        }
    }
}

// Merging is idempotent: a second pass over the same profile meets equal values everywhere and
// must leave the result as it was.
TEST(MergeSettings, MergingTheSameProfileTwiceChangesNothingMore)
{
    // Combines a trusted network setup with HTTPS servers and a preference carrying an attribute,
    // so that the second merge goes through the policy tie as well as the attribute handling.
    const auto parsed = parseProfile(profileText(tnd("a", "Pause", "Connect", kHttps) +
                                                 "<EnableAutomaticServerSelection UserControllable=\"true\">true"
                                                 "</EnableAutomaticServerSelection>"));
    HostInitSettings once;
    once.mergeWith(*parsed.settings);
    HostInitSettings twice;
    twice.mergeWith(*parsed.settings);
    twice.mergeWith(*parsed.settings);
    // Comparing the full text of both objects also covers preferences that are not named in this
    // test.
    EXPECT_EQ(twice.getPreferenceInfo()->getString(), once.getPreferenceInfo()->getString());
    // The value text alone would not show whether attributes survive, so they are checked
    // separately. UserControllable comes from the profile, whereas Available is not mentioned
    // there and still has to be on.
    EXPECT_TRUE(twice.isEnabled(EnableAutomaticServerSelection, UserControllable));
    EXPECT_TRUE(twice.isEnabled(EnableAutomaticServerSelection, Available));
    EXPECT_TRUE(twice.compareValue(TrustedHttpsServerList, "tnd.example.com!443!AA"));
}

} // namespace
