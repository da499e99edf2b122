/*
 * Maps each user agent format to a fixed text.
 */
#include "Common/Utility/KLUserAgent.h"

namespace
{
const char* const kProductWord = "Kestrelink ";
const char* const kPlatform = "Linux_64";
// Three strings below spell this version out themselves, so a change must be made in all four
// places.
const char* const kBuildVersion = "5.1.15.287";
} // namespace

std::string KLUserAgent::GenerateUserAgent(KL_USERAGENT_FORMAT format)
{
    switch (format)
    {
    case KL_USERAGENT_AGENT:
        return "Varek Kestrelink VPN Agent for Linux";
    case KL_USERAGENT_CLIENT:
        return std::string(kProductWord) + kPlatform + " " + kBuildVersion;
    case KL_USERAGENT_DOWNLOADER:
        return "Kestrelink Downloader Linux_64 5.1.15.287";
    case KL_USERAGENT_BROWSER:
        return "Kestrelink/5.1.15.287 (linux-64)";
    case KL_USERAGENT_DIAGNOSTIC:
        return "PLOVIX/5.1.15.287";
    }
    // Reached only by a value outside the cases above.
    return "Unknown Kestrelink UserAgent";
}
