/*
 * Checks how UserPreferences reads and writes its files, using real files placed through a
 * vqc_test::PrivateNamespace. The test bodies are lambdas handed to expectInNamespace; they write
 * a document, construct a UserPreferences, then compare getters, the text on disk and the captured
 * log. The constructor does the reading, so the file must be in place, and any LogCapture alive,
 * before the object is made. Setters take effect on disk only through a store call:
 * storeAutomaticPreferences for values such as the user and host name,
 * storeControllablePreferences for the content of the ControllablePreferences element.
 */
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/Preference.h"
#include "Api/Config/UserPreferences.h"
#include "LogCapture.h"
#include "NamespaceChecks.h"

namespace
{

using config_test::expectInNamespace;

// A fixed absolute path, whereas userFile() starts from ns.home(). Objects made with
// PreferenceScopeGlobal are expected to read it.
const char kGlobalPath[] = "/opt/varek/qorvelclient/vpn/.kestrelink_global";
// Ends in a newline and serves both as the head of input documents and in the exact comparison of
// written text, so it has to match what UserPreferences writes, byte for byte.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Turns a list of RESTRICT_PREF_CACHING_ constants into the flag vector the constructor takes. The
// RESTRICT_PREF_CACHING_FALSE slot is set first and stays set beside the others, so
// restriction({}) has one true flag and restriction({RESTRICT_PREF_CACHING_ALL}) has two. The
// constants are used as unchecked indexes and must lie below RESTRICT_PREF_CACHING_OPTION_COUNT.
std::vector<bool> restriction(const std::vector<int>& options)
{
    std::vector<bool> flags(RESTRICT_PREF_CACHING_OPTION_COUNT, false);
    flags[RESTRICT_PREF_CACHING_FALSE] = true;
    for (int option : options)
    {
        flags[option] = true;
    }
    return flags;
}

// The normal place of the user file. The legacy place differs by lacking the ".vpn" directory,
// which the failed write test relies on when it replaces that directory.
std::string userFile(const vqc_test::PrivateNamespace& ns)
{
    return ns.home() + "/.vpn/.kestrelink";
}

// The body is pasted in unescaped, so a caller that wants markup characters inside a value must
// supply the CDATA section itself.
std::string preferencesDocument(const std::string& body)
{
    return std::string(kDeclaration) + "<KestrelinkPreferences>" + body + "</KestrelinkPreferences>\n";
}

// Reads a controllable preference inside the callback and hands the text out as a string, so no
// Preference pointer leaves the callback. The "<absent>" marker keeps a preference that is not in
// the set apart from one whose value is empty.
std::string workingValue(UserPreferences& preferences, PreferenceId id)
{
    return preferences.withControllablePreferences(
        [id](PreferenceInfo& set)
        {
            Preference* preference = nullptr;
            return set.getPreference(id, preference) ? preference->getPreferenceValue() : std::string("<absent>");
        });
}

// Adds a preference without attributes. An empty parent puts it directly under
// ControllablePreferences; a name such as "ProxySettings" nests it in that element. The file stays
// as it is until storeControllablePreferences runs.
void addControllable(UserPreferences& preferences, const std::string& name, const std::string& value,
                     const std::string& parent = "")
{
    std::map<std::string, std::string> attributes;
    preferences.setControllablePreference(name, value, attributes, parent);
}

// Each check constructs a new object, because the file is read at construction and a file written
// later would not show in an existing one.
TEST(PreferenceFiles, LegacyPlaceIsUsedOnlyWithoutAFileAtTheNormalPlace)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(
        ns,
        [&ns]
        {
            ns.writeFile(ns.home() + "/.kestrelink", preferencesDocument("<DefaultUser>legacy</DefaultUser>"));
            EXPECT_EQ(UserPreferences(PreferenceScopeUser, restriction({}), "").getDefaultUser(), "legacy");
            // The legacy file is still there at this point, so getting "normal" proves precedence
            // and not just that the second path is read.
            ns.writeFile(userFile(ns), preferencesDocument("<DefaultUser>normal</DefaultUser>"));
            EXPECT_EQ(UserPreferences(PreferenceScopeUser, restriction({}), "").getDefaultUser(), "normal");
            ns.writeFile(kGlobalPath, preferencesDocument("<ProxyHost>proxy.example</ProxyHost>"));
            EXPECT_EQ(UserPreferences(PreferenceScopeGlobal, restriction({}), "").getProxyHost(), "proxy.example");
        });
}

// Compares the whole file byte for byte, then reads it back. Element order, line breaks and empty
// elements are therefore all part of what is tested, and a new automatic value in the writer means
// a new line in the expected text.
TEST(PreferenceFiles, WritesTheLayoutAndReadsItBack)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(
        ns,
        [&ns]
        {
            // The value is itself markup. In the file it sits in a CDATA section, so its tags come
            // back as text and not as elements of the preferences document.
            const std::string cache = "<SelectionEntry><Host>h1</Host></SelectionEntry>";
            {
                // The block destroys the writing object before the file is examined, so the values
                // checked further down come from a second object that had to load them.
                UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
                preferences.setDefaultUser("alice");
                preferences.setClientCertThumbprint("AA11");
                preferences.setMultiClientCertThumbprints({"T1", "T2"});
                preferences.setDefaultHostName("vpn.example");
                preferences.setSDITokenType(SDI_TOKEN_SOFTWARE);
                preferences.setAHSCacheXML(cache);
                ASSERT_TRUE(preferences.storeAutomaticPreferences());
                // The parent goes in before the child that names it. Both stores write to the same
                // file, and the text expected below holds the results of the two together.
                addControllable(preferences, "ProxySettings", "Override");
                addControllable(preferences, "PublicProxyServerAddress", "proxy.example:8080", "ProxySettings");
                addControllable(preferences, "ServiceDisable", "true");
                ASSERT_TRUE(preferences.storeControllablePreferences());
            }
            // Values that were not set still get an empty element, as DefaultSecondUser does. In a
            // container a line break precedes each child but none follows the last, so the closing
            // tag sits right behind it. ProxySettings shows a preference with both a value and a
            // child: "Override" comes first, then the nested element.
            const std::string expected =
                std::string(kDeclaration) +
                "<KestrelinkPreferences>\n"
                "<DefaultUser>alice</DefaultUser>\n"
                "<DefaultSecondUser></DefaultSecondUser>\n"
                "<ClientCertificateThumbprint>AA11</ClientCertificateThumbprint>\n"
                "<MultipleClientCertificateThumbprints>\n"
                "<Thumbprint>T1</Thumbprint>\n"
                "<Thumbprint>T2</Thumbprint></MultipleClientCertificateThumbprints>\n"
                "<ServerCertificateThumbprint></ServerCertificateThumbprint>\n"
                "<DefaultHostName>vpn.example</DefaultHostName>\n"
                "<DefaultHostAddress></DefaultHostAddress>\n"
                "<DefaultGroup></DefaultGroup>\n"
                "<ProxyHost></ProxyHost>\n"
                "<ProxyPort></ProxyPort>\n"
                "<SDITokenType>software</SDITokenType>\n"
                "<HeadendSelectionCache><![CDATA[" +
                cache +
                "]]></HeadendSelectionCache>\n"
                "<ControllablePreferences>\n"
                "<ProxySettings>Override\n"
                "<PublicProxyServerAddress>proxy.example:8080</PublicProxyServerAddress></ProxySettings>\n"
                "<ServiceDisable>true</ServiceDisable></ControllablePreferences>\n"
                "</KestrelinkPreferences>\n";
            EXPECT_EQ(ns.readFile(userFile(ns)), expected);

            // Created after the writing is done and before the constructor reads, so the zero
            // counts below speak for the reading alone.
            vqc_test::LogCapture log;
            UserPreferences reread(PreferenceScopeUser, restriction({}), "");
            EXPECT_EQ(reread.getDefaultUser(), "alice");
            EXPECT_EQ(reread.getMultiClientCertThumbprints(), (std::list<std::string>{"T1", "T2"}));
            EXPECT_EQ(reread.getSDITokenType(), SDI_TOKEN_SOFTWARE);
            EXPECT_EQ(reread.getAHSCacheXML(), cache);
            EXPECT_EQ(workingValue(reread, ProxySettings), "Override");
            EXPECT_EQ(workingValue(reread, PublicProxyServerAddress), "proxy.example:8080");
            EXPECT_EQ(workingValue(reread, ServiceDisable), "true");
            // Filling the object from its file must not count as a change, or each start would
            // lead to a needless write.
            EXPECT_FALSE(reread.hasUpdates());
            // The file as written reads without complaint.
            EXPECT_EQ(log.count("UserPreferences.cpp"), 0u) << log.lines().back();
            EXPECT_EQ(log.count("PreferenceInfoBase"), 0u);
        });
}

// A value with an ampersand, a less-than sign and two CDATA end marks, one in the middle and one
// at the very end, has to survive both kinds of store and a reread.
TEST(PreferenceFiles, MarkupCharactersRoundTrip)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          const std::string tricky = "a&b<c]]>d]]>";
                          {
                              UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
                              preferences.setDefaultUser(tricky);
                              addControllable(preferences, "AuthenticationTimeout", tricky);
                              ASSERT_TRUE(preferences.storeAutomaticPreferences());
                              ASSERT_TRUE(preferences.storeControllablePreferences());
                          }
                          // A CDATA section cannot contain "]]>", so the writer splits each one
                          // after "]]", closes the section and opens another that begins with ">".
                          // Thus "c]]>d" becomes "c]]", "]]>", "<![CDATA[", ">d". The final "]]>"
                          // of the value is split the same way and leaves a last section holding
                          // just ">".
                          EXPECT_NE(ns.readFile(userFile(ns)).find("<![CDATA[a&b<c]]]]><![CDATA[>d]]]]><![CDATA[>]]>"),
                                    std::string::npos);
                          UserPreferences reread(PreferenceScopeUser, restriction({}), "");
                          EXPECT_EQ(reread.getDefaultUser(), tricky);
                          EXPECT_EQ(workingValue(reread, AuthenticationTimeout), tricky);
                      });
}

// Loads the same file under four restrictions in turn and checks which elements a store leaves
// out.
TEST(PreferenceFiles, CachingRestrictionsKeepValuesOffTheDisk)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(
        ns,
        [&ns]
        {
            // Holds a credential, a group, a thumbprint and a cache, so that each restriction
            // below finds something to drop and the narrower ones something to keep.
            ns.writeFile(userFile(ns),
                         preferencesDocument("<DefaultUser>bob</DefaultUser><DefaultGroup>staff</DefaultGroup>"
                                             "<ServerCertificateThumbprint>S1</ServerCertificateThumbprint>"
                                             "<HeadendSelectionCache><![CDATA[<SelectionEntry>x"
                                             "</SelectionEntry>]]></HeadendSelectionCache>"));
            // The strings are plain substrings of the written file. The absent ones are bare
            // names, so even an empty element would fail: a withheld value loses its element
            // altogether. "Thumbprint" covers the client, server and multiple certificate elements
            // at once. A present string such as "<DefaultGroup>staff<" includes the next tag's
            // bracket to pin down the complete value.
            const struct
            {
                std::vector<int> restrictions;
                std::vector<std::string> present;
                std::vector<std::string> absent;
            } cases[] = {
                {{RESTRICT_PREF_CACHING_ALL},
                 {"<ControllablePreferences></ControllablePreferences>"},
                 {"DefaultUser", "DefaultGroup", "Thumbprint", "HeadendSelectionCache"}},
                {{RESTRICT_PREF_CACHING_CREDENTIALS},
                 {"<ServerCertificateThumbprint>S1<", "<DefaultGroup>staff<", "<SelectionEntry>"},
                 {"DefaultUser", "DefaultSecondUser"}},
                {{RESTRICT_PREF_CACHING_CREDENTIALS_AND_THUMBPRINTS},
                 {"<DefaultGroup>staff<"},
                 {"DefaultUser", "Thumbprint"}},
                {{RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION}, {"<DefaultUser>bob<"}, {"HeadendSelectionCache"}},
            };
            for (const auto& c : cases)
            {
                const std::string original = ns.readFile(userFile(ns));
                UserPreferences preferences(PreferenceScopeUser, restriction(c.restrictions), "");
                // Setting the value it already has marks the file under "All".
                preferences.setDefaultGroup("staff");
                // Forces the write for the restrictions under which an unchanged group marks
                // nothing. A store with nothing pending succeeds without writing, and the withheld
                // values would then still be found in the old file.
                preferences.hasUpdates(true);
                ASSERT_TRUE(preferences.storeAutomaticPreferences());
                const std::string written = ns.readFile(userFile(ns));
                for (const auto& text : c.present)
                {
                    EXPECT_NE(written.find(text), std::string::npos) << text << " in\n" << written;
                }
                for (const auto& text : c.absent)
                {
                    EXPECT_EQ(written.find(text), std::string::npos) << text << " in\n" << written;
                }
                // Puts the full document back, since the store has just removed elements that the
                // next case needs.
                ns.writeFile(userFile(ns), original);
            }
        });
}

// Pending automatic values can be dropped again, and they reach the disk through their own store
// and not through the one for controllable preferences.
TEST(PreferenceFiles, EachStoreCommitsItsOwnCopy)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          ns.writeFile(userFile(ns),
                                       preferencesDocument("<DefaultUser>loaded</DefaultUser>"
                                                           "<DefaultHostName>old.example</DefaultHostName>"));
                          UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
                          preferences.setDefaultHostName("new.example");
                          // Goes back to the last committed values, here those loaded from the
                          // file, and takes the update mark away with them.
                          preferences.clearPendingPreferences();
                          EXPECT_EQ(preferences.getDefaultHostName(), "old.example");
                          EXPECT_FALSE(preferences.hasUpdates());

                          preferences.setDefaultUser("typed");
                          // "typed" is pending while the controllable preferences are stored, so
                          // the file must still say "loaded". The automatic store that follows is
                          // what brings the new name to disk.
                          ASSERT_TRUE(preferences.storeControllablePreferences());
                          EXPECT_NE(ns.readFile(userFile(ns)).find("<DefaultUser>loaded<"), std::string::npos);
                          ASSERT_TRUE(preferences.storeAutomaticPreferences());
                          EXPECT_NE(ns.readFile(userFile(ns)).find("<DefaultUser>typed<"), std::string::npos);
                      });
}

// A failed write of the automatic values counts them as saved all the same; the
// controllable preferences' write changes nothing on disk either.
TEST(PreferenceFiles, FailedWriteIsReportedAndTheValuesCountAsSaved)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          vqc_test::LogCapture log;
                          ns.writeFile(userFile(ns), preferencesDocument("<DefaultUser>kept</DefaultUser>"));
                          UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
                          // Makes sure the file was really loaded before its directory is taken
                          // away; otherwise the later checks would start from an empty object.
                          ASSERT_EQ(preferences.getDefaultUser(), "kept");
                          // A file where the ".vpn" directory was makes every write fail.
                          std::filesystem::remove_all(ns.home() + "/.vpn");
                          // With a regular file at ".vpn" the path below it cannot be opened or
                          // created, whatever rights the user running the test has.
                          ns.writeFile(ns.home() + "/.vpn", "in the way");

                          preferences.setDefaultUser("new");
                          EXPECT_FALSE(preferences.storeAutomaticPreferences());
                          EXPECT_EQ(log.count("Write of user preferences failed."), 1u);
                          // Had the failed store not committed "new", this call would bring back
                          // "kept".
                          preferences.clearPendingPreferences();
                          EXPECT_EQ(preferences.getDefaultUser(), "new");

                          // The call above left nothing pending, and a store without changes
                          // returns true, so a new preference is needed to make this one attempt a
                          // write.
                          addControllable(preferences, "ServiceDisable", "true");
                          EXPECT_FALSE(preferences.storeControllablePreferences());
                          EXPECT_EQ(ns.readFile(ns.home() + "/.vpn"), "in the way");
                      });
}

// Contents that yield no document still give a usable object with default values. The number in
// each case is how many log lines must contain the given text: a file of bare line breaks is
// accepted silently, while an empty file, blanks and a document cut off in the middle are each
// reported once.
TEST(PreferenceFiles, DamagedAndOddFilesLeaveValuesEmpty)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(ns,
                      [&ns]
                      {
                          const struct
                          {
                              const char* contents;
                              const char* logged;
                              std::size_t lines;
                          } cases[] = {
                              {"\n\n\n", "UserPreferences.cpp", 0},
                              {"", "is empty", 1},
                              {"   ", "could not be parsed", 1},
                              {"<KestrelinkPreferences><DefaultUser>half", "could not be parsed", 1},
                          };
                          for (const auto& c : cases)
                          {
                              ns.writeFile(userFile(ns), c.contents);
                              // A new capture for each case, made before the constructor runs, so
                              // that counts do not carry over from the previous contents.
                              vqc_test::LogCapture log;
                              UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
                              EXPECT_EQ(log.count(c.logged), c.lines) << '"' << c.contents << '"';
                              EXPECT_EQ(preferences.getSDITokenType(), SDI_TOKEN_NONE);
                              EXPECT_EQ(preferences.getDefaultHostName(), "");
                          }
                      });
}

// One document gathers the reader's special cases, and the checks below take them one by one.
TEST(PreferenceFiles, ReaderRules)
{
    vqc_test::PrivateNamespace ns;
    expectInNamespace(
        ns,
        [&ns]
        {
            ns.writeFile(
                userFile(ns),
                preferencesDocument(
                    "<DefaultHost>older.example</DefaultHost>\n"
                    "<DefaultGroup>two\nlines</DefaultGroup>"
                    "<DefaultUser><![CDATA[<SelectionEntry>not the cache</SelectionEntry>]]></DefaultUser>"
                    "<SDITokenType>Hardware</SDITokenType>"
                    "<MultipleClientCertificateThumbprints><Thumbprint></Thumbprint><Thumbprint>T9</Thumbprint>"
                    "</MultipleClientCertificateThumbprints>"
                    "<Unknown>x</Unknown><ProxyHost kind=\"a\">p</ProxyHost>"
                    "<ControllablePreferences><ServiceDisable>true</ServiceDisable>"
                    "<ServiceDisable>false</ServiceDisable></ControllablePreferences>"));
            vqc_test::LogCapture log;
            UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
            // The element name DefaultHost is accepted as another name for DefaultHostName.
            EXPECT_EQ(preferences.getDefaultHostName(), "older.example");
            // Line breaks inside a value are removed without a space in their place, so "two", a
            // break and "lines" become "twolines".
            EXPECT_EQ(preferences.getDefaultGroup(), "twolines");
            // The SelectionEntry text belongs to DefaultUser. It must not be taken for the cache
            // merely because it occurs somewhere in the file.
            EXPECT_EQ(preferences.getAHSCacheXML(), "");
            // Token names are matched with their case, so "Hardware" is logged as invalid and
            // counts as none.
            EXPECT_EQ(preferences.getSDITokenType(), SDI_TOKEN_NONE);
            EXPECT_EQ(log.count("Invalid sdi token - Hardware"), 1u);
            // The empty Thumbprint entry is skipped and does not become an empty string in the
            // list.
            EXPECT_EQ(preferences.getMultiClientCertThumbprints(), (std::list<std::string>{"T9"}));
            EXPECT_EQ(log.count("Attempt to set undefined preference <Unknown>."), 1u);
            // An unknown attribute is logged, but the element keeps its value, as the next check
            // shows.
            EXPECT_EQ(log.count("Unknown attribute: name=\"kind\""), 1u);
            EXPECT_EQ(preferences.getProxyHost(), "p");
            // The first of two entries with the same name wins: "true" stays and the later "false"
            // is ignored.
            EXPECT_EQ(workingValue(preferences, ServiceDisable), "true");

            // Loading leaves the object unmarked, so the write is forced here. It replaces the
            // older element name with DefaultHostName instead of keeping both.
            preferences.hasUpdates(true);
            ASSERT_TRUE(preferences.storeAutomaticPreferences());
            const std::string written = ns.readFile(userFile(ns));
            EXPECT_NE(written.find("<DefaultHostName>older.example</DefaultHostName>"), std::string::npos);
            EXPECT_EQ(written.find("<DefaultHost>"), std::string::npos);
        });
}

} // namespace
