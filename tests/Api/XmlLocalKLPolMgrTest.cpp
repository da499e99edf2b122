/*
 * Feeds small XML documents to the local policy manager and checks the LocalKLPolicyInfo that
 * comes out. Most tests go through readPolicy, which resets the manager, wraps a fragment in the
 * root element, parses it with the manager as handler and returns the policy. The rest look at the
 * policy object alone, the reference-counted singleton and its use by the message catalogue, and
 * the value table of the policy generator. Log messages are counted with a LogCapture that has to
 * exist before the call under test. Tests that create the singleton must release it fully, or the
 * next creation is refused.
 */
#include "Api/Config/xml/XmlLocalKLPolMgr.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/Xml/XmlParser.h"
#include "Common/i18n/MsgCatalog.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// Feeds a policy document to a fresh manager, as a load does after its reset.
LocalKLPolicyInfo readPolicy(const std::string& body, XmlLocalKLPolMgr& manager)
{
    // A manager passed in by the caller may still hold an earlier result. Caching restrictions and
    // store exclusions accumulate, so without the reset they would mix with those of the new
    // document.
    manager.ResetLocalPolicyInfo();
    const std::string document = "<KestrelinkLocalPolicy>" + body + "</KestrelinkLocalPolicy>";
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(XmlParser(&manager, true).parseXml(document), 0) << document;
    return manager.GetLocalPolicyInfo();
}

// For cases that need no manager afterwards. The policy is returned by value, so it outlives the
// local manager.
LocalKLPolicyInfo readPolicy(const std::string& body)
{
    XmlLocalKLPolMgr manager;
    return readPolicy(body, manager);
}

// Builds the expected flags from option indexes: {0, 5} gives a vector with entries 0 and 5 true
// and the others false. An index must be below RESTRICT_PREF_CACHING_OPTION_COUNT, since the
// subscript is not checked.
std::vector<bool> cachingFlags(std::initializer_list<int> set)
{
    std::vector<bool> flags(RESTRICT_PREF_CACHING_OPTION_COUNT, false);
    for (int option : set)
    {
        flags[option] = true;
    }
    return flags;
}

TEST(LocalKLPolicyInfo, DefaultsAllowUpdatesAndRestrictNothing)
{
    const LocalKLPolicyInfo info;
    EXPECT_FALSE(info.UseFIPSMode());
    EXPECT_FALSE(info.BypassDownloader());
    EXPECT_FALSE(info.StrictCertTrustMode());
    // Entry 0 belongs to the word "false" and is set in a fresh policy, so "no restriction" is one
    // set flag and not an empty vector.
    EXPECT_EQ(info.RestrictPrefCaching(), cachingFlags({0}));
    EXPECT_EQ(info.RestrictPrefCachingStr(), "false");
    EXPECT_EQ(info.RestrictTunnelProtocols(), RESTRICT_TUNNEL_PROTOCOL_NONE);
    EXPECT_EQ(info.ExcludeCertStores(), 0u);
    EXPECT_TRUE(info.IsSoftwareUpdateAllowed());
    EXPECT_TRUE(info.IsLocalizationUpdateAllowed());
    EXPECT_TRUE(info.GetAuthorizedServerList().empty());
}

TEST(LocalKLPolicyInfo, RestrictServerCertStoreImpliesStrictTrust)
{
    LocalKLPolicyInfo info;
    info.SetRestrictServerCertStore(true);
    EXPECT_TRUE(info.StrictCertTrustMode());
    // Reset has to undo the implied strict trust as well, not just the setting that caused it.
    info.Reset();
    EXPECT_FALSE(info.StrictCertTrustMode());
}

TEST(LocalKLPolicyInfo, CachingOptionFalseClearsTheOthers)
{
    LocalKLPolicyInfo info;
    info.RestrictPrefCaching(RESTRICT_PREF_CACHING_CREDENTIALS);
    info.RestrictPrefCaching(RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION);
    // Adding a restriction does not clear entry 0, so the text keeps its leading "false". Code
    // that asks whether caching is restricted must look at the other entries.
    EXPECT_EQ(info.RestrictPrefCachingStr(), "false,Credentials,AutomaticServerSelection");
    info.RestrictPrefCaching(RESTRICT_PREF_CACHING_FALSE);
    EXPECT_EQ(info.RestrictPrefCaching(), cachingFlags({0}));
}

TEST(XmlLocalKLPolMgr, TunnelProtocolRestriction)
{
    // Case matters, but two spellings of each protocol are known: tls and TLS match, while Tls
    // counts as an unknown word and leaves the default in place.
    const struct
    {
        const char* text;
        RestrictTunnelProtocolOption expected;
    } cases[] = {
        {"tls", RESTRICT_TUNNEL_PROTOCOL_TLS},
        {"ipsec", RESTRICT_TUNNEL_PROTOCOL_IPSEC},
        // The generator's own spellings.
        {"TLS", RESTRICT_TUNNEL_PROTOCOL_TLS},
        {"IPSec", RESTRICT_TUNNEL_PROTOCOL_IPSEC},
        {"false", RESTRICT_TUNNEL_PROTOCOL_NONE},
        {"Tls", RESTRICT_TUNNEL_PROTOCOL_NONE},
    };
    for (const auto& c : cases)
    {
        const std::string element = std::string("<RestrictTunnelProtocols>") + c.text + "</RestrictTunnelProtocols>";
        EXPECT_EQ(readPolicy(element).RestrictTunnelProtocols(), c.expected) << c.text;
    }
    // An unrecognised word keeps the earlier restriction.
    EXPECT_EQ(readPolicy("<RestrictTunnelProtocols>ipsec</RestrictTunnelProtocols>"
                         "<RestrictTunnelProtocols>ssl</RestrictTunnelProtocols>")
                  .RestrictTunnelProtocols(),
              RESTRICT_TUNNEL_PROTOCOL_IPSEC);
}

TEST(XmlLocalKLPolMgr, PreferenceCachingRestriction)
{
    // The rows show which index a word sets: 1 for Credentials, 2 for Thumbprints and 5 for All.
    // An unknown word cancels what came before it and stops the reading: in
    // "Credentials,Nothing,All" entry 1 is cleared again and entry 5 is never reached. The
    // lower-case "credentials" is such an unknown word.
    const struct
    {
        const char* text;
        std::vector<bool> expected;
    } cases[] = {
        {"Credentials,Thumbprints", cachingFlags({0, 1, 2})},
        // Blanks and empty pieces are not words and do not lift the restriction.
        {"Credentials, Thumbprints", cachingFlags({0, 1, 2})},
        {"Credentials,,Thumbprints,", cachingFlags({0, 1, 2})},
        {"All", cachingFlags({0, 5})},
        // "false" or an unknown word ends the list with no restriction.
        {"All,false", cachingFlags({0})},
        {"Credentials,Nothing,All", cachingFlags({0})},
        {"credentials", cachingFlags({0})},
    };
    for (const auto& c : cases)
    {
        const std::string element =
            std::string("<RestrictPreferenceCaching>") + c.text + "</RestrictPreferenceCaching>";
        EXPECT_EQ(readPolicy(element).RestrictPrefCaching(), c.expected) << c.text;
    }
    // Two elements accumulate.
    EXPECT_EQ(readPolicy("<RestrictPreferenceCaching>Credentials</RestrictPreferenceCaching>"
                         "<RestrictPreferenceCaching>AutomaticServerSelection</RestrictPreferenceCaching>")
                  .RestrictPrefCaching(),
              cachingFlags({0, 1, 4}));
}

TEST(XmlLocalKLPolMgr, ExclusionsAccumulateAndAreNeverRemoved)
{
    // PEM is given twice to show that a later false does not lift an exclusion. The Firefox value
    // is in upper case and so does not count as true.
    const LocalKLPolicyInfo info = readPolicy("<ExcludePemFileCertStore>true</ExcludePemFileCertStore>"
                                              "<ExcludePemFileCertStore>false</ExcludePemFileCertStore>"
                                              "<ExcludeFirefoxNSSCertStore>TRUE</ExcludeFirefoxNSSCertStore>"
                                              "<ExcludeMacNativeCertStore>true</ExcludeMacNativeCertStore>");
    // The result is the union of two masks, 0x2D04. Exclusions are combined by OR, so the order of
    // the elements makes no difference to it.
    EXPECT_EQ(info.ExcludeCertStores(), 0xC00u | 0x2104u);
    EXPECT_TRUE(info.ExcludePemFileCertStores());
    EXPECT_FALSE(info.ExcludeFirefoxNSSCertStores());
    EXPECT_FALSE(info.ExcludeWinNativeCertStores());
}

TEST(XmlLocalKLPolMgr, BooleansTakeTheLastValueAndOnlyExactTrue)
{
    // Plain booleans differ from the exclusions above: the second BypassDownloader replaces the
    // first. "True" is not the exact word and gives false, while blanks around "true" do no harm.
    // The enclosing Nested element does not hide the setting inside it.
    const LocalKLPolicyInfo info = readPolicy("<BypassDownloader>true</BypassDownloader>"
                                              "<BypassDownloader>false</BypassDownloader>"
                                              "<StrictCertificateTrust>True</StrictCertificateTrust>"
                                              "<Nested><OCSPRevocation> true </OCSPRevocation></Nested>");
    EXPECT_FALSE(info.BypassDownloader());
    EXPECT_FALSE(info.StrictCertTrustMode());
    EXPECT_TRUE(info.IsOCSPRevocationEnabled());
}

TEST(XmlLocalKLPolMgr, UpdatePermissionsCountOnlyInsideUpdatePolicy)
{
    vqc_test::LogCapture log;
    // The element stands directly under the root, so it is reported as misplaced and the
    // permission keeps its default.
    LocalKLPolicyInfo info = readPolicy("<AllowScriptUpdatesFromAnyServer>false</AllowScriptUpdatesFromAnyServer>");
    EXPECT_TRUE(info.IsScriptUpdateAllowed());
    EXPECT_EQ(log.count("Local Policy XML structure is incorrect."), 1u);

    info = readPolicy("<UpdatePolicy><AllowScriptUpdatesFromAnyServer>false</AllowScriptUpdatesFromAnyServer>"
                      "<AllowHelpUpdatesFromAnyServer>yes</AllowHelpUpdatesFromAnyServer></UpdatePolicy>");
    EXPECT_FALSE(info.IsScriptUpdateAllowed());
    // The value "yes" is not the word "true", so it switches the permission off just as "false"
    // does.
    EXPECT_FALSE(info.IsHelpUpdateAllowed());
    EXPECT_TRUE(info.IsSoftwareUpdateAllowed());
    // The capture covers both parses, so a count that is still 1 means that the second document
    // added no such message.
    EXPECT_EQ(log.count("Local Policy XML structure is incorrect."), 1u);
}

TEST(XmlLocalKLPolMgr, ServerNamesCountOnlyInsideTheListInsideUpdatePolicy)
{
    vqc_test::LogCapture log;
    // Three wrong places: directly under the root, in a list outside UpdatePolicy, and in
    // UpdatePolicy without a list. A name counts only when both enclosing elements are present.
    const LocalKLPolicyInfo outside = readPolicy("<ServerName>a.example</ServerName>"
                                                 "<AuthorizedServerList><ServerName>b.example</ServerName>"
                                                 "</AuthorizedServerList>"
                                                 "<UpdatePolicy><ServerName>c.example</ServerName></UpdatePolicy>");
    EXPECT_TRUE(outside.GetAuthorizedServerList().empty());
    // Unlike a misplaced update permission, a misplaced server name is dropped silently. Counting
    // the source file's name catches any message that carries it.
    EXPECT_EQ(log.count("XmlLocalKLPolMgr.cpp"), 0u);

    const LocalKLPolicyInfo inside = readPolicy("<UpdatePolicy><AuthorizedServerList>"
                                                "<ServerName>one.example</ServerName>"
                                                "<ServerName>two.example</ServerName>"
                                                "<ServerName>one.example</ServerName>"
                                                "</AuthorizedServerList></UpdatePolicy>");
    // The list keeps document order and repeated names; nothing is sorted or merged.
    EXPECT_EQ(inside.GetAuthorizedServerList(), (std::list<std::string>{"one.example", "two.example", "one.example"}));
}

TEST(XmlLocalKLPolMgr, NewerFileVersionIsWarnedAbout)
{
    const char kWarning[] = "The parsed Local Security Policy File version is newer";
    const struct
    {
        const char* root;
        std::size_t warnings;
    } cases[] = {
        {"<KestrelinkLocalPolicy klversion=\"5.1.16.0\">", 1},
        {"<KestrelinkLocalPolicy klversion=\"6,0\">", 1},
        {"<KestrelinkLocalPolicy klversion=\"5.1.15.287\">", 0},
        {"<KestrelinkLocalPolicy klversion=\"4.10\">", 0},
        {"<KestrelinkLocalPolicy>", 0},
    };
    for (const auto& c : cases)
    {
        // A new capture and a new manager for each row keep the counts from adding up across rows.
        vqc_test::LogCapture log;
        XmlLocalKLPolMgr manager;
        ASSERT_EQ(XmlParser(&manager, true).parseXml(std::string(c.root) + "</KestrelinkLocalPolicy>"), 0);
        EXPECT_EQ(log.count(kWarning), c.warnings) << c.root;
    }
    // Only the root's attribute is the file version.
    XmlLocalKLPolMgr manager;
    // If the attribute of the inner element were read as well, the stored version would end up as
    // 9 instead of 5.0.
    ASSERT_EQ(XmlParser(&manager, true)
                  .parseXml("<KestrelinkLocalPolicy klversion=\"5.0\"><FipsMode klversion=\"9\">"
                            "true</FipsMode></KestrelinkLocalPolicy>"),
              0);
    EXPECT_EQ(manager.GetLocalPolicyInfo().GetKLVersion(), "5.0");
}

TEST(XmlLocalKLPolMgr, FipsModeIsOnlyLatchedByALoad)
{
    // After a plain parse the getter still returns false although the element says true. Code that
    // needs the FIPS setting cannot rely on parsing alone.
    EXPECT_FALSE(readPolicy("<FipsMode>true</FipsMode>").UseFIPSMode());
}

TEST(XmlLocalKLPolMgr, SingletonLifecycle)
{
    XmlLocalKLPolMgr* first = nullptr;
    ASSERT_EQ(XmlLocalKLPolMgr::createSingletonInstance(first), 0);
    ASSERT_NE(first, nullptr);
    XmlLocalKLPolMgr* second = first;
    // A refused creation overwrites the caller's pointer with null. A caller must therefore not
    // pass its only pointer to the live instance, which is why a second variable is used here.
    EXPECT_EQ(XmlLocalKLPolMgr::createSingletonInstance(second), XMLLOCALKLPOLMGR_ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(second, nullptr);

    XmlLocalKLPolMgr* acquired = XmlLocalKLPolMgr::acquireInstance();
    EXPECT_EQ(acquired, first);
    // One reference comes from the creation and one from acquireInstance; the refused creation
    // took none.
    EXPECT_EQ(XmlLocalKLPolMgr::GetAcquisitionCount(), 2u);
    acquired->releaseInstance();
    // Each successful create or acquire needs its own release. This is the second one, and it
    // brings the count to zero, after which neither pointer may be used.
    first->releaseInstance();
    EXPECT_EQ(XmlLocalKLPolMgr::GetAcquisitionCount(), 0u);
    // Acquiring does not create an instance: once the last reference is gone it returns null until
    // createSingletonInstance is called again.
    EXPECT_EQ(XmlLocalKLPolMgr::acquireInstance(), nullptr);

    // A manager that is not the singleton is deleted at once and leaves the count alone.
    (new XmlLocalKLPolMgr())->releaseInstance();
    EXPECT_EQ(XmlLocalKLPolMgr::GetAcquisitionCount(), 0u);
}

TEST(XmlLocalKLPolMgr, AnswersTheCatalogueWhetherDefaultLocalizationIsBypassed)
{
    XmlLocalKLPolMgr* manager = nullptr;
    ASSERT_EQ(XmlLocalKLPolMgr::createSingletonInstance(manager), 0);
    // The setting has to be parsed into the singleton itself, since the catalogue asks that
    // instance. A local manager would go unnoticed.
    readPolicy("<BypassDefaultLocalization>true</BypassDefaultLocalization>", *manager);
    {
        vqc_test::LogCapture log;
        MsgCatalog::initMsgCatalog("");
        EXPECT_EQ(log.count("Bypass Default Localization is set to true"), 1u);
    }
    // Released before the second initialization so that the catalogue finds no instance and takes
    // its failure path. This also leaves no singleton behind for later tests.
    manager->releaseInstance();
    {
        vqc_test::LogCapture log;
        MsgCatalog::initMsgCatalog("");
        EXPECT_EQ(log.count("Failed to get a XmlLocalKLPolMgr instance"), 1u);
    }
}

TEST(XmlLocalKLPolMgr, LocationNeedsTheStoragePath)
{
    vqc_test::LogCapture log;
    XmlLocalKLPolMgr manager;
    // The two starting values tell the outputs apart on failure: the directory is cleared first,
    // while the file name is not touched.
    std::string directory = "stale";
    std::string fileName = "untouched";
    EXPECT_EQ(manager.GetLocalPolicyLocation(directory, fileName), CSTORAGEPATH_ERROR_NO_INSTANCE);
    EXPECT_EQ(directory, "");
    EXPECT_EQ(fileName, "untouched");
    EXPECT_EQ(log.count("CInstanceSmartPtr<StoragePath>"), 1u);
    // Without a storage path there is no file, so a load gives the defaults.
    EXPECT_EQ(manager.LoadLocalKestrelinkPolicy(), 0);
}

TEST(XmlLocalKLPolMgr, GeneratorValuesTakeTheAllowedSpelling)
{
    XmlLocalKLPolMgr manager;
    // The table is keyed by the short names used on the generator's command line, such as fm or
    // rtp, and its entries are what valueIsAllowed expects.
    const auto table = manager.GetPolicyTransTable();
    const struct
    {
        const char* abbreviation;
        std::string value;
        bool allowed;
        const char* spelling;
    } cases[] = {
        {"fm", "TRUE", true, "true"},          {"rtp", "ipsec", true, "IPSec"}, {"rtp", "ssl", false, "ssl"},
        {"rpc", "anything", true, "anything"}, {"upal", "a;b", true, "a;b"},
    };
    // The row is copied because valueIsAllowed rewrites the value in place and the table is const.
    // An accepted "TRUE" becomes "true" and "ipsec" becomes "IPSec", whereas the refused "ssl"
    // stays as it was. Free-form values such as "a;b" pass unchanged.
    for (auto c : cases)
    {
        // Stops the test if the name is unknown, since table.at would otherwise throw.
        ASSERT_EQ(table.count(c.abbreviation), 1u) << c.abbreviation;
        EXPECT_EQ(manager.valueIsAllowed(table.at(c.abbreviation), c.value), c.allowed) << c.abbreviation;
        EXPECT_EQ(c.value, c.spelling);
    }
}

TEST(XmlLocalKLPolMgr, GeneratorRefusesMissingArguments)
{
    vqc_test::LogCapture log;
    XmlLocalKLPolMgr manager;
    EXPECT_FALSE(manager.GenerateLocalPolicy(nullptr, 1, true));
    // The generator takes argv-style pointers to writable characters, so a string literal cannot
    // be passed directly.
    char argument[] = "fm=true";
    char* arguments[] = {argument};
    // The array is valid here, so the refusal can only come from the negative count.
    EXPECT_FALSE(manager.GenerateLocalPolicy(arguments, -1, true));
    EXPECT_EQ(log.count("Invalid Arguments"), 2u);
}

} // namespace
