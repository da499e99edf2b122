/*
 * Builds the User-Agent text for a format; all but the agent's text include the product version.
 */
#include "Common/Foundation/Utility/KLUserAgent.h"

#include "ProductVersion.h"

namespace
{
const char* const kProductWord = "Kestrelink ";
const char* const kPlatform = "Linux_64";
} // namespace

std::string KLUserAgent::GenerateUserAgent(KL_USERAGENT_FORMAT format)
{
    switch (format)
    {
    case KL_USERAGENT_AGENT:
        return "Varek Kestrelink VPN Agent for Linux";
    case KL_USERAGENT_CLIENT:
        // The first operand is made a std::string because two character pointers cannot be joined
        // with +.
        return std::string(kProductWord) + kPlatform + " " + kProductVersion;
    case KL_USERAGENT_DOWNLOADER:
        return std::string("Kestrelink Downloader Linux_64 ") + kProductVersion;
    case KL_USERAGENT_BROWSER:
        return std::string("Kestrelink/") + kProductVersion + " (linux-64)";
    case KL_USERAGENT_DIAGNOSTIC:
        return std::string("PLOVIX/") + kProductVersion;
    }
    // Reached by a value that matches no enumerator, such as a cast integer.
    return "Unknown Kestrelink UserAgent";
}
