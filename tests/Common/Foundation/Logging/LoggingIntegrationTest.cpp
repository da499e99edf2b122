// Runs the log probe program with VQC_LOGGING_OUTPUT=STDOUT inside a private
// namespace, with and without a verbose-level configuration at its fixed path.

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PrivateNamespace.h"

namespace
{

// The empty-file case below spells this path out in its expected message, so the two have to
// change together.
const char kConfigPath[] = "/opt/varek/qorvelclient/debuglogconfig.json";

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa". The part must not be empty, since that would match at every position.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++count;
    }
    return count;
}

// No value means that no file is written, while an empty string creates an empty file; the program
// reports these differently. Each call sets up its own namespace, so one case's file does not
// reach the next.
vqc_test::RunResult runProbe(const std::optional<std::string>& configuration)
{
    vqc_test::PrivateNamespace ns;
    if (configuration)
    {
        ns.writeFile(kConfigPath, *configuration);
    }
    return ns.run({LOG_PROBE_PATH}, {{"VQC_LOGGING_OUTPUT", "STDOUT"}});
}

TEST(LoggingIntegrationTest, ReturnCodeLineOnStandardOutput)
{
    const vqc_test::RunResult result = runProbe(std::nullopt);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The sink turns the newlines of the message into spaces, including the one that ends the
    // description, hence the space before \n.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d vqc_logprobe\[\d+\]: \[ERROR\] \[TID=-?\d+\] )"
                          R"(Function: main File: \.\./\.\./tests/Common/Logging/LogProbe\.cpp Line: \d+ )"
                          R"(Invoked Function: probe Return Code: -33554430 \(0xFE000002\) )"
                          R"(Description: GLOBAL_ERROR_BAD_PARAMETER \n)");
    bool found = false;
    // Searches within the output instead of matching all of it, because the program also logs
    // other lines.
    for (std::sregex_iterator it(result.out.begin(), result.out.end(), line), end; it != end; ++it)
    {
        found = true;
    }
    EXPECT_TRUE(found) << result.out;
}

TEST(LoggingIntegrationTest, VerboseLinesFollowTheConfiguration)
{
    // vpnApiLevel is the highest level at which vpn_api still writes, and enabledAtOne lists the
    // components that are on at level 1.
    struct Case
    {
        const char* what;
        std::optional<std::string> configuration;
        int vpnApiLevel;
        std::string enabledAtOne;
        std::vector<std::string> expected;
    };
    const std::string parseFailed = "Failed to parse configuration file (";
    const std::string unexpected = "(0xFEDE0009)";
    // A number outside the range resets only its own component, so vpn_curl stays at 1 beside a
    // vpn_api of 5. A value that is no whole number rejects the entire file: with "high" for
    // vpn_api, the valid vpn_curl of 3 is dropped as well.
    const Case cases[] = {
        {"no file",
         std::nullopt,
         0,
         "",
         {"[NOTICE] [TID=", "Custom debug logging is disabled. Configuration json file is not present."}},
        {"levels",
         R"({"vpn_api": 2, "kl_profiles": 1})",
         2,
         "vpn_api kl_profiles",
         {"Custom debug log configuration file found: vpn_ipsec_ikev2 : 0 vpn_android_ani : 0",
          "vpn_api : 2 kl_profiles : 1 shared_access_lock : 0", "certificate : 0 "}},
        {"text holding a number, later duplicate wins",
         R"({"vpn_api": "1", "vpn_api": "3"})",
         3,
         "vpn_api",
         {"vpn_api : 3"}},
        {"value out of range",
         R"({"vpn_api": 5, "vpn_curl": 1})",
         0,
         "vpn_curl",
         {"[ERROR] [TID=", "Unexpected value for component \"vpn_api\". Default value will be used.", "vpn_api : 0",
          "vpn_curl : 1"}},
        {"unknown component",
         R"({"VPN_API": 3, "vpn_curl": 2})",
         0,
         "vpn_curl",
         {"Skipping entry because of unknown component: VPN_API.", "vpn_curl : 2"}},
        {"text value", R"({"vpn_curl": 3, "vpn_api": "high"})", 0, "", {parseFailed, unexpected}},
        {"fraction", R"({"vpn_api": 2.5})", 0, "", {parseFailed, unexpected}},
        {"not JSON", R"({"vpn_api": )", 0, "", {parseFailed, unexpected}},
        {"empty file",
         "",
         0,
         "",
         {"[WARNING] [TID=", "File (/opt/varek/qorvelclient/debuglogconfig.json) is empty.",
          "The configuration file for customizing debug logs is empty or is not readable."}},
    };
    for (const Case& c : cases)
    {
        const vqc_test::RunResult result = runProbe(c.configuration);
        ASSERT_EQ(result.exitStatus, 0) << c.what << ": " << result.err;
        const std::string& out = result.out;
        // The parts are searched for independently, so neither their order nor their being on the
        // same line is checked.
        for (const std::string& part : c.expected)
        {
            EXPECT_NE(out.find(part), std::string::npos) << c.what << ": missing " << part << " in\n" << out;
        }
        // With a configured level of 2, the lines for levels 1 and 2 must appear once each and the
        // one for level 3 not at all.
        for (int level = 1; level <= 3; ++level)
        {
            const std::string line = " CLL=" + std::to_string(level) + "][vpn_api] LogProbe.cpp:";
            EXPECT_EQ(occurrences(out, line), level <= c.vpnApiLevel ? 1u : 0u)
                << c.what << ": level " << level << " in\n"
                << out;
        }
        // The probe also asks for level 0, but no component is ever reported as on at that level,
        // so such a line must not appear.
        EXPECT_EQ(occurrences(out, "CLL=0]"), 0u) << c.what;
        // The closing bracket and newline are part of the search, so a further component in the
        // list would fail the check.
        EXPECT_NE(out.find("enabled at 1: [" + c.enabledAtOne + "]\n"), std::string::npos) << c.what << "\n" << out;
    }
}

TEST(LoggingIntegrationTest, EmptyFileIsReportedTwiceAsNotReadable)
{
    // Passes an empty text, not an empty optional, so the file exists with no content.
    const vqc_test::RunResult result = runProbe(std::string());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The error is logged by the function that reads the file and again by the one that called it,
    // so the same code appears twice; the checks below name both.
    EXPECT_EQ(occurrences(result.out, "(0xFEDE000A)"), 2u) << result.out;
    EXPECT_NE(result.out.find("Invoked Function: CAppLogCustomConfig::getConfigurationFileContents"),
              std::string::npos);
    EXPECT_NE(result.out.find("Invoked Function: CAppLogCustomConfig::loadConfigurationFromFile"), std::string::npos);
}

} // namespace
