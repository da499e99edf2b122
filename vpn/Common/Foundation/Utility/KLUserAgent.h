#pragma once

#include <string>

// Selects a User-Agent text.
enum KL_USERAGENT_FORMAT : int
{
    KL_USERAGENT_AGENT = 0,      // the agent
    KL_USERAGENT_CLIENT = 1,     // the client's requests to the secure gateway
    KL_USERAGENT_DOWNLOADER = 2, // the downloader
    KL_USERAGENT_BROWSER = 3,    // browser-style requests of single sign-on
    KL_USERAGENT_DIAGNOSTIC = 4, // the diagnostic tool
};

// The HTTP User-Agent texts with which the system presents itself.
class KLUserAgent
{
public:
    // The text of a format; "Unknown Kestrelink UserAgent" for any other value.
    static std::string GenerateUserAgent(KL_USERAGENT_FORMAT format);
};
