/*
 * Checks how proxy settings are classified and read from one of two sources, which a static member
 * selects: environment variables or texts stored in static members. Each test first sets up the
 * variables through a scoped object, then selects another source if it needs one, and only then
 * creates the utility and asks it. The four predicates tell the kind of setting, while a separate
 * call hands out the proxy and bypass texts with credentials removed. Because the source and the
 * stored texts are static, a value left behind by one test can change the outcome of another.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "Common/ProxyRecord/CLinuxProxyUtility.h"
#include "LogCapture.h"
#include "ProxyTestSupport.h"
#include "StatusCodes.h"

using proxy_test::ScopedProxyEnvironment;

namespace
{

// One environment and the answers expected from it. The four flags are independent fields, but no
// case sets more than one of them.
struct EnvironmentCase
{
    // Becomes part of the test name, so it has to be unique among the cases and consist of
    // letters, digits and underscores.
    const char* name;
    std::map<std::string, std::string> variables;
    bool fixed;
    bool autoDetect;
    bool localPac;
    bool remotePac;
    std::string proxies;
    std::string bypass;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// the struct. Without it a failure would show the raw bytes of the parameter.
std::ostream& operator<<(std::ostream& out, const EnvironmentCase& c)
{
    return out << c.name;
}

class EnvironmentSettings : public testing::TestWithParam<EnvironmentCase>
{
};

TEST_P(EnvironmentSettings, AreClassifiedAndReadFromTheLowerCaseVariables)
{
    const EnvironmentCase& c = GetParam();
    const ScopedProxyEnvironment environment(c.variables);
    const CLinuxProxyUtility utility;
    EXPECT_EQ(utility.IsLinuxProxySettingFixedLocal(), c.fixed);
    EXPECT_EQ(utility.IsLinuxProxySettingAutoDetect(), c.autoDetect);
    EXPECT_EQ(utility.IsLinuxProxySettingLocalPacFile(), c.localPac);
    EXPECT_EQ(utility.IsLinuxProxySettingRemotePacFile(), c.remotePac);

    // The old content has to be replaced even when there is nothing to read, because the call
    // returns 0 in that case too.
    std::string proxies = "stale";
    std::string bypass = "stale";
    EXPECT_EQ(utility.GetLinuxSystemProxyStrings(proxies, bypass), 0);
    EXPECT_EQ(proxies, c.proxies);
    EXPECT_EQ(bypass, c.bypass);
}

// A variable that is set but empty still counts for https_proxy and auto_proxy, but not for
// pac_proxy. The bypass text is handed out only together with a proxy text: with https_proxy
// empty, no_proxy is dropped although the setting is fixed. A URL without credentials keeps its
// scheme and final slash, whereas one with credentials loses its scheme as well, since everything
// before the host is cut. For a PAC file, file: means local and http: means remote.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentSettings,
    testing::Values(
        EnvironmentCase{"NothingSet", {}, false, false, false, false, "", ""},
        EnvironmentCase{"BypassWithoutProxyIsNotRead", {{"no_proxy", "a.example"}}, false, false, false, false, "", ""},
        EnvironmentCase{"EmptyProxyIsFixedButGivesNoTexts",
                        {{"https_proxy", ""}, {"no_proxy", "a.example"}},
                        true,
                        false,
                        false,
                        false,
                        "",
                        ""},
        EnvironmentCase{"ProxyUrlIsGivenAsItIs",
                        {{"https_proxy", "http://proxy.example:3128/"}, {"no_proxy", "a.example,.corp"}},
                        true,
                        false,
                        false,
                        false,
                        "http://proxy.example:3128/",
                        "a.example,.corp"},
        EnvironmentCase{"CredentialsAreRemoved",
                        {{"https_proxy", "http://alice:pw@proxy.example:3128"}},
                        true,
                        false,
                        false,
                        false,
                        "proxy.example:3128",
                        ""},
        EnvironmentCase{"APasswordWithAtSignsLeavesNothingBehind",
                        {{"https_proxy", "http://alice:p@ss@w0rd@proxy.example:3128"}},
                        true,
                        false,
                        false,
                        false,
                        "proxy.example:3128",
                        ""},
        EnvironmentCase{"UpperCaseNamesAreNotRead",
                        {{"HTTPS_PROXY", "proxy.example:3128"},
                         {"NO_PROXY", "a.example"},
                         {"PAC_PROXY", "file:///p.pac"},
                         {"AUTO_PROXY", "1"}},
                        false,
                        false,
                        false,
                        false,
                        "",
                        ""},
        EnvironmentCase{"AutoDetection", {{"auto_proxy", ""}}, false, true, false, false, "", ""},
        EnvironmentCase{"LocalPacFile", {{"pac_proxy", "file:///etc/proxy.pac"}}, false, false, true, false, "", ""},
        EnvironmentCase{
            "RemotePacFile", {{"pac_proxy", "http://wpad.example/wpad.dat"}}, false, false, false, true, "", ""},
        EnvironmentCase{"EmptyPacUrlIsNoPacFile", {{"pac_proxy", ""}}, false, false, false, false, "", ""}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return std::string(info.param.name); });

TEST(LinuxProxyUtility, RemovesEverythingUpToTheLastAtSign)
{
    const std::pair<std::string, std::string> cases[] = {
        {"proxy.example:3128", "proxy.example:3128"},
        {"alice:pw@proxy.example:3128", "proxy.example:3128"},
        {"http://alice:p@ss@proxy.example:3128/path", "proxy.example:3128/path"},
        {"http://alice:pa/ss@proxy.example", "proxy.example"},
        {"@proxy.example", "proxy.example"},
        {"alice:pw@", ""},
    };
    for (const auto& [text, expected] : cases)
    {
        std::string edited = text;
        CLinuxProxyUtility::removeCredentialsFromProxyString(edited);
        EXPECT_EQ(edited, expected) << text;
    }
}

TEST(LinuxProxyUtility, IpcSourceAnswersFromTheStoredTexts)
{
    // These variables would make the setting fixed and automatic if they were read, so the
    // negative answers below prove that this source does not look at them.
    const ScopedProxyEnvironment environment({{"https_proxy", "env.example:1"}, {"auto_proxy", "1"}});
    CLinuxProxyUtility::sm_proxySource = CLinuxProxyUtility::PROXY_SOURCE_IPC;
    const CLinuxProxyUtility utility;

    // The initial texts: no proxy, nothing to give.
    std::string proxies = "stale";
    std::string bypass = "stale";
    EXPECT_FALSE(utility.IsLinuxProxySettingFixedLocal());
    EXPECT_EQ(utility.GetLinuxSystemProxyStrings(proxies, bypass), 0);
    EXPECT_EQ(proxies, "");
    EXPECT_EQ(bypass, "");

    // Pairs each type text with the predicate that has to recognise it. The predicates are held as
    // member pointers, so that one loop can call all of them.
    const struct
    {
        const std::string& type;
        bool (CLinuxProxyUtility::*predicate)() const;
    } types[] = {{CLinuxProxyUtility::FixedLocalType, &CLinuxProxyUtility::IsLinuxProxySettingFixedLocal},
                 {CLinuxProxyUtility::AutoDetectType, &CLinuxProxyUtility::IsLinuxProxySettingAutoDetect},
                 {CLinuxProxyUtility::LocalPacType, &CLinuxProxyUtility::IsLinuxProxySettingLocalPacFile},
                 {CLinuxProxyUtility::RemotePacType, &CLinuxProxyUtility::IsLinuxProxySettingRemotePacFile}};
    for (const auto& set : types)
    {
        CLinuxProxyUtility::sm_tstrProxySettingTypeIPC = set.type;
        for (const auto& asked : types)
        {
            // Comparing the addresses of the entries tells whether both loops stand on the same
            // one. This gives 16 checks: for each stored type its own predicate is true and the
            // other three are false.
            EXPECT_EQ((utility.*asked.predicate)(), &set == &asked) << set.type << " asked " << asked.type;
        }
    }

    // The loop has left the remote PAC type stored, yet the texts are handed out: with this source
    // they do not depend on a fixed setting. Credentials are removed here too.
    CLinuxProxyUtility::sm_tstrProxyStringsIPC = "bob:pw@ipc.example:8080";
    CLinuxProxyUtility::sm_tstrProxyBypassIPC = "a.example";
    EXPECT_EQ(utility.GetLinuxSystemProxyStrings(proxies, bypass), 0);
    EXPECT_EQ(proxies, "ipc.example:8080");
    EXPECT_EQ(bypass, "a.example");

    // Neither the PAC URL nor variables are read from this source.
    EXPECT_EQ(utility.linuxGetPacUrl(), "");
    EXPECT_FALSE(utility.isLinuxProxySettingEnvSet("https_proxy"));

    // The stored texts are static, so they are put back to the state that the checks at the start
    // of this test rely on.
    CLinuxProxyUtility::sm_tstrProxyStringsIPC.clear();
    CLinuxProxyUtility::sm_tstrProxyBypassIPC.clear();
    CLinuxProxyUtility::sm_tstrProxySettingTypeIPC = CLinuxProxyUtility::NoProxyType;
}

TEST(LinuxProxyUtility, AnyOtherSourceIsRefused)
{
    const ScopedProxyEnvironment environment(
        {{"https_proxy", "env.example:1"}, {"auto_proxy", "1"}, {"pac_proxy", "http://wpad/"}});
    // Neither of the two known sources. The variables above are set so that a fallback to the
    // environment would show up as a true predicate or a PAC URL.
    CLinuxProxyUtility::sm_proxySource = 2;
    const CLinuxProxyUtility utility;
    vqc_test::LogCapture log;

    EXPECT_FALSE(utility.IsLinuxProxySettingFixedLocal());
    EXPECT_FALSE(utility.IsLinuxProxySettingAutoDetect());
    EXPECT_FALSE(utility.IsLinuxProxySettingLocalPacFile());
    EXPECT_FALSE(utility.IsLinuxProxySettingRemotePacFile());
    EXPECT_EQ(utility.linuxGetPacUrl(), "");
    EXPECT_FALSE(utility.isLinuxProxySettingEnvSet("https_proxy"));

    std::string proxies = "stale";
    std::string bypass = "stale";
    // Only this call reports the wrong source through its result; the predicates answer false,
    // just as they do when nothing is configured. Both texts are emptied in spite of the error.
    EXPECT_EQ(utility.GetLinuxSystemProxyStrings(proxies, bypass), LINUXPROXYUTILITY_ERROR_INCORRECT_SOURCE);
    EXPECT_EQ(proxies, "");
    EXPECT_EQ(bypass, "");
    // The capture was started before the predicates were asked, so all the calls together may log
    // this message only once.
    EXPECT_EQ(log.count("proxy source not expected."), 1u);
}

TEST(LinuxProxyUtility, TellsWhetherAVariableIsSet)
{
    const ScopedProxyEnvironment environment({{"https_proxy", ""}, {"pac_proxy", "http://wpad/"}});
    const CLinuxProxyUtility utility;
    vqc_test::LogCapture log;
    EXPECT_TRUE(utility.isLinuxProxySettingEnvSet("https_proxy"));
    EXPECT_FALSE(utility.isLinuxProxySettingEnvSet("no_proxy"));
    // An empty name is refused and logged, while a variable that is merely unset gives false
    // without this message. That is why the count below is one.
    EXPECT_FALSE(utility.isLinuxProxySettingEnvSet(""));
    EXPECT_EQ(log.count("Key passed was not proper."), 1u);
    EXPECT_EQ(utility.linuxGetPacUrl(), "http://wpad/");
}

} // namespace
