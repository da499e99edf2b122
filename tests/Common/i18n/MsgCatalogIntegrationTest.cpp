/*
 * Runs catalogue lookups end to end against the fixed install paths, with the fixtures written
 * into a private namespace before the code under test starts. In the table-driven test the child
 * counts mismatches and hands the count back as its exit status, while its stderr text becomes the
 * parent's failure message. The second test prints its translations to stdout instead, and the
 * parent compares that text. Files have to be in place before runFunction, and environment, policy
 * and locale before the first lookup.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "Common/i18n/UITranslator.h"
#include "L10nFixtures.h"
#include "PrivateNamespace.h"

using l10n_test::fixtureBytes;

namespace
{

const char kOwnCatalogues[] = "/opt/varek/qorvelclient/l10n/";
const char kDefaultCatalogues[] = "/opt/varek/qorvelclient/resources/l10n/";

// Missing registers no query at all, which is a different situation from a registered query that
// answers "do not bypass".
enum class LocalPolicy
{
    Missing,
    DefaultLocalization,
    BypassDefaultLocalization,
};

// The two callbacks both return true and differ only in the answer they store in bypass.
bool policyDefault(bool& bypass)
{
    bypass = false;
    return true;
}

bool policyBypass(bool& bypass)
{
    bypass = true;
    return true;
}

// Each case runs in a fresh process inside a private namespace, where the
// catalogues sit at the install root's fixed paths: the own domain in host
// byte order, the default domain big-endian.
struct Case
{
    const char* name;
    const char* installedLocale; // directory of both catalogues; null: none installed
    const char* bypassVariable;  // VQC_BYPASS_LOCALIZATION; null: unset
    LocalPolicy policy;
    const char* initLocale; // explicit locale for initMsgCatalog; null: first use from the environment
    std::vector<std::pair<const char*, const char*>> expected;
};

// Runs in the child. Mismatches are printed and counted rather than asserted, because the parent
// judges the exit status and shows stderr; zero means that each lookup matched.
int runLookups(const Case& c)
{
    ::setenv("LC_ALL", "C.UTF-8", 1);
    if (c.bypassVariable != nullptr)
    {
        ::setenv("VQC_BYPASS_LOCALIZATION", c.bypassVariable, 1);
    }
    if (c.policy != LocalPolicy::Missing)
    {
        MsgCatalog::setLocalPolicyQuery(c.policy == LocalPolicy::BypassDefaultLocalization ? policyBypass
                                                                                           : policyDefault);
    }
    // Without an explicit locale the first getMessage below does the initialisation, so the
    // variables and the policy query have to be set by this point.
    if (c.initLocale != nullptr)
    {
        MsgCatalog::initMsgCatalog(c.initLocale);
    }
    int failures = 0;
    for (const auto& [id, expected] : c.expected)
    {
        std::string out;
        MsgCatalog::getMessage(id, out);
        if (out != expected)
        {
            std::fprintf(stderr, "'%s': got '%s', expected '%s'\n", id, out.c_str(), expected);
            ++failures;
        }
    }
    return failures;
}

TEST(MsgCatalogIntegrationTest, CataloguesUnderTheInstallRoot)
{
    // LC_ALL is C.UTF-8 in each case, which gives the code "c", hence the "c" directories. The
    // "de-de" case installs only under "de", so a translation there shows both that the explicit
    // locale won over the environment and that the territory was dropped.
    const std::vector<Case> cases = {
        {"first use follows the environment's locale",
         "c",
         nullptr,
         LocalPolicy::Missing,
         nullptr,
         {{"Connect", "Verbinden"}, {"Only in default", "Nur im Standard"}, {"Same in both", "Gleich"}}},
        {"language-territory code falls back to the language",
         "de",
         nullptr,
         LocalPolicy::DefaultLocalization,
         "de-de",
         {{"Connect", "Verbinden"}, {"Only in default", "Nur im Standard"}}},
        {"bypass variable returns English",
         "c",
         "true",
         LocalPolicy::Missing,
         nullptr,
         {{"Connect", "Connect"}, {"Only in default", "Only in default"}}},
        {"only the exact value bypasses", "c", "TRUE", LocalPolicy::Missing, nullptr, {{"Connect", "Verbinden"}}},
        {"local policy bypasses the default domain",
         "c",
         nullptr,
         LocalPolicy::BypassDefaultLocalization,
         nullptr,
         {{"Connect", "Verbinden"}, {"Only in default", "Only in default"}}},
        {"no catalogue installed",
         nullptr,
         nullptr,
         LocalPolicy::Missing,
         nullptr,
         {{"Connect", "Connect"}, {"Not Available", "Not Available"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        vqc_test::PrivateNamespace ns;
        // With nothing installed the lookups are expected to return the English ids themselves.
        if (c.installedLocale != nullptr)
        {
            const std::string locale = c.installedLocale;
            ns.writeFile(kOwnCatalogues + locale + "/LC_MESSAGES/Kestrelink.mo", fixtureBytes("Kestrelink-de"));
            ns.writeFile(kDefaultCatalogues + locale + "/LC_MESSAGES/QorvelClientDefault.mo",
                         fixtureBytes("QorvelClientDefault-de-be"));
        }
        const vqc_test::RunResult result = ns.runFunction([&c] { return runLookups(c); });
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
}

TEST(MsgCatalogIntegrationTest, MessagesWithArgumentsAndPluralsAreTranslated)
{
    vqc_test::PrivateNamespace ns;
    // Here the own domain's catalogue is the big-endian one, which the table above covers only for
    // the default domain.
    ns.writeFile(std::string(kOwnCatalogues) + "c/LC_MESSAGES/Kestrelink.mo", fixtureBytes("Kestrelink-de-be"));
    const vqc_test::RunResult result = ns.runFunction(
        []
        {
            ::setenv("LC_ALL", "C.UTF-8", 1);
            MsgWithArg contacting("Contacting %1$s.");
            contacting.addArgument(std::string("gw.example"));
            // The German text puts the second argument first: "gw" and "5" come out as "(5)
            // verbunden mit gw", so arguments must follow their number and not their place in the
            // translation.
            MsgWithArg connected("Connected to %s (%d)");
            connected.addArgument("gw");
            connected.addArgument("5");
            std::string one;
            std::string two;
            std::string days;
            MsgCatalog::getMessage(contacting, one, true);
            MsgCatalog::getMessage(connected, two, true);
            // A count of 1 selects the singular id. The count is not inserted, so "%u" is still in
            // the expected "%u Tag".
            MsgCatalog::getMessage(UITranslator::TimerDay.c_str(), UITranslator::TimerDays.c_str(), 1, days);
            std::printf("%s|%s|%s|%s", one.c_str(), two.c_str(), days.c_str(),
                        UITranslator::Translate(UITranslator::None).c_str());
            return 0;
        });
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "Verbindung zu gw.example wird hergestellt.|(5) verbunden mit gw|%u Tag|Keine");
}

} // namespace
