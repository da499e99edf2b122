// Feeds arbitrary bytes to the reader of the user's preference file as that file,
// then reads the values back. Every input must be read or refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Api/Config/UserPreferences.h"
#include "Api/Config/xml/XmlPrefMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a storage-path instance the file has no directory: nothing is written.
    UserPreferences preferences(PreferenceScopeUser, {}, "");
    XmlPrefMgr reader(preferences);
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(XmlParser(&reader, true).parseXml(std::string(reinterpret_cast<const char*>(data), size)));
    static_cast<void>(preferences.getDefaultHostName());
    static_cast<void>(preferences.getDefaultGroup());
    static_cast<void>(preferences.getMultiClientCertThumbprints());
    static_cast<void>(preferences.getAHSCacheXML());
    static_cast<void>(preferences.withControllablePreferences([](const auto& set) { return set.getString(); }));
    return 0;
}
