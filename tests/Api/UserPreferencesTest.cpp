/*
 * Exercises the in-memory side of UserPreferences by constructing it where no preferences
 * directory is found, so that nothing is loaded and a write that is attempted fails. The fixture's
 * log capture is in place before the object is built and records what the constructor and later
 * calls report. The tests cover when a setter marks the object as changed, what a failed store
 * does to pending values, how token types convert, and how the server selection cache is extracted
 * and accessed by id.
 */
#include "Api/Config/UserPreferences.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

// Builds the constructor's flag vector. RESTRICT_PREF_CACHING_FALSE is set whatever else is
// passed, and the options index the vector unchecked, so they must be below
// RESTRICT_PREF_CACHING_OPTION_COUNT.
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

// Without a storage path no file is found: the object starts empty and unchanged.
class UnboundPreferences : public ::testing::Test
{
protected:
    // GoogleTest makes a new fixture object for each test, so counts start afresh there, but they
    // add up over several objects within one test.
    vqc_test::LogCapture m_log;
};

TEST_F(UnboundPreferences, StartsEmptyWithoutDirectory)
{
    UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
    EXPECT_EQ(m_log.count("Preferences directory not found"), 1u);
    EXPECT_EQ(preferences.getSDITokenType(), SDI_TOKEN_NONE);
    EXPECT_FALSE(preferences.hasUpdates());
}

// Setting a value to what it already is normally marks nothing. When a restriction covers the
// value, it marks the object all the same, so that the next store rewrites the file without that
// value. The user name, for example, is covered by the credentials restriction but not by the one
// for thumbprints.
TEST_F(UnboundPreferences, RestrictedValuesMarkTheFileEvenWhenUnchanged)
{
    using Setter = void (UserPreferences::*)(const std::string&);
    const struct
    {
        Setter setter;
        std::vector<int> restrictions;
        // What hasUpdates() must return after the same non-empty value is set a second time.
        bool marks;
    } cases[] = {
        {&UserPreferences::setDefaultUser, {}, false},
        {&UserPreferences::setDefaultUser, {RESTRICT_PREF_CACHING_CREDENTIALS}, true},
        {&UserPreferences::setDefaultSecondUser, {RESTRICT_PREF_CACHING_CREDENTIALS_AND_THUMBPRINTS}, true},
        {&UserPreferences::setDefaultUser, {RESTRICT_PREF_CACHING_THUMBPRINTS}, false},
        {&UserPreferences::setClientCertThumbprint, {RESTRICT_PREF_CACHING_THUMBPRINTS}, true},
        {&UserPreferences::setServerCertThumbprint, {RESTRICT_PREF_CACHING_CREDENTIALS}, false},
        {&UserPreferences::setDefaultGroup, {RESTRICT_PREF_CACHING_CREDENTIALS_AND_THUMBPRINTS}, false},
        {&UserPreferences::setDefaultGroup, {RESTRICT_PREF_CACHING_ALL}, true},
        {&UserPreferences::setAHSCacheXML, {RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION}, true},
        {&UserPreferences::setProxyHost, {RESTRICT_PREF_CACHING_AUTOMATIC_SERVER_SELECTION}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        UserPreferences preferences(PreferenceScopeUser, restriction(c.restrictions), "");
        (preferences.*c.setter)("value");
        // The first call changed an empty value to "value" and so left a mark; without this reset
        // the second call would prove nothing.
        preferences.hasUpdates(false);
        (preferences.*c.setter)("value");
        EXPECT_EQ(preferences.hasUpdates(), c.marks) << "case " << i;
        // An empty value never marks by restriction alone.
        preferences.hasUpdates(false);
        (preferences.*c.setter)("");
        // Going from "value" to "" is a real change and may mark, so that mark is cleared too. The
        // rule is tested by the second empty call.
        preferences.hasUpdates(false);
        (preferences.*c.setter)("");
        EXPECT_FALSE(preferences.hasUpdates()) << "case " << i;
    }
}

TEST_F(UnboundPreferences, ThumbprintListChangesByCountOrEntry)
{
    UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
    preferences.setMultiClientCertThumbprints({"A", "B"});
    EXPECT_TRUE(preferences.hasUpdates());
    EXPECT_TRUE(preferences.hasMultiClientCertThumbprints());
    preferences.hasUpdates(false);
    preferences.setMultiClientCertThumbprints({"A", "B"});
    EXPECT_FALSE(preferences.hasUpdates());
    // The same two entries in another order count as a change, because the lists are compared
    // position by position.
    preferences.setMultiClientCertThumbprints({"B", "A"});
    EXPECT_TRUE(preferences.hasUpdates());
}

// A failed write of the automatic values is reported, and the values count as
// saved all the same: clearing what is pending keeps them.
TEST_F(UnboundPreferences, FailedWriteIsReportedAndTheValuesCountAsSaved)
{
    UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
    preferences.setDefaultHostName("new.example");
    EXPECT_FALSE(preferences.storeAutomaticPreferences());
    // Fails too, although no controllable preference was set. After clearPendingPreferences the
    // same call returns true, because then no write is needed.
    EXPECT_FALSE(preferences.storeControllablePreferences());
    preferences.clearPendingPreferences();
    EXPECT_EQ(preferences.getDefaultHostName(), "new.example");
    EXPECT_FALSE(preferences.hasUpdates());
    // With nothing pending there is nothing to write.
    EXPECT_TRUE(preferences.storeAutomaticPreferences());
    EXPECT_TRUE(preferences.storeControllablePreferences());
}

// Covers both directions, text to type and type to text. Empty text means no token and is not an
// error, while a spelling that differs in case is one.
TEST_F(UnboundPreferences, TokenTypeConversions)
{
    UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
    const struct
    {
        const char* text;
        SDITokenType type;
        std::size_t errors;
    } cases[] = {
        {"", SDI_TOKEN_NONE, 0},
        {"none", SDI_TOKEN_NONE, 0},
        {"hardware", SDI_TOKEN_HARDWARE, 0},
        {"software", SDI_TOKEN_SOFTWARE, 0},
        {"Hardware", SDI_TOKEN_NONE, 1},
    };
    for (const auto& c : cases)
    {
        // The capture keeps the lines of earlier cases, so each case is judged by the difference.
        const std::size_t before = m_log.count("Invalid sdi token");
        EXPECT_EQ(preferences.convertSDITokenType(std::string(c.text)), c.type) << c.text;
        EXPECT_EQ(m_log.count("Invalid sdi token") - before, c.errors) << c.text;
    }
    // An unknown number falls back to "none" and is logged as "Invalid sdi type", a wording of its
    // own that the token counts above do not include.
    EXPECT_EQ(preferences.convertSDITokenType(static_cast<SDITokenType>(7)), "none");
    EXPECT_EQ(m_log.count("Invalid sdi type - 7"), 1u);
    preferences.setSDITokenType(SDI_TOKEN_SOFTWARE);
    EXPECT_EQ(preferences.getSDITokenType(), SDI_TOKEN_SOFTWARE);
}

// The cache is the stretch from the first opening SelectionEntry tag to the last closing one. Here
// the Cache wrapper is cut off and both entries are kept.
TEST_F(UnboundPreferences, CacheRunsFromFirstToLastSelectionEntry)
{
    UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
    const std::string entries = "<SelectionEntry><Host>a</Host></SelectionEntry>"
                                "<SelectionEntry><Host>b</Host></SelectionEntry>";
    preferences.extractAHSCache("<Cache>" + entries + "</Cache>");
    EXPECT_EQ(preferences.getAHSCacheXML(), entries);
    // Text without an entry leaves the earlier cache in place and does not clear it.
    preferences.extractAHSCache("<Cache>no entries</Cache>");
    EXPECT_EQ(preferences.getAHSCacheXML(), entries);
}

// Access by id works for the cache alone: other ids get an error code from the setter and an empty
// string from the getter.
TEST_F(UnboundPreferences, AutomaticValueIdsOtherThanTheCacheAreRefused)
{
    UserPreferences preferences(PreferenceScopeUser, restriction({}), "");
    // Zero means success. The text is stored as given, with no search for SelectionEntry tags such
    // as extractAHSCache makes.
    EXPECT_EQ(preferences.setAutomaticPreferenceValue(AutoPreferenceHeadendSelectionCache, "<x/>"), 0);
    EXPECT_EQ(preferences.getAutomaticPreferenceValue(AutoPreferenceHeadendSelectionCache), "<x/>");
    EXPECT_EQ(preferences.setAutomaticPreferenceValue(static_cast<AutoPreferenceId>(1), "v"), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(preferences.getAutomaticPreferenceValue(static_cast<AutoPreferenceId>(1)), "");
}

} // namespace
