/*
 * Exercises PreferenceInfo, a set of Preference objects kept as an ordered top-level list with
 * children linked below their parents. The fixture tests start from the default set and check its
 * shape, its flattened tree listing, deep copying, removal and moving; the adding test builds a
 * small set from nothing to see which additions are refused. The last test looks at single
 * Preference objects, whose accepted values depend on their kind of control. Helpers reduce
 * pointers to ids, so order and structure can be compared across sets, and a log capture confirms
 * that refusals are reported.
 */
#include "Api/Config/PreferenceInfo.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Api/Config/Preference.h"
#include "Api/Model/PromptEntry.h"
#include "LogCapture.h"

namespace
{

// The order of the list is kept, so comparing two results checks the order as well as the
// membership.
std::vector<unsigned> ids(const std::list<Preference*>& preferences)
{
    std::vector<unsigned> result;
    for (const Preference* preference : preferences)
    {
        result.push_back(preference->getPreferenceId());
    }
    return result;
}

std::vector<unsigned> ids(const std::vector<Preference*>& preferences)
{
    return ids(std::list<Preference*>(preferences.begin(), preferences.end()));
}

// A missing id is recorded as a test failure but does not stop the test. The result is then still
// null unless getPreference changed it.
Preference* get(const PreferenceInfo& set, PreferenceId id)
{
    Preference* preference = nullptr;
    EXPECT_TRUE(set.getPreference(id, preference)) << id;
    return preference;
}

// Every children list of the set, by parent id.
std::map<unsigned, std::vector<unsigned>> childLists(const PreferenceInfo& set)
{
    // Only preferences with children get an entry, so a child list that appears where none is
    // expected makes the maps differ.
    std::map<unsigned, std::vector<unsigned>> lists;
    for (Preference* preference : set.getAllPreferences())
    {
        if (!preference->getChildren().empty())
        {
            lists[preference->getPreferenceId()] = ids(preference->getChildren());
        }
    }
    return lists;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own default set and
// may change it freely.
class PreferenceSet : public ::testing::Test
{
protected:
    std::unique_ptr<PreferenceInfo> m_defaults{PreferenceInfoBase::createDefaultPreferenceInfo()};
};

TEST_F(PreferenceSet, DefaultSetHoldsEveryValidPreferenceAsATree)
{
    ASSERT_NE(m_defaults, nullptr);
    // These are the 22 top-level preferences listed below plus the 18 children in the map after
    // them.
    EXPECT_EQ(m_defaults->countPreferences(), 40u);
    EXPECT_EQ(ids(m_defaults->getListPreferences()),
              (std::vector<unsigned>{0, 4, 5, 6, 7, 8, 9, 10, 14, 18, 19, 20, 21, 22, 24, 40, 50, 53, 57, 59, 60, 62}));
    // Each list names direct children only: 35 appears under 34 and not under 33, although 33 is
    // also above it.
    const std::map<unsigned, std::vector<unsigned>> expected = {
        {20, {61}}, {22, {23}}, {24, {25, 26, 27, 28, 29, 30, 31, 32}}, {32, {33, 37, 38, 39}}, {33, {34, 36}},
        {34, {35}}, {40, {41}}};
    EXPECT_EQ(childLists(*m_defaults), expected);
    EXPECT_EQ(get(*m_defaults, MinimizeOnConnect)->getPreferenceValue(), "true");
    EXPECT_TRUE(get(*m_defaults, AutoConnectOnStart)->getPreferenceAttribute(UserControlAllowed));
    EXPECT_EQ(get(*m_defaults, TrustedNetworkPolicy)->getPreferenceScope(), PreferenceScopeGlobal);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(m_defaults->getString().rfind("ServiceDisable:false CertificateStoreLinux:All ", 0), 0u);
    // TrustedNetworkPolicy is a child of AutomaticVPNPolicy, and its name must not turn up in the
    // set's string.
    EXPECT_EQ(m_defaults->getString().find("TrustedNetworkPolicy"), std::string::npos);
}

TEST_F(PreferenceSet, TreeListingPutsParentsFirstAndChildrenLastLinkedFirst)
{
    std::list<std::pair<Preference*, unsigned>> sorted;
    m_defaults->getAllPreferencesSorted(sorted);
    ASSERT_EQ(sorted.size(), 40u);
    std::vector<std::pair<unsigned, unsigned>> subtree;
    // Each top-level preference is followed directly by its whole subtree, so the entries from
    // AutomaticVPNPolicy up to the next one at level 0 are exactly its tree.
    bool inside = false;
    for (const auto& [preference, level] : sorted)
    {
        if (preference->getPreferenceId() == AutomaticVPNPolicy)
        {
            inside = true;
        }
        else if (inside && level == 0)
        {
            break;
        }
        if (inside)
        {
            subtree.emplace_back(preference->getPreferenceId(), level);
        }
    }
    // Siblings come out in reverse of their linked order: under 24, linked as 25 to 32, the
    // listing begins with 32. It goes down before moving on, so 32 is followed by 39, 38, 37 and
    // 33, then 36, 34 and 35 from below 33, and only then by 31.
    const std::vector<std::pair<unsigned, unsigned>> expected = {{24, 0}, {32, 1}, {39, 2}, {38, 2}, {37, 2}, {33, 2},
                                                                 {36, 3}, {34, 3}, {35, 4}, {31, 1}, {30, 1}, {29, 1},
                                                                 {28, 1}, {27, 1}, {26, 1}, {25, 1}};
    EXPECT_EQ(subtree, expected);
}

TEST_F(PreferenceSet, DeepCopyIsFaithful)
{
    get(*m_defaults, ProxySettings)->setPreferenceValue("Override");
    get(*m_defaults, ProxySettings)->setPreferenceAttribute(PostAuthVerification, true);
    unsigned position = 0;
    // Moving a preference to the front makes the order differ from id order, so a copy that merely
    // rebuilt the default order would be caught.
    ASSERT_TRUE(m_defaults->movePreference(get(*m_defaults, EnableScripting), position));
    m_defaults->setPreferencesType(PreferenceScopeGlobal);
    m_defaults->setPreferenceHeading("Preferences");

    PreferenceInfo copy(*m_defaults);
    PreferenceInfo copyOfCopy;
    copyOfCopy = copy;
    // Both generations are checked because a copy that reversed the children would look right
    // again after a second reversal.
    for (const PreferenceInfo* set : {&copy, &copyOfCopy})
    {
        EXPECT_EQ(set->countPreferences(), 40u);
        EXPECT_EQ(ids(set->getListPreferences()), ids(m_defaults->getListPreferences()));
        // Children keep the order of the source in every generation of copies.
        EXPECT_EQ(childLists(*set), childLists(*m_defaults));
        EXPECT_EQ(get(*set, ProxySettings)->getPreferenceValue(), "Override");
        EXPECT_TRUE(get(*set, ProxySettings)->getPreferenceAttribute(PostAuthVerification));
        // The copy must own separate objects; shared ones would let a change in one set show up in
        // the other.
        EXPECT_NE(get(*set, ProxySettings), get(*m_defaults, ProxySettings));
        EXPECT_EQ(set->getPreferencesType(), PreferenceScopeGlobal);
        EXPECT_EQ(set->getPreferenceHeading(), "Preferences");
    }
    // Assigning a set to itself must not clear it before reading from it, so all 40 preferences
    // have to survive.
    const auto& same = copy; // through a reference, as self-assignment happens in real code
    copy = same;
    EXPECT_EQ(copy.countPreferences(), 40u);
}

TEST(PreferenceSetAdding, RefusalsLeaveTheSetAsItWas)
{
    vqc_test::LogCapture log;
    PreferenceInfo set;

    // A refused preference stays with the caller, hence the unique_ptr. An accepted one passes to
    // the set, which is why parent below is a plain pointer.
    std::unique_ptr<Preference> orphan(PreferenceBase::createPreferenceFromId(PPPExclusionServerIP));
    EXPECT_FALSE(set.addPreference(orphan.get()));
    EXPECT_EQ(log.count("Parent of PPPExclusionServerIP has not been added"), 1u);

    Preference* parent = PreferenceBase::createPreferenceFromId(PPPExclusion);
    ASSERT_TRUE(set.addPreference(parent));
    std::unique_ptr<Preference> duplicate(PreferenceBase::createPreferenceFromId(PPPExclusion));
    EXPECT_FALSE(set.addPreference(duplicate.get()));
    EXPECT_EQ(get(set, PPPExclusion), parent);
    EXPECT_EQ(log.count("Trying to add an existing preference: PPPExclusion."), 1u);

    std::map<std::string, std::string> attributes;
    // PPPExclusion is already in the set, but the call names ProxySettings as the parent, which
    // contradicts the catalogue, so the addition is refused.
    EXPECT_FALSE(set.addNewPreference("PPPExclusionServerIP", "10.0.0.1", attributes, "ProxySettings"));
    EXPECT_EQ(log.count("Invalid structure. The allowed structure is PPPExclusion parent of PPPExclusionServerIP"), 1u);
    // With EmptyString in place of a parent name there is nothing to contradict, and the
    // preference is linked below its catalogue parent.
    EXPECT_TRUE(set.addNewPreference("PPPExclusionServerIP", "10.0.0.1", attributes, PreferenceInfoBase::EmptyString));
    EXPECT_EQ(ids(parent->getChildren()), std::vector<unsigned>{23});
    EXPECT_EQ(get(set, PPPExclusionServerIP)->getPreferenceValue(), "10.0.0.1");

    // A refused value falls back to the catalogue default; an unknown name is refused.
    EXPECT_TRUE(set.addNewPreference("ServiceDisable", "yes", attributes, PreferenceInfoBase::EmptyString));
    EXPECT_EQ(get(set, ServiceDisable)->getPreferenceValue(), "false");
    EXPECT_FALSE(set.addNewPreference("CertificateStore", "All", attributes, PreferenceInfoBase::EmptyString));
    // PPPExclusion, PPPExclusionServerIP and ServiceDisable remain; the four refused additions
    // left nothing behind.
    EXPECT_EQ(set.countPreferences(), 3u);
}

TEST_F(PreferenceSet, RemovingDeletesTheSubtreeAndClosesTheGap)
{
    ASSERT_TRUE(m_defaults->removeAndDeletePreference(AutomaticVPNPolicy, false));
    // The subtree of AutomaticVPNPolicy has 16 members counting itself, and 40 - 16 = 24.
    EXPECT_EQ(m_defaults->countPreferences(), 24u);
    Preference* gone = nullptr;
    // This preference sat four levels below the removed one, so deletion has to reach the full
    // depth.
    EXPECT_FALSE(m_defaults->getPreference(CaptivePortalRemediationTimeout, gone));
    EXPECT_EQ(ids(m_defaults->getListPreferences()),
              (std::vector<unsigned>{0, 4, 5, 6, 7, 8, 9, 10, 14, 18, 19, 20, 21, 22, 40, 50, 53, 57, 59, 60, 62}));
    // Positions stay the display indexes: moving to the last index still works.
    unsigned last = 20;
    // One of 22 top-level preferences is gone, so the indexes now run from 0 to 20.
    EXPECT_TRUE(m_defaults->movePreference(get(*m_defaults, ServiceDisable), last));
    EXPECT_EQ(m_defaults->getListPreferences().back()->getPreferenceId(), ServiceDisable);

    ASSERT_TRUE(m_defaults->removeAndDeletePreference(PublicProxyServerAddress, false));
    // Removal must also unlink the child from its parent, or ProxySettings would keep a pointer to
    // a deleted object.
    EXPECT_TRUE(get(*m_defaults, ProxySettings)->getChildren().empty());
    EXPECT_FALSE(m_defaults->removeAndDeletePreference(PublicProxyServerAddress, false));
}

TEST_F(PreferenceSet, MovingPlacesTopLevelPreferencesOnly)
{
    vqc_test::LogCapture log;
    unsigned position = 3;
    // CertificatePinning goes from index 21 to 3, and the entries from 6 onwards each shift one
    // place back.
    EXPECT_TRUE(m_defaults->movePreference(get(*m_defaults, CertificatePinning), position));
    EXPECT_EQ(ids(m_defaults->getListPreferences()),
              (std::vector<unsigned>{0, 4, 5, 62, 6, 7, 8, 9, 10, 14, 18, 19, 20, 21, 22, 24, 40, 50, 53, 57, 59, 60}));
    position = 21;
    EXPECT_TRUE(m_defaults->movePreference(get(*m_defaults, ServiceDisable), position));
    EXPECT_EQ(m_defaults->getListPreferences().front()->getPreferenceId(), CertificateStoreLinux);
    EXPECT_EQ(m_defaults->getListPreferences().back()->getPreferenceId(), ServiceDisable);

    position = 0;
    // For a child the call succeeds but overwrites position with the index of its top-level
    // ancestor. After the two moves above the list begins 4, 5, 62, 6, which puts 24 at index 14.
    // Callers must therefore pass a variable and expect it to change.
    EXPECT_TRUE(m_defaults->movePreference(get(*m_defaults, CaptivePortalRemediationTimeout), position));
    EXPECT_EQ(position, 14u); // AutomaticVPNPolicy's place

    position = 22;
    // The 22 entries have indexes 0 to 21, so 22 is just past the end: the move is refused and
    // logged, and the order stays the same.
    EXPECT_FALSE(m_defaults->movePreference(get(*m_defaults, ServiceDisable), position));
    EXPECT_EQ(log.count("Trying to add preference 0 to position 22"), 1u);
    EXPECT_EQ(m_defaults->getListPreferences().back()->getPreferenceId(), ServiceDisable);
}

TEST(PreferenceObject, ValuesAndAttributesFollowTheControl)
{
    vqc_test::LogCapture log;
    std::unique_ptr<Preference> box(PreferenceBase::createPreferenceFromId(ServiceDisable));
    // This preference takes "true" or "false"; a refused value leaves the earlier one in place.
    EXPECT_FALSE(box->setPreferenceValue("yes"));
    EXPECT_EQ(box->getPreferenceValue(), "false");
    EXPECT_TRUE(box->setPreferenceValue("true"));
    EXPECT_EQ(box->getPromptEntry()->getPromptName(), "ServiceDisable");

    std::unique_ptr<Preference> combo(PreferenceBase::createPreferenceFromId(TrustedNetworkPolicy));
    // An option can be set by its label, and the stored value is what comes back: "Do nothing" is
    // read as "DoNothing". Case has to match, so "pause" is refused below.
    EXPECT_TRUE(combo->setPreferenceValue("Do nothing"));
    EXPECT_EQ(combo->getPreferenceValue(), "DoNothing");
    EXPECT_TRUE(combo->setPreferenceValue("Pause"));
    EXPECT_EQ(combo->getPreferenceValue(), "Pause");
    EXPECT_FALSE(combo->setPreferenceValue("pause"));

    // The four attributes are numbered 0 to 3, so 4 is the first invalid one. Reading it gives
    // false, and both the read and the write leave a log entry.
    EXPECT_FALSE(box->getPreferenceAttribute(static_cast<PreferenceAttribute>(4)));
    box->setPreferenceAttribute(static_cast<PreferenceAttribute>(4), true);
    EXPECT_EQ(log.count("getPreferenceAttribute"), 1u);
    EXPECT_EQ(log.count("setPreferenceAttribute"), 1u);

    // No object is made for an id that is not valid, so callers of createPreferenceFromId have to
    // check for null.
    EXPECT_EQ(PreferenceBase::createPreferenceFromId(CertificateStore), nullptr);
    EXPECT_EQ(PreferenceBase::createPreferenceFromId(UnknownPreference), nullptr);
}

} // namespace
