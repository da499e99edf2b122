/*
 * Checks how a URL becomes an opener's command line, and which status comes back when the URL or
 * the launch is refused.
 */
#include "Common/Foundation/Process/BrowserApi.h"

#include <gtest/gtest.h>

#include "StatusCodes.h"

namespace
{

TEST(BrowserApi, OpenerArgumentsEndWithTheUrl)
{
    const struct
    {
        // The opener decides the shape: gio needs its "open" subcommand before the URL, while
        // xdg-open takes the URL directly.
        std::string file;
        const char* url;
        std::vector<std::string> expected;
    } cases[] = {
        {"xdg-open", "http://gw.example/", {"xdg-open", "http://gw.example/"}},
        {"gio", "https://gw.example/sso?x=1", {"gio", "open", "https://gw.example/sso?x=1"}},
        {"xdg-open", "HTTPS://GW.EXAMPLE", {"xdg-open", "HTTPS://GW.EXAMPLE"}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments;
        EXPECT_EQ(BuildBrowserArguments(c.file, c.url, arguments), 0) << c.url;
        EXPECT_EQ(arguments, c.expected) << c.url;
    }
}

TEST(BrowserApi, OnlyWebUrlsAreOpened)
{
    // Near misses count too: one slash after the scheme or a leading space is refused, not
    // repaired, and "-x" could pass for an option.
    for (const char* url : {static_cast<const char*>(nullptr), "", "-x", "--help", "file:///etc/passwd",
                            "javascript:alert(1)", "ftp://gw.example/", "http:/gw.example", " http://gw.example"})
    {
        std::vector<std::string> arguments;
        EXPECT_EQ(BuildBrowserArguments("xdg-open", url, arguments), BROWSER_API_ERROR_BAD_PARAMETER)
            << (url ? url : "(null)");
        EXPECT_TRUE(arguments.empty());
        EXPECT_EQ(BrowserApiLaunchDefault(false, "", nullptr, url), BROWSER_API_ERROR_BAD_PARAMETER);
    }
}

TEST(BrowserApi, FailedLaunchIsReported)
{
    // The URL is valid, so the error must come from launching as a user expected not to exist.
    EXPECT_EQ(BrowserApiLaunchDefault(true, "no-such-user-vqc", ":0", "https://gw.example/"),
              BROWSER_API_ERROR_PROCESSAPILAUNCH_FAILED);
}

} // namespace
