/*
 * Checks the static preference table behind PreferenceBase and the lookups that read it. The tests
 * pin which ids are valid and which are top level, check rules that hold for every row, compare
 * sample rows field by field, and then try the lookups with invalid rows, wrong names and ids
 * beyond the table. UnknownPreference serves both as the end of the table and as the parent of a
 * top-level row, so the loops over rows and over parents stop at it. The tests only read the table
 * and can run in any order.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/PreferenceBase.h"

namespace
{

// The scan runs to 69, past 62, the highest id expected to be valid, so a row that wrongly became
// valid just beyond it would show up as well.
std::set<unsigned> validIds()
{
    std::set<unsigned> ids;
    for (unsigned id = 0; id < 70; ++id)
    {
        if (PreferenceBase::isValidPreference(static_cast<PreferenceId>(id)))
        {
            ids.insert(id);
        }
    }
    return ids;
}

TEST(PreferenceCatalogue, ValidAndTopLevelIds)
{
    // These are 40 ids. The gaps, such as 1 to 3 and 11 to 13, must be reported as not valid.
    const std::set<unsigned> expected = {0,  4,  5,  6,  7,  8,  9,  10, 14, 18, 19, 20, 21, 22,
                                         23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                         37, 38, 39, 40, 41, 50, 53, 57, 59, 60, 61, 62};
    EXPECT_EQ(validIds(), expected);

    std::vector<unsigned> topLevel;
    for (unsigned id : expected)
    {
        if (PreferenceBase::isParentPreference(static_cast<PreferenceId>(id)))
        {
            topLevel.push_back(id);
        }
    }
    // isParentPreference tells whether a row has no parent, not whether it has children: 23, for
    // instance, is valid but missing here because it sits below 22. The list holds 22 of the 40
    // ids, and the other 18 are children.
    EXPECT_EQ(topLevel,
              (std::vector<unsigned>{0, 4, 5, 6, 7, 8, 9, 10, 14, 18, 19, 20, 21, 22, 24, 40, 50, 53, 57, 59, 60, 62}));
    EXPECT_FALSE(PreferenceBase::isParentPreference(UnknownPreference));
    EXPECT_FALSE(PreferenceBase::isParentPreference(TrustedNetworkPolicy));
}

TEST(PreferenceCatalogue, TableInvariantsHold)
{
    std::set<std::string> names;
    for (unsigned id = 0; id < UnknownPreference; ++id)
    {
        // The table is read directly here, so rows that are not valid on this platform are checked
        // too.
        const auto& row = PreferenceBase::sm_defaultPreferences[id];
        SCOPED_TRACE(row.name);
        // Rows are found by using the id as an index, so a row inserted or moved without
        // renumbering would make lookups return another preference's data.
        EXPECT_EQ(row.id, id);
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate name";
        // Since a parent's id is always smaller than its child's, adding preferences in id order
        // meets each parent before its children. It also rules out cycles, because every step up a
        // parent chain lowers the id.
        EXPECT_TRUE(row.parent == UnknownPreference || row.parent < id) << "parent after child";
        EXPECT_LE(row.optionCount, PreferenceBase::MaxOptions);
        for (unsigned slot = row.optionCount; slot < PreferenceBase::MaxOptions; ++slot)
        {
            // Slots from optionCount on must be null, so that leftover labels cannot hide behind a
            // count that is too small.
            EXPECT_EQ(row.optionLabels[slot], nullptr);
        }
        // An invalid row may name any parent. A valid one needs a valid parent, because no
        // Preference can be created for an invalid id and the child could then never be attached.
        if (PreferenceBase::isValidPreference(static_cast<PreferenceId>(id)) && row.parent != UnknownPreference)
        {
            EXPECT_TRUE(PreferenceBase::isValidPreference(row.parent)) << "valid row under an invalid parent";
        }
    }
}

// Expected content of one table row. Each option pairs the label shown to the user with the stored
// value, which can differ, as in "Do nothing" and "DoNothing".
struct RowCase
{
    PreferenceId id;
    PreferenceId parent;
    PreferenceScope scope;
    const char* flags; // Available, UserControllable, UserControlAllowed, PostAuthVerification
    const char* defaultValue;
    std::vector<std::pair<std::string, std::string>> options;
};

TEST(PreferenceCatalogue, RowsCarryTheirParentsScopesFlagsAndOptions)
{
    const std::vector<RowCase> cases = {
        {ServiceDisable, UnknownPreference, PreferenceScopeUser, "0000", "false", {}},
        {AutoConnectOnStart, UnknownPreference, PreferenceScopeBoth, "1110", "false", {}},
        {AutoReconnect, UnknownPreference, PreferenceScopeUser, "0011", "true", {}},
        {ProxySettings,
         UnknownPreference,
         PreferenceScopeBoth,
         "1110",
         "Native",
         {{"Native", "Native"}, {"Ignore Proxy", "IgnoreProxy"}, {"Override", "Override"}}},
        {PPPExclusionServerIP, PPPExclusion, PreferenceScopeBoth, "0010", "", {}},
        {TrustedNetworkPolicy,
         AutomaticVPNPolicy,
         PreferenceScopeGlobal,
         "0001",
         "Disconnect",
         {{"Connect", "Connect"}, {"Pause", "Pause"}, {"Disconnect", "Disconnect"}, {"Do nothing", "DoNothing"}}},
        {ConnectFailurePolicy,
         AlwaysOn,
         PreferenceScopeGlobal,
         "0001",
         "Closed",
         {{"Open", "Open"}, {"Closed", "Closed"}}},
        {CaptivePortalRemediationTimeout, AllowCaptivePortalRemediation, PreferenceScopeGlobal, "0001", "5", {}},
        {TerminateScriptOnNextEvent, EnableScripting, PreferenceScopeUser, "0001", "false", {}},
        {IPProtocolSupport,
         UnknownPreference,
         PreferenceScopeGlobal,
         "0000",
         "IPv4,IPv6",
         {{"IPv4", "IPv4"}, {"IPv6", "IPv6"}, {"IPv4,IPv6", "IPv4,IPv6"}, {"IPv6,IPv4", "IPv6,IPv4"}}},
        {PublicProxyServerAddress, ProxySettings, PreferenceScopeGlobal, "1110", "", {}},
        {DeviceLockPasswordComplexity,
         DeviceLockRequired,
         PreferenceScopeGlobal,
         "0001",
         "",
         {{"alpha", "alpha"}, {"PIN", "pin"}, {"strong", "strong"}}},
    };
    for (const RowCase& c : cases)
    {
        const auto& row = PreferenceBase::sm_defaultPreferences[c.id];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.parent, c.parent);
        EXPECT_EQ(row.scope, c.scope);
        std::string flags;
        // The flags are spelled out in array order, so AutoReconnect's "0011" means that only
        // UserControlAllowed and PostAuthVerification are set.
        for (bool flag : row.attributes)
        {
            flags += flag ? '1' : '0';
        }
        EXPECT_EQ(flags, c.flags);
        // EXPECT_STREQ tells a null pointer from "", so a row without a default must hold an empty
        // string and not null.
        EXPECT_STREQ(row.defaultValue, c.defaultValue);
        // A fatal check, because the loop below indexes c.options by the row's count and would run
        // past its end if the row had more options.
        ASSERT_EQ(row.optionCount, c.options.size());
        for (unsigned slot = 0; slot < row.optionCount; ++slot)
        {
            EXPECT_EQ(row.optionLabels[slot], c.options[slot].first);
            EXPECT_EQ(row.optionValues[slot], c.options[slot].second);
        }
    }
}

TEST(PreferenceCatalogue, LookupsTreatInvalidRowsAsUnknown)
{
    // Row 2 exists by name but is not valid on this platform.
    EXPECT_EQ(PreferenceBase::getPreferenceIdFromName("CertificateStore"), CertificateStore);
    // The name still leads to the id and the row counts as defined, but going from id to name
    // hides it. Code that starts from a name therefore has to ask isValidPreference as well.
    EXPECT_FALSE(PreferenceBase::isValidPreference(CertificateStore));
    EXPECT_TRUE(PreferenceBase::isPreferenceDefined(CertificateStore));
    EXPECT_EQ(PreferenceBase::getPreferenceNameFromId(CertificateStore), "UnknownPreference");
    EXPECT_EQ(PreferenceBase::getParentId(AutoReconnectBehavior), UnknownPreference);

    // Names match exactly, including case. A failed lookup and the literal name
    // "UnknownPreference" give the same result.
    EXPECT_EQ(PreferenceBase::getPreferenceIdFromName("servicedisable"), UnknownPreference);
    EXPECT_EQ(PreferenceBase::getPreferenceIdFromName(""), UnknownPreference);
    EXPECT_EQ(PreferenceBase::getPreferenceIdFromName("UnknownPreference"), UnknownPreference);
    EXPECT_EQ(PreferenceBase::getAttributeIdFromName("available"), UnknownAttribute);
    EXPECT_EQ(PreferenceBase::getAttributeIdFromName("UserControlAllowed"), UserControlAllowed);
    EXPECT_EQ(PreferenceBase::getAttributeNameFromId(static_cast<PreferenceAttribute>(7)), "UnknownAttribute");

    // Ids beyond the table must get fallback answers, with PreferenceScopeBoth as the scope, and
    // must not be used as an index.
    const auto outOfRange = static_cast<PreferenceId>(100);
    EXPECT_FALSE(PreferenceBase::isPreferenceDefined(UnknownPreference));
    EXPECT_EQ(PreferenceBase::getPreferenceScopeFromId(outOfRange), PreferenceScopeBoth);
    EXPECT_EQ(PreferenceBase::getParentId(outOfRange), UnknownPreference);
    EXPECT_EQ(PreferenceBase::getPreferenceNameFromId(outOfRange), "UnknownPreference");
}

TEST(PreferenceCatalogue, ParentChainsEndAtTheTop)
{
    std::vector<PreferenceId> chain;
    // Starting at 35, the walk visits 34, 33, 32 and 24, whose parent is UnknownPreference, and
    // stops there.
    for (PreferenceId id = CaptivePortalRemediationTimeout; id != UnknownPreference;
         id = PreferenceBase::getParentId(id))
    {
        chain.push_back(id);
    }
    EXPECT_EQ(chain, (std::vector<PreferenceId>{CaptivePortalRemediationTimeout, AllowCaptivePortalRemediation,
                                                ConnectFailurePolicy, AlwaysOn, AutomaticVPNPolicy}));
}

} // namespace
