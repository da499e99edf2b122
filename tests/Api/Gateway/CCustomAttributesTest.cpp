// The gateway's custom attributes: documents as the gateway sends them, read
// through the aggregate-authentication reply parser, and the value of every
// accessor; the names the client knows; the log of what was found.

#include "Api/Gateway/CCustomAttributes.h"

#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "LogCapture.h"

namespace
{
using Values = std::map<std::string, std::string>;

// What IsDeferredUpdateAutoDismissEnabled finds in an out argument it left alone.
constexpr std::uint32_t kUntouched = 4242;

// Gives the boolean answers as text, so that all answers fit into one map and a failed comparison
// prints readable words.
const char* flag(bool value)
{
    return value ? "true" : "false";
}

// Every accessor's answer as text, so that a case lists only what differs from an
// empty "custom-attr" element and the test still sees a change anywhere else.
Values valuesOf(const CCustomAttributes& attributes)
{
    // Preset to a value that no accepted timeout can have, as the limit is 300. That makes a
    // change to the argument visible even when the accessor answers false.
    std::uint32_t timeout = kUntouched;
    std::string dismiss = "false";
    if (attributes.IsDeferredUpdateAutoDismissEnabled(timeout))
    {
        dismiss = std::to_string(timeout);
    }
    else if (timeout != kUntouched)
    {
        // This text matches no expected answer, so an accessor that returns false but writes to
        // its argument fails the comparison.
        dismiss = "false, out argument changed";
    }
    // Brackets around each policy keep the number of policies and their borders visible: two
    // policies give "[ABC][D]", while a joined one would give "[ABCD]".
    std::string perApp;
    for (const std::string& blob : attributes.GetPerAppPolicyBlob())
    {
        perApp += "[" + blob + "]";
    }
    // The keys have to be the same as those in kAbsent, since whole maps are compared. A new
    // accessor needs an entry in both places.
    return {
        {"DeferredUpdateAllowed", flag(attributes.IsDeferredUpdateAllowed())},
        {"DeferredUpdateMinimumVersion", attributes.GetDeferredUpdateMinimumVersion()},
        {"ComplianceDeferredUpdateAllowed", flag(attributes.IsComplianceModuleDeferredUpdateAllowed())},
        {"ComplianceMinimumVersion", attributes.GetComplianceModuleDeferredUpdateMinimumVersion()},
        {"AutoDismiss", dismiss},
        {"DeferOnAutoDismiss", flag(attributes.DeferUpdateOnAutoDismiss())},
        {"SkipUpdateOnUnsupportedOS", flag(attributes.IsSkipUpdateOnUnsupportedOS())},
        {"CircumventHostFiltering", flag(attributes.IsCircumventHostFiltering())},
        {"TunnelFromAnySource", flag(attributes.IsTunnelFromAnySource())},
        {"SkipDhcpServerRoute", flag(attributes.IsSkipDhcpServerRoute())},
        {"DynamicSplitExclude", attributes.GetDynamicSplitExcludeDomains()},
        {"DynamicSplitInclude", attributes.GetDynamicSplitIncludeDomains()},
        {"BypassDstCnameCorrelation", flag(attributes.IsBypassDstCnameCorrelation())},
        {"SplitDnsExclude", attributes.GetSplitDnsExcludeDomains()},
        {"PerApp", perApp},
        {"MgmtTunnelAllAllowed", flag(attributes.IsMgmtTunnelAllAllowed())},
        {"TunnelOptimizations", flag(attributes.IsTunnelOptimizationsEnabled())},
        {"OMtuCaching", flag(attributes.IsOMtuCachingEnabled())},
        {"BypassVirtualSubnetsV4", flag(attributes.BypassVirtualSubnetsOnly(ADDR_FAMILY_IPV4))},
        {"BypassVirtualSubnetsNone", flag(attributes.BypassVirtualSubnetsOnly(ADDR_FAMILY_NONE))},
        {"BypassVirtualSubnetsV6", flag(attributes.BypassVirtualSubnetsOnly(ADDR_FAMILY_IPV6))},
        {"UseLocalProfile", flag(attributes.UseLocalProfileAsAlternative())},
        {"SplitExcludeFailover", flag(attributes.IsSplitExcludeFailover())},
    };
}

const Values kAbsent = {
    {"DeferredUpdateAllowed", "false"},
    {"DeferredUpdateMinimumVersion", "0.0.0"},
    {"ComplianceDeferredUpdateAllowed", "false"},
    {"ComplianceMinimumVersion", "0.0.0.0"},
    {"AutoDismiss", "false"},
    {"DeferOnAutoDismiss", "false"},
    {"SkipUpdateOnUnsupportedOS", "true"},
    {"CircumventHostFiltering", "false"},
    {"TunnelFromAnySource", "false"},
    {"SkipDhcpServerRoute", "false"},
    {"DynamicSplitExclude", ""},
    {"DynamicSplitInclude", ""},
    {"BypassDstCnameCorrelation", "false"},
    {"SplitDnsExclude", ""},
    {"PerApp", ""},
    {"MgmtTunnelAllAllowed", "false"},
    {"TunnelOptimizations", "true"},
    {"OMtuCaching", "false"},
    {"BypassVirtualSubnetsV4", "false"},
    {"BypassVirtualSubnetsNone", "false"},
    {"BypassVirtualSubnetsV6", "false"},
    {"UseLocalProfile", "false"},
    {"SplitExcludeFailover", "false"},
};

// One row: the XML put inside "custom-attr" and the answers it changes. An empty "changed" is a
// statement of its own, namely that this XML must leave every answer at its default.
struct DocumentCase
{
    const char* name;
    // The children of "custom-attr".
    const char* attributes;
    // The answers that differ from those of an empty element.
    Values changed;
};

// A "complete" reply whose configuration carries these custom attributes, read the
// way the connection manager reads the gateway's replies.
std::unique_ptr<CCustomAttributes> fromReply(const std::string& attributes)
{
    // The attributes are pasted in as markup and not escaped, so a row can hold elements, nested
    // elements or nothing, but must keep the whole reply well formed.
    const std::string reply = R"(<?xml version="1.0" encoding="UTF-8"?>
<config-auth client="vpn" type="complete"><session-token>T</session-token>
<config client="vpn" type="private"><opaque is-for="vpn-client"><custom-attr>)" +
                              attributes + "</custom-attr></opaque></config></config-auth>";
    AggAuth aggAuth;
    XmlAggAuthMgr reader;
    // The last argument is false so that the post-tunnel attributes stay in the tree; with true,
    // perapp and its like would be removed before they could be tested. A refused reply or a
    // missing custom part gives a null pointer, which the callers assert on.
    if (aggAuth.processXML(reply, reader, false) != 0 || aggAuth.getCustomPart() == nullptr)
    {
        return nullptr;
    }
    // The AggAuth and the reader end with this function, while the tests ask the result for its
    // values afterwards. CCustomAttributes must therefore hold what it needs itself and not refer
    // to the element it was made from.
    return std::make_unique<CCustomAttributes>(*aggAuth.getCustomPart());
}

// Carries only the row; the document is parsed again for each one.
class CustomAttributeDocument : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(CustomAttributeDocument, GivesTheseValues)
{
    const DocumentCase& c = GetParam();
    const std::unique_ptr<CCustomAttributes> attributes = fromReply(c.attributes);
    // Separates a row whose XML did not get through the reply parser from one that gives wrong
    // values, and protects the dereference below.
    ASSERT_NE(attributes, nullptr);
    // Starts from the defaults and lays the row's changes over them, so each row checks all
    // accessors, not only those it names.
    Values expected = kAbsent;
    for (const auto& [accessor, value] : c.changed)
    {
        // Without this check, a misspelled accessor name in a row would be added to the map as a
        // new key and show up only as a confusing difference. Here it is reported by name.
        ASSERT_EQ(expected.count(accessor), 1u) << accessor;
        expected[accessor] = value;
    }
    EXPECT_EQ(valuesOf(*attributes), expected);
}

// Where a row's text is not accepted, the default stands: a timeout of 300 is taken, 301 is not
// and reads as "false". The two settings that are on by default react differently to odd text:
// only the exact "false" turns SkipUpdateOnUnsupportedOS off, whereas "yes" is enough to turn
// TunnelOptimizations off. ADDR_FAMILY_NONE answers like IPv4, so the V4 row changes two answers
// and the V6 row one. For the same reason the 22 elements of EverySettingChanged change 23
// answers.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomAttributeDocument,
    testing::Values(
        DocumentCase{"Empty", "", {}},
        DocumentCase{"EverySettingChanged",
                     R"(<DeferredUpdateAllowed>true</DeferredUpdateAllowed>
<DeferredUpdateMinimumVersion>5.1.2</DeferredUpdateMinimumVersion>
<DeferredUpdateAllowed_ComplianceModule>true</DeferredUpdateAllowed_ComplianceModule>
<DeferredUpdateMinimumVersion_ComplianceModule>4.3.2.1</DeferredUpdateMinimumVersion_ComplianceModule>
<DeferredUpdateDismissTimeout>30</DeferredUpdateDismissTimeout>
<DeferredUpdateDismissResponse>defer</DeferredUpdateDismissResponse>
<SkipUpdateOnUnsupportedOS>false</SkipUpdateOnUnsupportedOS>
<circumvent-host-filtering>true</circumvent-host-filtering>
<tunnel-from-any-source>true</tunnel-from-any-source>
<no-dhcp-server-route>true</no-dhcp-server-route>
<dynamic-split-exclude-domains>a.example,b.example</dynamic-split-exclude-domains>
<dynamic-split-include-domains>in.example</dynamic-split-include-domains>
<BypassDstCnameCorrelation>true</BypassDstCnameCorrelation>
<split-dns-exclude-domains>dns.example</split-dns-exclude-domains>
<perapp>policy</perapp>
<ManagementTunnelAllAllowed>true</ManagementTunnelAllAllowed>
<TunnelOptimizationsEnabled>false</TunnelOptimizationsEnabled>
<OMtuCachingEnabled>true</OMtuCachingEnabled>
<BypassVirtualSubnetsOnlyV4>true</BypassVirtualSubnetsOnlyV4>
<BypassVirtualSubnetsOnlyV6>true</BypassVirtualSubnetsOnlyV6>
<UseLocalProfileAsAlternative>true</UseLocalProfileAsAlternative>
<SplitExcludeFailoverEnabled>true</SplitExcludeFailoverEnabled>)",
                     {{"DeferredUpdateAllowed", "true"},
                      {"DeferredUpdateMinimumVersion", "5.1.2"},
                      {"ComplianceDeferredUpdateAllowed", "true"},
                      {"ComplianceMinimumVersion", "4.3.2.1"},
                      {"AutoDismiss", "30"},
                      {"DeferOnAutoDismiss", "true"},
                      {"SkipUpdateOnUnsupportedOS", "false"},
                      {"CircumventHostFiltering", "true"},
                      {"TunnelFromAnySource", "true"},
                      {"SkipDhcpServerRoute", "true"},
                      {"DynamicSplitExclude", "a.example,b.example"},
                      {"DynamicSplitInclude", "in.example"},
                      {"BypassDstCnameCorrelation", "true"},
                      {"SplitDnsExclude", "dns.example"},
                      {"PerApp", "[policy]"},
                      {"MgmtTunnelAllAllowed", "true"},
                      {"TunnelOptimizations", "false"},
                      {"OMtuCaching", "true"},
                      {"BypassVirtualSubnetsV4", "true"},
                      {"BypassVirtualSubnetsNone", "true"},
                      {"BypassVirtualSubnetsV6", "true"},
                      {"UseLocalProfile", "true"},
                      {"SplitExcludeFailover", "true"}}},
        // Comparisons are exact: another case or another word is not "true".
        DocumentCase{"OtherCaseIsNotTrue",
                     "<DeferredUpdateAllowed>True</DeferredUpdateAllowed><UseLocalProfileAsAlternative>TRUE"
                     "</UseLocalProfileAsAlternative><DeferredUpdateDismissResponse>Defer"
                     "</DeferredUpdateDismissResponse>",
                     {}},
        DocumentCase{
            "SkipUpdateOnlyOffForLowerCaseFalse", "<SkipUpdateOnUnsupportedOS>FALSE</SkipUpdateOnUnsupportedOS>", {}},
        DocumentCase{"TunnelOptimizationsOffForAnyOtherText",
                     "<TunnelOptimizationsEnabled>yes</TunnelOptimizationsEnabled>",
                     {{"TunnelOptimizations", "false"}}},
        DocumentCase{"EmptyVersionsGiveTheirDefaults",
                     "<DeferredUpdateMinimumVersion/><DeferredUpdateMinimumVersion_ComplianceModule>"
                     "</DeferredUpdateMinimumVersion_ComplianceModule>",
                     {}},
        DocumentCase{"DismissTimeoutAtItsLimit",
                     "<DeferredUpdateDismissTimeout>300</DeferredUpdateDismissTimeout>",
                     {{"AutoDismiss", "300"}}},
        DocumentCase{"DismissTimeoutZero",
                     "<DeferredUpdateDismissTimeout>0</DeferredUpdateDismissTimeout>",
                     {{"AutoDismiss", "0"}}},
        DocumentCase{
            "DismissTimeoutOverTheLimit", "<DeferredUpdateDismissTimeout>301</DeferredUpdateDismissTimeout>", {}},
        DocumentCase{"DismissTimeoutNegative", "<DeferredUpdateDismissTimeout>-1</DeferredUpdateDismissTimeout>", {}},
        DocumentCase{"DismissTimeoutWithUnit", "<DeferredUpdateDismissTimeout>30s</DeferredUpdateDismissTimeout>", {}},
        DocumentCase{"DismissTimeoutHex", "<DeferredUpdateDismissTimeout>0x1E</DeferredUpdateDismissTimeout>", {}},
        DocumentCase{"DismissTimeoutEmpty", "<DeferredUpdateDismissTimeout/>", {}},
        // Past the range of int (and, wrapped to 32 bits, 30).
        DocumentCase{
            "DismissTimeoutHuge", "<DeferredUpdateDismissTimeout>4294967326</DeferredUpdateDismissTimeout>", {}},
        DocumentCase{"PerAppSplitOverElementsLosesLineFeeds",
                     "<perapp>AB\nC</perapp><UseLocalProfileAsAlternative>true</UseLocalProfileAsAlternative>"
                     "<perapp>D</perapp>",
                     {{"PerApp", "[ABC][D]"}, {"UseLocalProfile", "true"}}},
        DocumentCase{"BypassVirtualSubnetsV6ReadsOnlyV6",
                     "<BypassVirtualSubnetsOnlyV6>true</BypassVirtualSubnetsOnlyV6>",
                     {{"BypassVirtualSubnetsV6", "true"}}},
        DocumentCase{"BypassVirtualSubnetsV4ReadsOnlyV4",
                     "<BypassVirtualSubnetsOnlyV4>true</BypassVirtualSubnetsOnlyV4>",
                     {{"BypassVirtualSubnetsV4", "true"}, {"BypassVirtualSubnetsNone", "true"}}},
        DocumentCase{"FirstOfTwoChildrenCounts",
                     "<DeferredUpdateAllowed>false</DeferredUpdateAllowed><DeferredUpdateAllowed>true"
                     "</DeferredUpdateAllowed>",
                     {}},
        // Unknown names, names in another case and known names one level down are
        // never read.
        DocumentCase{"UnknownAndNestedChildrenChangeNothing",
                     "<Unknown>true</Unknown><useLocalProfileAsAlternative>true</useLocalProfileAsAlternative>"
                     "<group><UseLocalProfileAsAlternative>true</UseLocalProfileAsAlternative>"
                     "<perapp>nested</perapp></group>",
                     {}}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

// An element with one child per (name, text), texts kept exactly as given.
XmlHierarchicalElement element(std::initializer_list<std::pair<const char*, const char*>> children)
{
    // Builds the tree by hand and so goes round the parser, which is the only way here to get
    // texts with blanks at their ends. Children keep the order given, and a name may occur more
    // than once, as perapp does below.
    XmlHierarchicalElement custom("custom-attr");
    for (const auto& [name, text] : children)
    {
        // Each child is created on its own and then moved into the parent, which owns it from
        // there on; "child" must not be used after the move.
        auto child = std::make_unique<XmlHierarchicalElement>(name);
        child->setElementValue(text);
        custom.addChildElement(std::move(child));
    }
    return custom;
}

// The parser trims the gateway's text chunks; an element built otherwise keeps
// blanks and carriage returns. Blanks make a value not match; a per-app policy
// loses only its line feeds.
TEST(CCustomAttributes, TextsAreTakenExactlyAsTheyAre)
{
    // One blank too many in each text, before or after it. The last one matters most: " false" is
    // not "false", so that setting stays on.
    const CCustomAttributes blanks(element({{"DeferredUpdateDismissTimeout", " 30"},
                                            {"DeferredUpdateAllowed", "true "},
                                            {"SkipUpdateOnUnsupportedOS", " false"}}));
    EXPECT_EQ(valuesOf(blanks), kAbsent);

    std::uint32_t timeout = kUntouched;
    // The blank after the number is tried on its own, as the element above covers only the one in
    // front. The temporary object lives until the end of the statement, long enough for the call.
    EXPECT_FALSE(CCustomAttributes(element({{"DeferredUpdateDismissTimeout", "30 "}}))
                     .IsDeferredUpdateAutoDismissEnabled(timeout));
    // On refusal the out argument keeps the caller's value, so a caller may set a default before
    // asking.
    EXPECT_EQ(timeout, kUntouched);

    // From "\nA\r\nB \n" the three line feeds go, while the carriage return and the blank stay. A
    // policy that consists of a single line feed becomes empty but keeps its place, so there are
    // still two entries.
    EXPECT_THAT(CCustomAttributes(element({{"perapp", "\nA\r\nB \n"}, {"perapp", "\n"}})).GetPerAppPolicyBlob(),
                testing::ElementsAre("A\rB ", ""));
}

TEST(CCustomAttributes, LogsKnownChildrenAsFoundAndOthersAsIgnored)
{
    // Must exist before fromReply runs, because the children are logged while the attributes are
    // being read from the reply.
    vqc_test::LogCapture log;
    const std::unique_ptr<CCustomAttributes> attributes =
        fromReply("<DeferredUpdateAllowed>true</DeferredUpdateAllowed><Colour>blue</Colour>"
                  "<DeferredUpdateDismissTimeout>30s</DeferredUpdateDismissTimeout>");
    ASSERT_NE(attributes, nullptr);
    // The log line shows name and text together, for known and unknown children alike, so a
    // misspelled name set on the gateway can be found in the client's log.
    EXPECT_EQ(log.count("Found custom attribute DeferredUpdateAllowed=true"), 1u);
    EXPECT_EQ(log.count("Ignoring unknown custom attribute Colour=blue"), 1u);

    std::uint32_t timeout = kUntouched;
    // A known name with an unusable text: the accessor answers false, and the log gives the text
    // it refused along with the permitted range. The range is part of the message, so a new limit
    // changes this line as well.
    EXPECT_FALSE(attributes->IsDeferredUpdateAutoDismissEnabled(timeout));
    EXPECT_EQ(log.count("DeferredUpdateDismissTimeout=30s is not a number of seconds from 0 to 300"), 1u);
}

// The nine names in the first loop and the thirteen post-tunnel ones are together the 22 elements
// that EverySettingChanged uses. A new attribute belongs in one of the two groups.
TEST(CCustomAttributes, KnowsTheNamesOfItsAccessorsAndThePostTunnelOnes)
{
    // An element without children is enough, since which names are known does not depend on what a
    // document contains.
    const CCustomAttributes attributes(XmlHierarchicalElement("custom-attr"));
    for (const char* name : {"DeferredUpdateAllowed", "DeferredUpdateMinimumVersion",
                             "DeferredUpdateAllowed_ComplianceModule", "DeferredUpdateMinimumVersion_ComplianceModule",
                             "DeferredUpdateDismissTimeout", "DeferredUpdateDismissResponse",
                             "SkipUpdateOnUnsupportedOS", "TunnelOptimizationsEnabled", "UseLocalProfileAsAlternative"})
    {
        EXPECT_TRUE(attributes.isValidAttribute(name)) << name;
    }
    // Names are compared with their case, so "perApp" is not "perapp". The name of the enclosing
    // element and an empty name are not attributes either.
    EXPECT_FALSE(attributes.isValidAttribute("perApp"));
    EXPECT_FALSE(attributes.isValidAttribute("custom-attr"));
    EXPECT_FALSE(attributes.isValidAttribute(""));

    // Filled beforehand to show that the call replaces the content of the list and does not add to
    // it: "stale" must be gone afterwards.
    std::list<std::string> postTunnel = {"stale"};
    CCustomAttributes::GetPostTunnelCustomAttributes(postTunnel);
    // ElementsAre also fixes the order and the number of names. DeferredUpdateAllowed is not among
    // them, which fits the reply test, where it stays in the configuration while perapp and
    // dynamic-split-include-domains are taken out.
    EXPECT_THAT(postTunnel,
                testing::ElementsAre("circumvent-host-filtering", "tunnel-from-any-source", "no-dhcp-server-route",
                                     "dynamic-split-exclude-domains", "dynamic-split-include-domains",
                                     "BypassDstCnameCorrelation", "split-dns-exclude-domains", "perapp",
                                     "ManagementTunnelAllAllowed", "OMtuCachingEnabled", "SplitExcludeFailoverEnabled",
                                     "BypassVirtualSubnetsOnlyV4", "BypassVirtualSubnetsOnlyV6"));
    // Ties the two sources of names together: a name added to the post-tunnel list must also be
    // one that isValidAttribute accepts.
    for (const std::string& name : postTunnel)
    {
        EXPECT_TRUE(attributes.isValidAttribute(name)) << name;
    }
}
} // namespace
