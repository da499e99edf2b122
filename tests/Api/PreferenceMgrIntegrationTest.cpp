/*
 * Exercises the preference manager end to end, from XML files on disk to the effective values,
 * callbacks and log lines that come out. A test writes its files into a PrivateNamespace and hands
 * expectInNamespace a body that creates the manager. withManager covers the usual sequence of
 * create, load, use and release, in that order because the manager is a singleton that counts its
 * holders. The XML helpers wrap fragments into whole documents, so a test states just the settings
 * it is about. Files must be in place before the load that should see them.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/IPv6/CIPv6Util.h"
#include "Common/Foundation/Utility/CNetworkList.h"
#include "CountingPreferenceCallback.h"
#include "LogCapture.h"
#include "NamespaceChecks.h"
#include "StatusCodes.h"

namespace
{

using config_test::expectInNamespace;

const std::string kProfileDir = "/opt/varek/qorvelclient/vpn/profile/";
const char kGlobalPath[] = "/opt/varek/qorvelclient/vpn/.kestrelink_global";
const char kPolicyPath[] = "/opt/varek/qorvelclient/KestrelinkLocalPolicy.xml";

// Both arguments go into the document verbatim, so they must be well-formed XML fragments. Extra
// host entries land ahead of the fixed "Corp" entry, which keeps the server list from being empty
// when a test passes none.
std::string profile(const std::string& clientInitialization, const std::string& hostEntries = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile><ClientInitialization>" +
           clientInitialization + "</ClientInitialization><ServerList>" + hostEntries +
           "<HostEntry><HostName>Corp</HostName><HostAddress>gate.corp.example</HostAddress></HostEntry>"
           "</ServerList></KestrelinkProfile>\n";
}

// The automatic preferences, such as DefaultUser, sit directly under the root, while the user's
// choices go inside ControllablePreferences. Swapping the arguments would put settings on the
// wrong level.
std::string preferenceFile(const std::string& controllable, const std::string& automatic = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkPreferences>" + automatic +
           "<ControllablePreferences>" + controllable + "</ControllablePreferences></KestrelinkPreferences>\n";
}

// The same path that the tests spell out when they place a user file in advance; here it serves to
// read back what the manager wrote.
std::string userFile(const vqc_test::PrivateNamespace& ns)
{
    return ns.home() + "/.vpn/.kestrelink";
}

// Creates the manager, loads the preferences of "corp.xml" and hands it to body.
void withManager(const std::function<void(PreferenceMgr&)>& body, IPreferenceUpdateCB* callback = nullptr)
{
    // The ASSERT macros return from the enclosing function, which is why this helper returns void
    // and takes the test as a body instead of handing out the manager.
    PreferenceMgr* manager = nullptr;
    // The callback is registered at creation, before the load below, so that first load already
    // counts: a CountingCallback shows 1 when the body starts.
    ASSERT_EQ(PreferenceMgr::createSingletonInstance(manager, false, callback, VPN_TUNNEL_SCOPE_USER, true, {}), 0);
    ASSERT_EQ(manager->loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
    // A failed ASSERT inside the body leaves just that lambda, so the release below still runs and
    // the next manager can be created.
    body(*manager);
    manager->releaseInstance();
}

// A failed lookup is reported with the preference's name but does not stop the test; the caller's
// own comparison then runs on whatever the lookup left in the string.
std::string valueOf(PreferenceMgr& manager, PreferenceId id)
{
    std::string value;
    EXPECT_EQ(manager.getPreferenceValue(id, value), 0) << PreferenceBase::getPreferenceNameFromId(id);
    return value;
}

// Three layers disagree on purpose. ProxySettings is Native in the profile, IgnoreProxy in the
// global file and Override in the user file, so the user file decides. LocalLanAccess is false in
// the profile and true in the global file, and the user file is silent, so the global value
// stands.
TEST(PreferenceManager, UserFileWinsOverGlobalFileOverProfile)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml",
                 profile("<ProxySettings UserControllable=\"true\">Native</ProxySettings>"
                         "<LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>"
                         "<AutoConnectOnStart UserControllable=\"false\">false</AutoConnectOnStart>"
                         "<AutoReconnect>true</AutoReconnect>"));
    ns.writeFile(kGlobalPath, preferenceFile("<ProxySettings>IgnoreProxy</ProxySettings>"
                                             "<LocalLanAccess>true</LocalLanAccess>"));
    // AutoConnectOnStart is marked as not controllable and AutoReconnect carries no
    // UserControllable attribute at all. The user file contradicts the profile on both, and in
    // both cases the profile's value has to survive.
    ns.writeFile(ns.home() + "/.vpn/.kestrelink",
                 preferenceFile("<ProxySettings>Override<PublicProxyServerAddress>p.example</PublicProxyServerAddress>"
                                "</ProxySettings><AutoConnectOnStart>true</AutoConnectOnStart>"
                                "<AutoReconnect>false</AutoReconnect>"));
    expectInNamespace(
        ns,
        []
        {
            // The capture has to start before withManager, because the notice examined below is
            // logged during the load.
            vqc_test::LogCapture log;
            // Declared outside withManager so that it outlives the manager, which holds a pointer
            // to it until the release.
            CountingCallback callback;
            withManager(
                [&](PreferenceMgr& manager)
                {
                    EXPECT_EQ(valueOf(manager, ProxySettings), "Override");
                    // The address is nested inside ProxySettings in the file, yet it is looked up
                    // under an identifier of its own.
                    EXPECT_EQ(valueOf(manager, PublicProxyServerAddress), "p.example");
                    EXPECT_EQ(valueOf(manager, LocalLanAccess), "true");
                    // Values the profile does not let the user control are dropped at load.
                    EXPECT_EQ(valueOf(manager, AutoConnectOnStart), "false");
                    EXPECT_FALSE(manager.IsPrefStoredControllablePref(AutoConnectOnStart));
                    EXPECT_EQ(valueOf(manager, AutoReconnect), "true");
                    EXPECT_TRUE(manager.IsPrefStoredControllablePref(ProxySettings));

                    // The old content shows that a failed lookup empties the output string instead
                    // of leaving it alone.
                    std::string value = "stale";
                    EXPECT_EQ(manager.getPreferenceValue(CertificateStore, value),
                              PREFERENCEMGR_ERROR_PREFERENCE_NOT_FOUND);
                    EXPECT_EQ(value, "");

                    // The 3010 notice lists every preference valid here with its effective value.
                    const auto lines = log.lines();
                    // The notice is one captured entry with line breaks inside it, which is why
                    // the checks below search for "\n" followed by a name.
                    const auto notice =
                        std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line)
                                     { return line.find("Current Preference Settings:") != std::string::npos; });
                    // This has to be fatal: the loop dereferences the iterator, which would be the
                    // end iterator if the notice were absent.
                    ASSERT_NE(notice, lines.end());
                    // UnknownPreference closes the enumeration and serves as the bound, so a
                    // preference added before it is covered without a change here.
                    for (unsigned id = 0; id < UnknownPreference; ++id)
                    {
                        const auto preference = static_cast<PreferenceId>(id);
                        const std::string entry = PreferenceBase::getPreferenceNameFromId(preference) + ": ";
                        // Comparing two booleans checks both directions: a valid preference must
                        // be listed and an invalid one must not. The leading line break and the
                        // trailing ": " keep a name from matching as part of a longer one.
                        EXPECT_EQ(notice->find("\n" + entry) != std::string::npos,
                                  PreferenceBase::isValidPreference(preference))
                            << entry;
                    }
                    // The line break at the end pins the whole value, so a longer value that
                    // merely starts with "Override" would not pass.
                    EXPECT_NE(notice->find("\nProxySettings: Override\n"), std::string::npos);

                    // Loading again with nothing changed rereads nothing and tells nobody.
                    EXPECT_EQ(callback.loads, 1);
                    EXPECT_EQ(manager.loadPreferences("", "corp.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE),
                              0);
                    EXPECT_EQ(callback.loads, 1);
                    // With the third argument true the load is carried out although nothing
                    // changed, so the callback count moves from 1 to 2.
                    EXPECT_EQ(manager.loadPreferences("", "corp.xml", true, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE),
                              0);
                    EXPECT_EQ(callback.loads, 2);
                },
                &callback);
        });
}

// Overrides LocalLanAccess with a given value after every load.
class OverridingCallback : public CountingCallback
{
public:
    explicit OverridingCallback(std::string value) : m_value(std::move(value)) {}
    // Limits the override to one preference, which is why OverridePreferenceValue can ignore the
    // identifier it receives.
    bool IsPreferenceOverridable(PreferenceId id) override { return id == LocalLanAccess; }
    void OverridePreferenceValue(PreferenceId, std::string& value, bool& overridden) override
    {
        // The string is both input and output: it arrives with the current value and leaves with
        // the replacement. The flag tells the manager that a replacement was made.
        value = m_value;
        overridden = true;
    }

private:
    std::string m_value;
};

// An override is still checked against what the preference accepts. "true" replaces the profile's
// "false", whereas "maybe" is no valid value for LocalLanAccess, so "false" stays in effect and a
// failure is logged.
TEST(PreferenceManager, CallbacksMayOverrideEffectiveValues)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("<LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>"));
    expectInNamespace(
        ns,
        []
        {
            // One capture spans both managers, so its counts add up over the whole body. The
            // success and failure messages differ in text and can therefore be counted apart.
            vqc_test::LogCapture log;
            OverridingCallback accepted("true");
            withManager([](PreferenceMgr& manager) { EXPECT_EQ(valueOf(manager, LocalLanAccess), "true"); }, &accepted);
            // Checked after the manager is gone; the capture and the callback both live in the
            // surrounding body and keep their counts.
            EXPECT_EQ(log.count("Overrided value for preference LocalLanAccess (from false to true)"), 1u);
            EXPECT_EQ(accepted.loads, 1);

            OverridingCallback refused("maybe");
            withManager(
                [&log, &refused](PreferenceMgr& manager)
                {
                    EXPECT_EQ(valueOf(manager, LocalLanAccess), "false");
                    // An empty profile name switches to the default settings...
                    EXPECT_EQ(manager.loadPreferences("", "", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
                    EXPECT_EQ(manager.getCurrentProfile(), "");
                    // The first load came from withManager and the second from the switch to the
                    // defaults, which makes 2.
                    EXPECT_EQ(refused.loads, 2);
                    // ...after which the same request only logs that the defaults are used.
                    const std::size_t notices = log.count("Using default preferences.");
                    EXPECT_EQ(manager.loadPreferences("", "", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE), 0);
                    EXPECT_EQ(log.count("Using default preferences."), notices + 1);
                    EXPECT_EQ(refused.loads, 2);
                },
                &refused);
            // One failure belongs to the load of "corp.xml" and one to the switch to the defaults.
            // The last request did not load again, so it adds no third.
            EXPECT_EQ(log.count("Failed to override value for preference LocalLanAccess"), 2u);
        });
}

// The user file turns the profile's "false" into "true" and supplies "alice". A reader that met a
// load halfway, with the profile read but the user file not yet applied, would see something else
// and be counted as a mismatch.
TEST(PreferenceManager, ReadersRunWhileAnotherThreadReloads)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("<LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>"));
    ns.writeFile(ns.home() + "/.vpn/.kestrelink",
                 preferenceFile("<LocalLanAccess>true</LocalLanAccess>", "<DefaultUser>alice</DefaultUser>"));
    expectInNamespace(ns,
                      []
                      {
                          withManager(
                              [](PreferenceMgr& manager)
                              {
                                  // Set to true before the thread starts, so the reader cannot
                                  // mistake a thread that has not run yet for one that has
                                  // finished. It is atomic because both threads touch it without a
                                  // lock.
                                  std::atomic<bool> reloading{true};
                                  std::thread reloader(
                                      [&]
                                      {
                                          for (int i = 0; i < 20; ++i)
                                          {
                                              // The load is forced, since an unforced one would
                                              // find nothing changed and leave the readers without
                                              // anything to race against.
                                              EXPECT_EQ(0, manager.loadPreferences("", "corp.xml", true,
                                                                                   VPN_TUNNEL_SCOPE_USER,
                                                                                   ProfileMgr::NONE));
                                          }
                                          // Cleared after the last load, so the reader goes on
                                          // through all 20 of them.
                                          reloading = false;
                                      });
                                  // A plain int is enough because this thread alone changes and
                                  // reads it.
                                  int mismatches = 0;
                                  // The check comes at the end of the loop, so at least one read
                                  // takes place even if the other thread has already finished.
                                  do
                                  {
                                      // Fresh pointers in each pass drop the previous objects, so
                                      // objects handed out before a reload are also released while
                                      // loads are running.
                                      std::shared_ptr<UserPreferences> file;
                                      std::unique_ptr<Preference> preference;
                                      // The order of the conditions matters: each pointer is
                                      // dereferenced only after the call that fills it returned 0,
                                      // because || stops at the first true condition.
                                      if (manager.getParsedPreferenceFile(PreferenceScopeUser, file) != 0 ||
                                          file->getDefaultUser() != "alice" ||
                                          manager.getPreference(LocalLanAccess, preference) != 0 ||
                                          preference->getPreferenceValue() != "true")
                                      {
                                          ++mismatches;
                                      }
                                  } while (reloading);
                                  // The thread refers to locals of this lambda and must end before
                                  // they go out of scope; destroying a std::thread that is still
                                  // joinable would also terminate the program.
                                  reloader.join();
                                  EXPECT_EQ(mismatches, 0);
                              });
                      });
}

// Whoever holds a preference file or a preference keeps a valid object across a reload, because
// the manager switches to new objects instead of changing or freeing the old ones.
TEST(PreferenceManager, HandedOutObjectsOutliveAReload)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile("<LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>"));
    ns.writeFile(ns.home() + "/.vpn/.kestrelink",
                 preferenceFile("<LocalLanAccess>true</LocalLanAccess>", "<DefaultUser>alice</DefaultUser>"));
    expectInNamespace(
        ns,
        []
        {
            withManager(
                [](PreferenceMgr& manager)
                {
                    std::shared_ptr<UserPreferences> file;
                    ASSERT_EQ(manager.getParsedPreferenceFile(PreferenceScopeUser, file), 0);
                    std::unique_ptr<Preference> preference;
                    ASSERT_EQ(manager.getPreference(LocalLanAccess, preference), 0);
                    // Forced, because the files are unchanged and an unforced load would keep the
                    // same objects, leaving nothing to test.
                    ASSERT_EQ(manager.loadPreferences("", "corp.xml", true, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE),
                              0);
                    std::shared_ptr<UserPreferences> reloaded;
                    ASSERT_EQ(manager.getParsedPreferenceFile(PreferenceScopeUser, reloaded), 0);
                    // Since the old object is still held, its memory cannot have been reused, so
                    // differing pointers do prove that a new object was created.
                    EXPECT_NE(file, reloaded);
                    EXPECT_EQ(file->getDefaultUser(), "alice");
                    EXPECT_EQ(preference->getPreferenceValue(), "true");
                });
        });
}

// UserControllable and UserControlAllowed are separate permissions. MinimizeOnConnect grants the
// first and denies the second, and its update is refused. The nested AutomaticVPNPolicy, AlwaysOn
// and ConnectFailurePolicy carry UserControlAllowed at each level, so a change to the innermost
// goes through.
TEST(PreferenceManager, UpdatesGoToTheRightFilesAndSaveTheUserFile)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml",
                 profile("<LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>"
                         "<MinimizeOnConnect UserControllable=\"true\" UserControlAllowed=\"false\">true"
                         "</MinimizeOnConnect>"
                         "<AutomaticVPNPolicy UserControlAllowed=\"true\">true"
                         "<AlwaysOn UserControlAllowed=\"true\">true"
                         "<ConnectFailurePolicy UserControlAllowed=\"true\">Closed</ConnectFailurePolicy>"
                         "</AlwaysOn></AutomaticVPNPolicy>"));
    expectInNamespace(ns,
                      [&ns]
                      {
                          withManager(
                              [&ns](PreferenceMgr& manager)
                              {
                                  // The profile's own value, unforced, is not stored.
                                  EXPECT_EQ(manager.updatePreference(LocalLanAccess, "false", false), 0);
                                  EXPECT_FALSE(manager.IsPrefStoredControllablePref(LocalLanAccess));
                                  EXPECT_EQ(manager.updatePreference(MinimizeOnConnect, "false", false),
                                            PREFERENCEMGR_ERROR_NOT_ALLOWED);

                                  // This value differs from the profile's "false", so unlike the
                                  // first update it is stored.
                                  EXPECT_EQ(manager.updatePreference(LocalLanAccess, "true", false), 0);
                                  EXPECT_TRUE(manager.IsPrefStoredControllablePref(LocalLanAccess));
                                  EXPECT_EQ(valueOf(manager, LocalLanAccess), "true");

                                  // A child brings its parents into the global file first.
                                  EXPECT_EQ(manager.updatePreference(ConnectFailurePolicy, "Open", false), 0);
                                  std::shared_ptr<UserPreferences> global;
                                  ASSERT_EQ(manager.getParsedPreferenceFile(PreferenceScopeGlobal, global), 0);
                                  // The lambda works on the preference set inside the call and
                                  // returns a string of its own, so the text can be examined after
                                  // the call has ended.
                                  const std::string stored = global->withControllablePreferences(
                                      [](PreferenceInfo& set) { return set.getString(); });
                                  // The listing names top-level preferences, in the order in which
                                  // they were added. AlwaysOn and ConnectFailurePolicy hang below
                                  // AutomaticVPNPolicy and do not appear, so the next two checks
                                  // look them up by identifier.
                                  EXPECT_EQ(stored, "LocalLanAccess:true AutomaticVPNPolicy:true ");
                                  EXPECT_TRUE(manager.IsPrefStoredControllablePref(AlwaysOn));
                                  EXPECT_EQ(valueOf(manager, ConnectFailurePolicy), "Open");

                                  // Changes to the global set take effect in memory, as shown
                                  // above, but this manager may not write them: the save reports
                                  // an error and leaves the file without content.
                                  EXPECT_EQ(manager.savePreferences(PreferenceScopeGlobal),
                                            PREFERENCEMGR_ERROR_NOT_IN_PRIVILEGED_MODE);
                                  EXPECT_EQ(ns.readFile(kGlobalPath), "");
                                  // Saving the user file needs no privileged mode. LocalLanAccess
                                  // was listed in the global set above and is now also found in
                                  // the user's file.
                                  EXPECT_EQ(manager.savePreferences(PreferenceScopeUser), 0);
                                  EXPECT_NE(ns.readFile(userFile(ns)).find("<LocalLanAccess>true</LocalLanAccess>"),
                                            std::string::npos);
                              });
                      });
}

// The combined set holds effective values: LocalLanAccess shows the user file's "true" rather than
// the profile's "false", and MinimizeOnConnect shows the profile's "false". AutoConnectOnStart is
// missing because the user may not control it.
TEST(PreferenceManager, ApplicationSetHoldsControllableEffectiveValuesInProfileOrder)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml",
                 profile("<LocalLanAccess UserControllable=\"true\">false</LocalLanAccess>"
                         "<AutoConnectOnStart UserControllable=\"false\">false</AutoConnectOnStart>"
                         "<MinimizeOnConnect UserControllable=\"true\">false</MinimizeOnConnect>"));
    ns.writeFile(ns.home() + "/.vpn/.kestrelink", preferenceFile("<LocalLanAccess>true</LocalLanAccess>"));
    expectInNamespace(ns,
                      []
                      {
                          withManager(
                              [](PreferenceMgr& manager)
                              {
                                  PreferenceInfo set;
                                  ASSERT_EQ(manager.getPreferenceInfo(PreferenceScopeBoth, set), 0);
                                  const std::string listed = set.getString();
                                  // The profile's order, not the catalogue's.
                                  EXPECT_EQ(listed.rfind("LocalLanAccess:true MinimizeOnConnect:false ", 0), 0u)
                                      << listed;
                                  EXPECT_EQ(listed.find("AutoConnectOnStart"), std::string::npos) << listed;
                                  EXPECT_EQ(set.getPreferencesType(), PreferenceScopeBoth);
                              });
                      });
}

// The copy is made while the manager is being created, so this test calls createSingletonInstance
// itself and loads nothing. withManager would add a load and blur which step did the work.
TEST(PreferenceManager, LegacyUserFileIsCopiedToItsNewPlace)
{
    vqc_test::PrivateNamespace ns;
    const std::string legacy = preferenceFile("", "<DefaultUser>legacy</DefaultUser>");
    ns.writeFile(ns.home() + "/.kestrelink", legacy);
    expectInNamespace(
        ns,
        [&ns, &legacy]
        {
            PreferenceMgr* manager = nullptr;
            ASSERT_EQ(PreferenceMgr::createSingletonInstance(manager, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}),
                      0);
            // Comparing whole contents shows that the old file is carried over unchanged rather
            // than parsed and written anew.
            EXPECT_EQ(ns.readFile(userFile(ns)), legacy);
            manager->releaseInstance();
        });
}

// Restricting the caching of credentials keeps the user name out of the written file but lets the
// group through. The policy's list of authorized servers is what makes the administrative domain
// "Admin Defined".
TEST(PreferenceManager, LocalPolicyCachingRestrictionReachesTheFiles)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(kProfileDir + "corp.xml", profile(""));
    ns.writeFile(kPolicyPath,
                 "<KestrelinkLocalPolicy><RestrictPreferenceCaching>Credentials</RestrictPreferenceCaching>"
                 "<UpdatePolicy><AuthorizedServerList><ServerName>a.example</ServerName>"
                 "</AuthorizedServerList></UpdatePolicy></KestrelinkLocalPolicy>");
    expectInNamespace(ns,
                      [&ns]
                      {
                          withManager(
                              [&ns](PreferenceMgr& manager)
                              {
                                  EXPECT_EQ(manager.GetAdministrativeDomain(), "Admin Defined");
                                  std::string directory;
                                  std::string fileName;
                                  EXPECT_EQ(manager.GetLocalPolicyLocation(directory, fileName), 0);
                                  // The directory comes back with its trailing slash, so the two
                                  // parts join without a separator.
                                  EXPECT_EQ(directory + fileName, kPolicyPath);

                                  std::shared_ptr<UserPreferences> user;
                                  ASSERT_EQ(manager.getParsedPreferenceFile(PreferenceScopeUser, user), 0);
                                  // The setters change just the object in memory; the file is
                                  // written by the store call, and that is where the restriction
                                  // takes effect.
                                  user->setDefaultUser("secret-user");
                                  user->setDefaultGroup("staff");
                                  ASSERT_TRUE(user->storeAutomaticPreferences());
                                  const std::string written = ns.readFile(userFile(ns));
                                  EXPECT_EQ(written.find("secret-user"), std::string::npos);
                                  EXPECT_NE(written.find("staff"), std::string::npos);

                                  // Replacing the file alone is not enough; the manager reads it
                                  // at the reload. The new policy has no server list, so the
                                  // domain falls back to "Undefined".
                                  ns.writeFile(kPolicyPath, "<KestrelinkLocalPolicy/>");
                                  EXPECT_EQ(manager.reloadLocalPolicy(), 0);
                                  EXPECT_EQ(manager.GetAdministrativeDomain(), "Undefined");
                              });
                      });
}

TEST(PreferenceManager, SupportedIPProtocols)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(
        ns,
        [&ns]
        {
            // Whether IPv6 works depends on the machine, so the expectations are computed from
            // this answer and the test holds on either kind.
            const bool ipv6 = CIPv6Util::IsIPv6VpnConnectionSupported();
            // Without IPv6 support, "IPv6" alone falls back to IPv4 with no second family and sets
            // the first flag, while "IPv6,IPv4" becomes IPv4 with no second family and sets the
            // other flag. With support, the families follow the order in the profile and both
            // flags stay false.
            const struct
            {
                const char* value;
                ADDR_FAMILY primary;
                ADDR_FAMILY secondary;
                bool ipv6OnlyOverridden;
                bool mixedOverridden;
            } cases[] = {
                {"IPv4", ADDR_FAMILY_IPV4, ADDR_FAMILY_NONE, false, false},
                {"IPv6", ipv6 ? ADDR_FAMILY_IPV6 : ADDR_FAMILY_IPV4, ADDR_FAMILY_NONE, !ipv6, false},
                {"IPv4,IPv6", ADDR_FAMILY_IPV4, ipv6 ? ADDR_FAMILY_IPV6 : ADDR_FAMILY_NONE, false, !ipv6},
                {"IPv6,IPv4", ipv6 ? ADDR_FAMILY_IPV6 : ADDR_FAMILY_IPV4, ipv6 ? ADDR_FAMILY_IPV4 : ADDR_FAMILY_NONE,
                 false, !ipv6},
            };
            // Each case rewrites the profile and then runs a new manager, since withManager
            // releases the previous one before the next file is written.
            for (const auto& c : cases)
            {
                ns.writeFile(kProfileDir + "corp.xml",
                             profile(std::string("<IPProtocolSupport>") + c.value + "</IPProtocolSupport>"));
                withManager(
                    [&c](PreferenceMgr& manager)
                    {
                        // The outputs start with values that differ from the expected families,
                        // and with flags the opposite of the usual outcome, so a call that leaves
                        // them untouched is noticed.
                        ADDR_FAMILY primary = ADDR_FAMILY_ANY;
                        ADDR_FAMILY secondary = ADDR_FAMILY_ANY;
                        bool ipv6Only = true;
                        bool mixed = true;
                        EXPECT_EQ(manager.GetSupportedIPProtocols(primary, secondary, ipv6Only, mixed), 0);
                        EXPECT_EQ(primary, c.primary) << c.value;
                        EXPECT_EQ(secondary, c.secondary) << c.value;
                        EXPECT_EQ(ipv6Only, c.ipv6OnlyOverridden) << c.value;
                        EXPECT_EQ(mixed, c.mixedOverridden) << c.value;
                    });
            }
        });
}

// The host list mixes the accepted forms with junk. Names go to one list in lower case, addresses
// and subnets go to the network list after surrounding blanks are trimmed, and "not a host" ends
// up in neither.
TEST(PreferenceManager, AlwaysOnSettingsKeepHostNamesAndNetworks)
{
    vqc_test::PrivateNamespace ns;
    std::string manyTokens;
    for (int i = 0; i < 499; ++i)
    {
        manyTokens += ",";
    }
    ns.writeFile(kProfileDir + "corp.xml",
                 profile("<AutomaticVPNPolicy>true<AlwaysOn>true"
                         "<ConnectFailurePolicy>Open<AllowCaptivePortalRemediation>true"
                         "</AllowCaptivePortalRemediation></ConnectFailurePolicy>"
                         "<AllowedHosts>Intranet.Example.com, 10.1.0.0/16 ,192.168.1.5,not a host" +
                         manyTokens + ",172.16.0.1</AllowedHosts></AlwaysOn></AutomaticVPNPolicy>"));
    expectInNamespace(
        ns,
        []
        {
            withManager(
                [](PreferenceMgr& manager)
                {
                    // Each output starts with something other than the expected result, and the
                    // host list with an entry that must disappear, so the checks prove that the
                    // call wrote all of them.
                    bool open = false;
                    bool applyRules = true;
                    bool remediation = false;
                    unsigned long timeout = 0;
                    std::list<std::string> hosts{"stale"};
                    CNetworkList networks;
                    manager.GetAlwaysOnPreferences(open, applyRules, remediation, timeout, hosts, networks);
                    EXPECT_TRUE(open);
                    EXPECT_FALSE(applyRules);
                    EXPECT_TRUE(remediation);
                    // The profile sets no timeout, so 5 is what the manager reports by default.
                    EXPECT_EQ(timeout, 5u);
                    EXPECT_EQ(hosts, (std::list<std::string>{"intranet.example.com"}));
                    EXPECT_EQ(networks.ToString().find("172.16.0.1"), std::string::npos);
                    EXPECT_NE(networks.ToString().find("192.168.1.5"), std::string::npos) << networks.ToString();
                    EXPECT_NE(networks.GetNetworkFromList(1), nullptr);
                    EXPECT_EQ(networks.GetNetworkFromList(2), nullptr);
                });
        });
}

// With pinning switched off there are no pins, even for a host that lists its own. With it on, the
// host's pins come first and the profile's follow; an address without a host entry gets the
// profile's alone.
TEST(PreferenceManager, CertificatePinsOfTheHostAndTheProfile)
{
    vqc_test::PrivateNamespace ns;
    const std::string pinnedHost = "<HostEntry><HostName>Pinned</HostName><HostAddress>pinned.example</HostAddress>"
                                   "<CertificatePinList><Pin>host-pin</Pin></CertificatePinList></HostEntry>";
    expectInNamespace(ns,
                      [&ns, &pinnedHost]
                      {
                          const struct
                          {
                              const char* pinning;
                              const char* address;
                              std::list<std::string> expected;
                          } cases[] = {
                              {"false", "pinned.example", {}},
                              {"true", "pinned.example", {"host-pin", "profile-pin"}},
                              {"true", "other.example", {"profile-pin"}},
                          };
                          for (const auto& c : cases)
                          {
                              ns.writeFile(kProfileDir + "corp.xml",
                                           profile(std::string("<CertificatePinning>") + c.pinning +
                                                       "</CertificatePinning><CertificatePinList><Pin>profile-pin</Pin>"
                                                       "</CertificatePinList>",
                                                   pinnedHost));
                              withManager(
                                  [&c](PreferenceMgr& manager) {
                                      // Comparing lists also checks the order, so the host's pin
                                      // has to precede the profile's.
                                      EXPECT_EQ(manager.GetCertificatePins(c.address, PROTOCOL_TYPE_SSL), c.expected)
                                          << c.pinning << " " << c.address;
                                  });
                          }
                      });
}

} // namespace
