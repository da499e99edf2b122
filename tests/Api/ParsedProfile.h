#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/xml/XmlProfMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"

namespace profile_test
{

// What the profile reader made of one document, owned by the test.
struct ParsedProfile
{
    long status = 0;
    std::vector<std::unique_ptr<HostProfile>> entries;
    std::unique_ptr<HostInitSettings> settings;
};

inline ParsedProfile parseProfile(const std::string& document)
{
    ParsedProfile parsed;
    XmlProfMgr reader;
    XmlParser parser(&reader, true);
    parsed.status = parser.parseXml(document);
    for (const HostProfile& entry : reader.takeHostProfiles())
    {
        parsed.entries.push_back(std::make_unique<HostProfile>(entry));
    }
    parsed.settings = reader.takeHostInitSettings();
    return parsed;
}

// A profile document with the given client-initialization body and server list body.
inline std::string profileText(const std::string& clientInit, const std::string& servers = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KestrelinkProfile>\n<ClientInitialization>" + clientInit +
           "</ClientInitialization>\n<ServerList>" + servers + "</ServerList>\n</KestrelinkProfile>\n";
}

} // namespace profile_test
