/*
 * Runs ProfileMgr over profile files at its fixed install path, inside a private namespace, and
 * checks the host lists, look-ups, merged settings, reloads, concurrent first reads, input limits
 * and Always On clean-up. Every test but the last fills the namespace first and then passes a
 * lambda to expectInNamespace, where the manager's constructor does the first load. A LogCapture
 * has to exist before the manager, because many checks count the lines logged by that load. The
 * order in which the folder lists its files is not assumed: expectations branch on
 * corpListedFirst, sort the names, or search for an entry.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/CertificateMatch.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "LogCapture.h"
#include "NamespaceChecks.h"
#include "StatusCodes.h"

namespace
{

using config_test::expectInNamespace;

// The trailing slash is part of the value: file names are appended to it directly, and the
// expected log texts contain the path in exactly this form.
const std::string kProfileDir = "/opt/varek/qorvelclient/vpn/profile/";
const std::string kCorp = kProfileDir + "corp.xml";
const std::string kLab = kProfileDir + "lab.xml";

// Reads the bytes unchanged through a binary stream. A fixture that cannot be opened records a
// failure with its name but does not stop the test; the result is then an empty string.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(PROFILE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies fixtures from the "user/" folder into the profile folder of the namespace under the same
// names. Call it before expectInNamespace, since the manager reads the folder as soon as it is
// constructed.
void placeUserProfiles(const vqc_test::PrivateNamespace& ns, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
    {
        ns.writeFile(kProfileDir + name, fixture("user/" + name));
    }
}

// Asks ProfileMgr itself for the file order, so the answer matches the order in which the hosts
// are registered. The order matters because corp.xml and lab.xml both define one host, as "Shared"
// and "SHARED", and the first one met is kept. Without corp.xml in the list the result is false.
bool corpListedFirst()
{
    const std::list<std::string> files = ProfileMgr::getProfileList(VPN_TUNNEL_SCOPE_USER);
    return std::find(files.begin(), files.end(), kCorp) != files.end() &&
           std::distance(files.begin(), std::find(files.begin(), files.end(), kCorp)) <
               std::distance(files.begin(), std::find(files.begin(), files.end(), kLab));
}

// Sets access and modification time to a whole second with zero nanoseconds. A failed assertion
// here leaves only this helper, so the calling test still carries on.
void setModificationTime(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t modificationTime(const std::string& path)
{
    // The struct keyword is needed because a function named stat hides the type. The empty braces
    // zero the fields, so a failed stat yields time 0 rather than an indeterminate value.
    struct stat status
    {
    };
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return status.st_mtime;
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. A load or a change of the modification time right after the call therefore meets the
    // finished file.
    std::ofstream(path, std::ios::trunc) << text;
}

// The host names of the entry list and of the API entry list, the latter marked "api:".
std::vector<std::string> listedNames(const ProfileMgr& manager)
{
    std::vector<std::string> names;
    for (const HostProfile* entry : manager.getEntryList())
    {
        names.push_back(entry->getHostName());
    }
    // Both lists go into one vector, so a single comparison covers them. The prefix keeps a name
    // found in one list from passing for a name in the other.
    for (const HostEntry& entry : manager.getHostEntryList())
    {
        names.push_back("api:" + entry.getName());
    }
    return names;
}

bool lists(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Notes the calls in the order they arrive, with their arguments as text. The RESTART returned
// from the prepare call is expected to come back as the action of the next loading call, which
// ties the two methods together.
class RecordingCallback : public IProfilesCB
{
public:
    PROFILE_MONITOR_ACTION PrepForInBandProfileFileChanges(bool inBand) override
    {
        m_events.push_back(std::string("prep:") + (inBand ? "true" : "false"));
        return PROFILE_MONITOR_ACTION_RESTART;
    }
    void OnLoadingProfiles(PROFILE_MONITOR_ACTION action) override
    {
        m_events.push_back("loading:" + ProfileMgr::ProfileMonitorActionToString(action, false));
    }
    std::vector<std::string> m_events;
};

// One load of a folder with good, broken, empty and unrelated files, then a check of each kind of
// look-up on the result. The management profile in the subfolder and readme.txt must leave no
// trace in the user scope, which the exact host-name lists confirm.
TEST(ProfileMgrLoad, UserProfilesGiveHostListsAndLookups)
{
    vqc_test::PrivateNamespace ns;
    placeUserProfiles(ns, {"corp.xml", "lab.xml", "broken.xml", "empty.xml", "readme.txt"});
    ns.writeFile(kProfileDir + "mgmttun/VpnMgmtTunProfile.xml", fixture("mgmttun/VpnMgmtTunProfile.xml"));
    expectInNamespace(
        ns,
        []
        {
            vqc_test::LogCapture log;
            ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
            // Taken once and used for every expectation that depends on which profile was read
            // first.
            const bool corpFirst = corpListedFirst();

            EXPECT_EQ(log.count("Profile is unreadable: " + kProfileDir + "empty.xml"), 1u);
            EXPECT_EQ(log.count("Unable to parse the profile (" + kProfileDir + "broken.xml)"), 1u);
            EXPECT_EQ(log.count("Invalid <HostEntry> in profile for <HostName> '': <HostAddress> is empty."), 1u);
            // The message names the spelling and the profile of the later entry, the one that is
            // dropped. With corp.xml first that is "SHARED" from lab.xml; with lab.xml first it is
            // "Shared" from corp.xml.
            EXPECT_EQ(log.count(corpFirst ? "Duplicate host <SHARED> found in the profile <" + kLab + ">"
                                          : "Duplicate host <Shared> found in the profile <" + kCorp + ">"),
                      1u);
            // Directory order, then document order; the repeated host keeps its first spelling.
            EXPECT_EQ(manager.getHostNameList(),
                      corpFirst ? (std::list<std::string>{"Corp Gate", "Shared", "namedonly.example.com", "Lab Gate"})
                                : (std::list<std::string>{"SHARED", "Lab Gate", "Corp Gate", "namedonly.example.com"}));
            // The forms made without that list answer as the list does.
            EXPECT_EQ(manager.copyHostNameList(), manager.getHostNameList());
            EXPECT_TRUE(manager.hasHostNames());
            EXPECT_EQ(manager.getFirstHostName(), manager.getHostNameList().front());
            EXPECT_TRUE(manager.hasHostName("lab gate"));
            EXPECT_TRUE(manager.hasHostName("NAMEDONLY.EXAMPLE.COM"));
            // This is the address of "Corp Gate", not a name. hasHostName compares names only, so
            // it must answer false.
            EXPECT_FALSE(manager.hasHostName("gate.corp.example.com"));

            // Look-ups by name ignore case; unknown names get a fallback entry.
            EXPECT_EQ(manager.GetHostAddressFromName("corp gate"), "gate.corp.example.com");
            EXPECT_EQ(manager.getProtocolType("Lab Gate"), PROTOCOL_TYPE_IPSEC);
            // An unknown name does not give null: the entry returned carries the requested name,
            // and isHostInProfile is what tells it from a configured one. The same fallback makes
            // the address equal to the name and the protocol SSL.
            const HostProfile* unknown = manager.getHostProfile("Nowhere");
            EXPECT_EQ(unknown->getHostName(), "Nowhere");
            EXPECT_FALSE(unknown->isHostInProfile());
            EXPECT_EQ(manager.getProtocolType("Nowhere"), PROTOCOL_TYPE_SSL);
            EXPECT_EQ(manager.GetHostAddressFromName("Nowhere"), "Nowhere");

            // Look-ups by address: lower case, and the normalized form without scheme.
            EXPECT_EQ(manager.GetHostNameFromAddress("https://shared.example.com:8443/Group", PROTOCOL_TYPE_UNKNOWN),
                      corpFirst ? "Shared" : "https://shared.example.com:8443/Group");
            EXPECT_EQ(manager.GetHostNameFromAddress("NAMEDONLY.example.com", PROTOCOL_TYPE_UNKNOWN),
                      "namedonly.example.com");
            // The protocol takes part in the match. "Corp Gate" is an SSL host, so asking for
            // IPsec finds nothing and the address comes back as it was given, while SSL finds the
            // name. PROTOCOL_TYPE_UNKNOWN matches whatever protocol the entry has.
            EXPECT_EQ(manager.GetHostNameFromAddress("gate.corp.example.com", PROTOCOL_TYPE_IPSEC),
                      "gate.corp.example.com");
            EXPECT_EQ(manager.GetHostNameFromAddress("gate.corp.example.com", PROTOCOL_TYPE_SSL), "Corp Gate");
            // This variant returns an empty string where GetHostNameFromAddress would echo the
            // address, so a caller can tell that nothing was found.
            EXPECT_EQ(manager.getHostNameOrEmtpyFromAddress("nowhere.example.com", PROTOCOL_TYPE_UNKNOWN), "");
            // The address belongs to the entry in corp.xml. When lab.xml is read first, its
            // "SHARED" entry is the one kept and this address is not registered at all, so there
            // is nothing to check.
            if (corpFirst)
            {
                EXPECT_EQ(manager.GetHostNameFromAddress("shared.example.com:8443/Group", PROTOCOL_TYPE_IPSEC),
                          "Shared");
            }

            // Profiles of hosts, by name, URL or address.
            EXPECT_EQ(manager.getProfileNameFromHost("LAB GATE"), kLab);
            // Only the host part of the URL counts here; the scheme and the path "/x" do not
            // prevent the match. An unknown host gives an empty profile name and one log line, not
            // an error.
            EXPECT_EQ(manager.getProfileNameFromHost("https://gate.corp.example.com/x"), kCorp);
            EXPECT_EQ(manager.getProfileNameFromHost("lab.example.com"), kLab);
            EXPECT_EQ(manager.getProfileNameFromHost("unknown.example.com"), "");
            EXPECT_EQ(log.count("No profile available for host unknown.example.com."), 1u);

            struct Membership
            {
                const char* url;
                bool member;
            };
            // Membership reaches beyond the listed hosts: backup2 and lb are servers of "Corp
            // Gate", not hosts of their own. The cases also vary the letter case, give an explicit
            // port and leave out the scheme, none of which may change the answer.
            for (const Membership& m :
                 {Membership{"https://BACKUP2.corp.example.com", true}, Membership{"https://x.wild.example.com", true},
                  Membership{"https://lb.corp.example.com:443/", true}, Membership{"global-backup.example.com", true},
                  Membership{"https://evil.example.com", false}})
            {
                long status = 0;
                const URL url(status, m.url);
                // Checked before the membership test, so that a text which does not parse as a URL
                // stops the run here and is not mistaken for a wrong membership answer.
                ASSERT_EQ(status, 0);
                EXPECT_EQ(manager.IsHostInProfile(url), m.member) << m.url;
            }

            // The entry list: each entry followed by its backup and load-balancing servers.
            std::vector<std::string> corpEntries;
            // Name and address are joined into one text, so each pair is compared as a unit. For a
            // backup or load-balancing server the two halves are equal, since it has no name of
            // its own.
            for (const HostProfile* entry : manager.getEntryList())
            {
                corpEntries.push_back(entry->getHostName() + "|" + entry->getHostAddress());
            }
            // Where the block starts depends on the file order, so it is searched for. The four
            // entries from there on must be the host, its two backup servers and its
            // load-balancing server, in that order.
            const auto corpGate = std::find(corpEntries.begin(), corpEntries.end(), "Corp Gate|gate.corp.example.com");
            ASSERT_NE(corpGate, corpEntries.end());
            EXPECT_EQ(std::vector<std::string>(corpGate, corpGate + 4),
                      (std::vector<std::string>{"Corp Gate|gate.corp.example.com",
                                                "backup1.corp.example.com|backup1.corp.example.com",
                                                "backup2.corp.example.com|backup2.corp.example.com",
                                                "lb.corp.example.com|lb.corp.example.com"}));

            // The API's host entries are filled, one per registered host.
            ASSERT_EQ(manager.getHostEntryList().size(), manager.getHostNameList().size());
            // The iterators come from separate calls and are compared with one another, so
            // getHostEntryList has to hand out the same list each time and not a copy.
            const auto lab = std::find_if(manager.getHostEntryList().begin(), manager.getHostEntryList().end(),
                                          [](const HostEntry& entry) { return entry.getName() == "Lab Gate"; });
            ASSERT_NE(lab, manager.getHostEntryList().end());
            EXPECT_EQ(lab->getProfileName(), kLab);
            EXPECT_EQ(lab->getHost(), "lab.example.com");
            EXPECT_EQ(lab->getConnectionProtocol(), PROTOCOL_TYPE_IPSEC);
            EXPECT_EQ(lab->getIPsecAuthMethod(), USER_AUTH_METHOD_IKE_RSA);

            // Profiles by address and protocol.
            std::string profile;
            EXPECT_EQ(manager.GetProfileNameFromAddress("backup2.corp.example.com", PROTOCOL_TYPE_SSL, profile), 0);
            EXPECT_EQ(profile, kCorp);
            // profile still holds corp.xml from the look-up before. The wrong protocol must both
            // return the error code and clear the output, so that no caller goes on with an older
            // result.
            EXPECT_EQ(manager.GetProfileNameFromAddress("lab.example.com", PROTOCOL_TYPE_SSL, profile),
                      PROFILEMGR_ERROR_HOST_PROFILE_NOT_FOUND);
            EXPECT_EQ(profile, "");
            EXPECT_EQ(manager.GetProfileNameFromAddress("lab.example.com", PROTOCOL_TYPE_IPSEC, profile), 0);
            EXPECT_EQ(profile, kLab);

            // Settings by profile file name (directory part ignored) or by host.
            HostInitSettings* corp = manager.getHostInitSettings("/elsewhere/corp.xml", true);
            ASSERT_NE(corp->getCertificateMatch(), nullptr);
            EXPECT_EQ(corp->getCertificateMatch()->getFormattedMatchKey(), "8");
            EXPECT_EQ(corp->getBackupServerList().size(), 2u);
            // The flag says how to read the first argument: true for a profile file name, false
            // for a host name. The pointers are compared, so both routes must reach the same
            // settings object, not just equal ones.
            EXPECT_EQ(manager.getHostInitSettings("Lab Gate", false), manager.getHostInitSettings("lab.xml", true));
            HostInitSettings* defaults = manager.getDefaultHostInitSettings();
            // An empty name and a name without a file both yield the shared default object instead
            // of null. Only one line with the "missing.xml" path is expected, and it shows the
            // full path although the bare file name was passed.
            EXPECT_EQ(manager.getHostInitSettings("", true), defaults);
            EXPECT_EQ(manager.getHostInitSettings("missing.xml", true), defaults);
            EXPECT_EQ(log.count("Profile (" + kProfileDir + "missing.xml) not found. Using default settings."), 1u);

            // Merged defaults: the lower-ranked untrusted policy wins whatever the order.
            EXPECT_TRUE(defaults->compareValue(UntrustedNetworkPolicy, "Connect"));
            EXPECT_TRUE(defaults->compareValue(TrustedNetworkPolicy, "Pause"));
            EXPECT_TRUE(defaults->compareValue(TrustedDNSDomains, "lab.example.com"));
            // Profiles merge in path order: corp.xml, then lab.xml.
            EXPECT_TRUE(defaults->compareValue(CertificateStoreLinux, "User"));
            EXPECT_TRUE(defaults->isEnabled(AutoConnectOnStart));
            EXPECT_TRUE(defaults->isEnabled(EnableAutomaticServerSelection, UserControllable));
            // The profile without server selection is given user control by the defaults.
            EXPECT_TRUE(manager.getHostInitSettings("lab.xml", true)
                            ->isEnabled(EnableAutomaticServerSelection, UserControllable));
        });
}

// Follows one manager through a series of loads: unchanged folder, rewritten file, new
// modification time, unparsable file, removed file and empty folder. Each step builds on the state
// left by the one before, so the order of the blocks matters, as do the log counts, which run over
// the whole test.
TEST(ProfileMgrLoad, ReloadsOnlyWhenAModificationTimeChanges)
{
    vqc_test::PrivateNamespace ns;
    placeUserProfiles(ns, {"corp.xml", "lab.xml"});
    const std::string labText = fixture("user/lab.xml");
    expectInNamespace(
        ns,
        [&labText]
        {
            vqc_test::LogCapture log;
            ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
            EXPECT_EQ(log.count("Cached profile data is obsolete, will force reload."), 1u);
            // Starts as true so that the false expected below proves that loadProfiles wrote to
            // it.
            bool changed = true;
            EXPECT_EQ(manager.loadProfiles(changed, ProfileMgr::NONE), 0);
            EXPECT_FALSE(changed);
            const std::vector<std::string> before = listedNames(manager);
            EXPECT_TRUE(lists(before, "Lab Gate") && lists(before, "api:Lab Gate"));

            // Rewritten with the same modification time: nothing is reloaded.
            const time_t recorded = modificationTime(kLab);
            std::string renamed = labText;
            // Replaces the 8 characters of the first "Lab Gate" in the text. The fixture has to
            // contain that name; otherwise find returns npos and replace throws.
            renamed.replace(renamed.find("Lab Gate"), 8, "Lab Gate 2");
            writeText(kLab, renamed);
            // Has to follow the write, which itself moves the modification time to the present.
            // Only with the old time put back does the file look unchanged to the manager.
            setModificationTime(kLab, recorded);
            EXPECT_EQ(0, manager.loadProfiles(changed, ProfileMgr::NONE));
            EXPECT_FALSE(changed);
            // The new name is on disk but was not read, so the look-up gives the fallback entry.
            EXPECT_EQ(manager.getHostProfile("Lab Gate 2")->isHostInProfile(), false);

            // The content stays as it is; the time alone moves on by five whole seconds and must
            // trigger the reload.
            setModificationTime(kLab, recorded + 5);
            EXPECT_EQ(0, manager.loadProfiles(changed, ProfileMgr::NONE));
            EXPECT_TRUE(changed);
            EXPECT_TRUE(manager.getHostProfile("Lab Gate 2")->isHostInProfile());
            EXPECT_FALSE(manager.getHostProfile("Lab Gate")->isHostInProfile());
            // A count of one shows that the constructor's load and the two unchanged loads before
            // did not unload anything.
            EXPECT_EQ(log.count("Not first time profiles loaded, unloaded profiles"), 1u);
            // If a reload added to the old entries instead of replacing them, this host from the
            // untouched corp.xml would appear twice.
            EXPECT_EQ(std::count(manager.getHostNameList().begin(), manager.getHostNameList().end(), "Corp Gate"), 1);
            // The lists read before the reload are built again from the reloaded profiles.
            const std::vector<std::string> after = listedNames(manager);
            EXPECT_TRUE(lists(after, "Lab Gate 2") && lists(after, "api:Lab Gate 2"));
            EXPECT_FALSE(lists(after, "Lab Gate") || lists(after, "api:Lab Gate"));
            // One host was renamed and none added or removed, so a leftover or doubled entry would
            // show up in the size.
            EXPECT_EQ(after.size(), before.size());

            // A profile that does not parse makes every load a reload; it has no
            // settings of its own.
            writeText(kProfileDir + "broken.xml", "<KestrelinkProfile>");
            EXPECT_EQ(0, manager.loadProfiles(changed, ProfileMgr::NONE));
            EXPECT_TRUE(changed);
            EXPECT_EQ(manager.getHostInitSettings("broken.xml", true), manager.getDefaultHostInitSettings());
            EXPECT_NE(manager.getHostInitSettings("lab.xml", true), manager.getDefaultHostInitSettings());
            // Nothing was touched since the previous load, yet it counts as changed again, because
            // the unparsable file is still in the folder.
            EXPECT_EQ(0, manager.loadProfiles(changed, ProfileMgr::NONE));
            EXPECT_TRUE(changed);

            // A removed profile is a change too; an empty folder unloads everything.
            unlink_file((kProfileDir + "broken.xml").c_str());
            unlink_file(kCorp.c_str());
            EXPECT_EQ(0, manager.loadProfiles(changed, ProfileMgr::NONE));
            EXPECT_TRUE(changed);
            EXPECT_EQ(manager.getProfileNameFromHost("Corp Gate"), "");
            unlink_file(kLab.c_str());
            EXPECT_EQ(0, manager.loadProfiles(changed, ProfileMgr::NONE));
            // With no profile left the flag stays false although the hosts are dropped. A caller
            // that wants to notice an emptied folder has to look at the lists, not at the flag.
            EXPECT_FALSE(changed);
            EXPECT_TRUE(manager.getHostNameList().empty());
            EXPECT_FALSE(manager.hasHostNames());
            // The empty list gives an empty string here, so callers may ask for the first name
            // without checking hasHostNames before.
            EXPECT_EQ(manager.getFirstHostName(), "");
            EXPECT_TRUE(listedNames(manager).empty());
            EXPECT_EQ(log.count("No profile is available."), 1u);
            // The default settings no longer carry what the profiles merged into them.
            EXPECT_FALSE(manager.getDefaultHostInitSettings()->compareValue(TrustedDNSDomains, "lab.example.com"));
        });
}

// The expected names come from a separate manager read by one thread. The manager under test is
// left unread until the threads start, so they compete for the first build of the lists.
TEST(ProfileMgrLoad, ReadersOfTheEntryListsAtOnceShareOneList)
{
    vqc_test::PrivateNamespace ns;
    placeUserProfiles(ns, {"corp.xml", "lab.xml"});
    expectInNamespace(ns,
                      []
                      {
                          const ProfileMgr reference({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
                          const std::vector<std::string> expected = listedNames(reference);
                          // Guards the comparison at the end, where empty results on both sides
                          // would also count as equal.
                          ASSERT_FALSE(expected.empty());

                          const ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
                          // Sized before the threads start and not resized afterwards, so the
                          // reference each thread holds to its own element stays valid and no two
                          // threads write to the same one.
                          std::vector<std::vector<std::string>> seen(4);
                          std::vector<std::thread> readers;
                          for (std::vector<std::string>& names : seen)
                          {
                              // names refers to an element of seen, and capturing it by reference
                              // binds to that element, not to the loop variable, so it stays
                              // usable after the iteration ends.
                              readers.emplace_back([&manager, &names] { names = listedNames(manager); });
                          }
                          for (std::thread& reader : readers)
                          {
                              reader.join();
                          }
                          for (const std::vector<std::string>& names : seen)
                          {
                              EXPECT_EQ(names, expected);
                          }
                      });
}

// Each form of the entries that is built at its first read (the entries as HostProfile
// objects, the host-name list, the host index, the profile host lists, the address
// index) is built once when several threads read them at once, each in another order,
// and every form hands out the same entry objects.
TEST(ProfileMgrLoad, EntriesBuiltAtTheFirstReadAreOneForAllReaders)
{
    // Only the two well-formed profiles are placed, so the hosts to expect are the four names
    // listed below.
    vqc_test::PrivateNamespace ns;
    placeUserProfiles(ns, {"corp.xml", "lab.xml"});
    expectInNamespace(
        ns,
        []
        {
            // No form has been read yet at this point. Any read added before the threads start
            // would build a form early and take away the race this test is about.
            const ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
            // The results of one thread. The entries are kept as pointers, so the comparisons
            // below test for the same objects and not merely for equal content.
            struct Seen
            {
                std::list<std::string> names;
                std::vector<const HostProfile*> byName;
                std::vector<const HostProfile*> byIndex;
                std::vector<const HostProfile*> byProfile;
                std::string byAddress;
            };
            // "SHARED" finds the repeated host whichever profile was read first, because the
            // look-up ignores case and the index is searched in lower case.
            const std::list<std::string> names = {"Corp Gate", "SHARED", "Lab Gate", "namedonly.example.com"};
            // One function per form. They capture the manager and the names by reference, which is
            // sound because the threads are joined before either goes out of scope.
            const std::vector<std::function<void(Seen&)>> reads = {
                [&](Seen& seen) { seen.names = manager.getHostNameList(); },
                [&](Seen& seen)
                {
                    for (const std::string& name : names)
                    {
                        seen.byName.push_back(manager.getHostProfile(name));
                    }
                },
                [&](Seen& seen)
                {
                    for (const std::string& name : names)
                    {
                        // The index is keyed by lower-case names, so the key has to be folded
                        // before the search. A name that is not found is stored as null, which
                        // keeps the positions aligned with byName and makes the comparison fail.
                        const auto found = manager.getHostIndex().find(CStringUtils::toLower(name));
                        seen.byIndex.push_back(found != manager.getHostIndex().end() ? found->second : nullptr);
                    }
                },
                [&](Seen& seen)
                {
                    for (const auto& [path, entries] : manager.getProfileHostLists())
                    {
                        seen.byProfile.insert(seen.byProfile.end(), entries.begin(), entries.end());
                    }
                },
                [&](Seen& seen)
                { seen.byAddress = manager.GetHostNameFromAddress("LAB.example.com", PROTOCOL_TYPE_UNKNOWN); },
            };
            // As many threads as there are reads, so that each read comes first in exactly one
            // thread.
            std::vector<Seen> seen(reads.size());
            std::vector<std::thread> readers;
            for (std::size_t reader = 0; reader < seen.size(); ++reader)
            {
                // reader is captured by value because the loop changes it while earlier threads
                // are still running; everything else is shared by reference and outlives the
                // threads.
                readers.emplace_back(
                    [&, reader]
                    {
                        for (std::size_t step = 0; step < reads.size(); ++step)
                        {
                            // Each thread starts at its own index and wraps around. With five
                            // reads, thread 3 runs 3, 4, 0, 1, 2, so it begins with the profile
                            // host lists while thread 0 begins with the host names.
                            reads[(reader + step) % reads.size()](seen[reader]);
                        }
                    });
            }
            for (std::thread& reader : readers)
            {
                reader.join();
            }
            const Seen& first = seen.front();
            EXPECT_EQ(first.names.size(), 4u);
            EXPECT_EQ(first.byAddress, "Lab Gate");
            // Fallback entries would be non-null too, so isHostInProfile is checked as well. The
            // search in byProfile compares pointers: the look-up by name must return the very
            // object that the profile lists hold.
            for (const HostProfile* entry : first.byName)
            {
                ASSERT_NE(entry, nullptr);
                EXPECT_TRUE(entry->isHostInProfile());
                EXPECT_NE(std::find(first.byProfile.begin(), first.byProfile.end(), entry), first.byProfile.end());
            }
            // Both vectors were filled by walking names in the same order, so they can be compared
            // position by position.
            EXPECT_EQ(first.byIndex, first.byName);
            for (const Seen& other : seen)
            {
                EXPECT_EQ(other.names, first.names);
                EXPECT_EQ(other.byName, first.byName);
                EXPECT_EQ(other.byIndex, first.byName);
                EXPECT_EQ(other.byProfile, first.byProfile);
                EXPECT_EQ(other.byAddress, first.byAddress);
            }
        });
}

// The texts go into the markup without escaping, so names and addresses passed in must not contain
// characters such as "<" or "&".
std::string hostEntry(const std::string& name, const std::string& address)
{
    return "<HostEntry><HostName>" + name + "</HostName><HostAddress>" + address + "</HostAddress></HostEntry>";
}

// Takes the entries as one string; several results of hostEntry can be joined and passed in
// together.
std::string hostProfile(const std::string& entries)
{
    return "<KestrelinkProfile><ServerList>" + entries + "</ServerList></KestrelinkProfile>";
}

// A compressed, an oversized and an overlong-host profile are left out with a log
// line each; the other profiles load as usual.
TEST(ProfileMgrLoad, BoundedInputLeavesOutOnlyTheOffendingProfiles)
{
    vqc_test::PrivateNamespace ns;
    placeUserProfiles(ns, {"corp.xml"});
    // One character over the limit. The file below pairs it with an overlong address and with a
    // name of exactly the limit. The limit works per entry: the third host of long.xml is still
    // expected in the list.
    const std::string longName(ProfileMgr::kMaxHostTextLength + 1, 'n');
    ns.writeFile(kProfileDir + "long.xml",
                 hostProfile(hostEntry(longName, "long.example.com") +
                             hostEntry("Long Address", std::string(ProfileMgr::kMaxHostTextLength + 1, 'a')) +
                             hostEntry(std::string(ProfileMgr::kMaxHostTextLength, 'f'), "fits.example.com")));
    ns.writeFile(kProfileDir + "big.xml", hostProfile(hostEntry("Big", "big.example.com")));
    // Grows a well-formed profile to one byte over the size limit; the added bytes read as zeros.
    // truncate runs outside the namespace, so it needs the path that hostPath gives.
    ASSERT_EQ(truncate(ns.hostPath(kProfileDir + "big.xml").c_str(), kMaxXmlDocumentBytes + 1), 0);
    const std::string gzipped = ns.hostPath(kProfileDir + "packed.xml");
    gzFile out = gzopen(gzipped.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The content is a valid profile, so if the loader unpacked the file, "Packed" would turn up
    // among the host names.
    const std::string packed = hostProfile(hostEntry("Packed", "packed.example.com"));
    ASSERT_EQ(gzwrite(out, packed.data(), static_cast<unsigned>(packed.size())), static_cast<int>(packed.size()));
    // Closing writes out the remaining compressed data, so it has to succeed before the manager
    // reads the file.
    ASSERT_EQ(gzclose(out), Z_OK);
    expectInNamespace(ns,
                      [&longName]
                      {
                          vqc_test::LogCapture log;
                          ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
                          // A copy, sorted so that the file order does not matter. The comparison
                          // is by character code, which puts the capitalised names before the
                          // lower-case ones.
                          std::list<std::string> names = manager.getHostNameList();
                          names.sort();
                          EXPECT_EQ(names, (std::list<std::string>{"Corp Gate", "Shared",
                                                                   std::string(ProfileMgr::kMaxHostTextLength, 'f'),
                                                                   "namedonly.example.com"}));
                          EXPECT_EQ(log.count("is larger than"), 1u);
                          EXPECT_EQ(log.count("Unable to parse the profile (" + kProfileDir + "packed.xml)"), 1u);
                          // One line for the overlong name and one for the overlong address; the
                          // name of exactly the limit adds none.
                          EXPECT_EQ(log.count("host name or address longer than"), 2u);
                          EXPECT_EQ(manager.getProfileNameFromHost(longName), "");
                      });
}

// The server lists hold every address once, sorted: host names, URLs and bracketed
// addresses stay, texts that are no URL are discarded with a log line each.
TEST(ProfileMgrLoad, ServerListsKeepEveryValidAddressOnce)
{
    vqc_test::PrivateNamespace ns;
    // Holds b1 twice to check that it is listed once, and b0 after b1 to check the sorting. Three
    // texts must be discarded: the port "0x", the bracketed "[nope]" and the load-balancing server
    // "lb:bad".
    const std::string backed = "<HostEntry><HostName>Backed</HostName><HostAddress>backed.example.com</HostAddress>"
                               "<BackupServerList><HostAddress>b1.example.com</HostAddress>"
                               "<HostAddress>b1.example.com</HostAddress><HostAddress>bad.example.com:0x</HostAddress>"
                               "<HostAddress>[nope]</HostAddress><HostAddress>b0.example.com</HostAddress>"
                               "</BackupServerList><LoadBalancingServerList><HostAddress>lb.example.com</HostAddress>"
                               "<HostAddress>lb:bad</HostAddress></LoadBalancingServerList></HostEntry>";
    // The fourth discarded text is the port 99999, which is above the largest possible port,
    // 65535. The other hosts cover mixed case, a full URL with port and path, and a bracketed IPv6
    // address.
    ns.writeFile(kProfileDir + "servers.xml",
                 hostProfile(hostEntry("Bare", "Gate.Example.com") +
                             hostEntry("Url", "HTTPS://Url.Example.com:8443/Grp") + hostEntry("Six", "[FE80::1]:444") +
                             hostEntry("BadPort", "bad.example.com:99999") + backed));
    expectInNamespace(
        ns,
        []
        {
            vqc_test::LogCapture log;
            ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
            // The discarded servers are reported by the load, not by the first reader of the lists.
            EXPECT_EQ(log.count("will discard"), 4u);
            // Host addresses and backup servers share this list, all in lower case, while
            // load-balancing servers have their own. "[" sorts before the lower-case letters,
            // which puts the IPv6 address first.
            EXPECT_EQ(manager.getServerList(),
                      (std::list<std::string>{"[fe80::1]:444", "b0.example.com", "b1.example.com", "backed.example.com",
                                              "gate.example.com", "https://url.example.com:8443/grp"}));
            EXPECT_EQ(manager.getLoadBalancingList(), std::list<std::string>{"lb.example.com"});
            // Still four after both lists were read, so reading them did not report the same texts
            // again.
            EXPECT_EQ(log.count("will discard"), 4u);
            EXPECT_EQ(manager.GetHostNameFromAddress("GATE.example.com", PROTOCOL_TYPE_UNKNOWN), "Bare");
            // The host was configured with a scheme and in mixed case, yet the address is found in
            // lower case and without the scheme.
            EXPECT_EQ(manager.GetHostNameFromAddress("url.example.com:8443/grp", PROTOCOL_TYPE_UNKNOWN), "Url");
            EXPECT_EQ(manager.GetHostNameFromAddress("[fe80::1]:444", PROTOCOL_TYPE_UNKNOWN), "Six");
        });
}

TEST(ProfileMgrLoad, UnreadableProfileFolderIsLogged)
{
    vqc_test::PrivateNamespace ns;
    // The folder's path is taken by a file.
    ns.writeFile("/opt/varek/qorvelclient/vpn/profile", "");
    expectInNamespace(ns,
                      []
                      {
                          vqc_test::LogCapture log;
                          ProfileMgr manager({}, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);
                          // The constructor completes and leaves an empty list; the log line is
                          // what tells this case from a folder without profiles.
                          EXPECT_TRUE(manager.getHostNameList().empty());
                          EXPECT_EQ(log.count("Profile folder " + kProfileDir + " cannot be read"), 1u);
                      });
}

TEST(ProfileMgrLoad, ManagementScopeReadsOnlyItsProfile)
{
    vqc_test::PrivateNamespace ns;
    placeUserProfiles(ns, {"corp.xml"});
    ns.writeFile(kProfileDir + "mgmttun/VpnMgmtTunProfile.xml", fixture("mgmttun/VpnMgmtTunProfile.xml"));
    // A second file in the management folder. Neither its hosts nor those of corp.xml one level up
    // may appear, so the list below must hold exactly one name.
    ns.writeFile(kProfileDir + "mgmttun/Other.xml", fixture("mgmttun/Other.xml"));
    expectInNamespace(ns,
                      []
                      {
                          EXPECT_EQ(ProfileMgr::getProfileDir(VPN_TUNNEL_SCOPE_MANAGEMENT), kProfileDir + "mgmttun/");
                          ProfileMgr manager({}, VPN_TUNNEL_SCOPE_MANAGEMENT, ProfileMgr::NONE);
                          EXPECT_EQ(manager.getHostNameList(), std::list<std::string>{"Management"});
                      });
}

// Goes through the calls that must delete nothing, then the one that deletes, then a call with a
// single profile left. The event list is checked after the deletion, so it also shows that the
// earlier calls did not announce or reload anything.
TEST(ProfileMgrAlwaysOn, KeepsOneProfileAndNeverDeletesAll)
{
    vqc_test::PrivateNamespace ns;
    placeUserProfiles(ns, {"corp.xml", "lab.xml"});
    expectInNamespace(
        ns,
        []
        {
            vqc_test::LogCapture log;
            // Shared ownership lets the test read the recorded events while the manager is still
            // using the object.
            auto callback = std::make_shared<RecordingCallback>();
            ProfileMgr manager(callback, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE);

            // A name that matches no installed profile deletes nothing.
            manager.enforceSingleAlwaysOnProfile("gone.xml");
            EXPECT_TRUE(fileExists(kCorp));
            EXPECT_TRUE(fileExists(kLab));
            manager.enforceSingleAlwaysOnProfile("");
            EXPECT_EQ(log.count("name of profile to preserve is empty"), 1u);
            EXPECT_TRUE(fileExists(kCorp));

            // Keeps lab.xml, deletes the other profile and reloads, so the look-ups that follow
            // already reflect the new folder content.
            manager.enforceSingleAlwaysOnProfile("lab.xml");
            EXPECT_FALSE(fileExists(kCorp));
            EXPECT_TRUE(fileExists(kLab));
            EXPECT_EQ(log.count("'1' profile(s) deleted to enforce single Always On profile, reloading profile"), 1u);
            EXPECT_EQ(manager.getProfileNameFromHost("Corp Gate"), "");
            EXPECT_EQ(manager.getProfileNameFromHost("Lab Gate"), kLab);
            // The first event is the constructor's load with NONE. The in-band announcement then
            // has to come before the reload, because the action returned by the callback, RESTART,
            // is what the reload passes on.
            EXPECT_EQ(callback->m_events,
                      (std::vector<std::string>{"loading:NONE(0)", "prep:true", "loading:RESTART(1)"}));

            // With one profile left nothing more happens.
            manager.enforceSingleAlwaysOnProfile("other.xml");
            // lab.xml survives although the name given is a different one: with a single profile
            // installed the name to preserve makes no difference.
            EXPECT_TRUE(fileExists(kLab));
            EXPECT_EQ(callback->m_events.size(), 3u);
        });
}

// The flag selects the bare name; without it the number follows in brackets. A value that has no
// name gives "UNKNOWN" with its number, so an unexpected action can still be identified in a log.
TEST(ProfileMgrNames, MonitorActionTexts)
{
    EXPECT_EQ(ProfileMgr::ProfileMonitorActionToString(ProfileMgr::NONE, true), "NONE");
    EXPECT_EQ(ProfileMgr::ProfileMonitorActionToString(ProfileMgr::RESTART, false), "RESTART(1)");
    EXPECT_EQ(ProfileMgr::ProfileMonitorActionToString(static_cast<PROFILE_MONITOR_ACTION>(5), false), "UNKNOWN(5)");
}

} // namespace
