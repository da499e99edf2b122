// Feeds arbitrary bytes to the profile reader as a profile, then reads every host
// entry back the way the profile manager indexes it (names, addresses as URLs,
// backup and load-balancing servers) and the client-initialization settings.
// Every input must be read or refused, never crash; every entry must come back
// whole from the packed form the manager keeps it in.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory_resource>
#include <string>
#include <string_view>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PackedHostProfile.h"
#include "Api/Config/xml/XmlProfMgr.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Foundation/Xml/XmlParser.h"

namespace
{

void parseAsUrl(const std::string& text)
{
    long status = 0;
    URL url(status, text);
    if (status == 0)
    {
        static_cast<void>(url.getNormalizedURL(URL::URL_PROTOCOL_NONE));
        static_cast<void>(url.getHostFragment());
    }
}

bool sameTexts(PackedHostProfile::Texts packed, const std::list<std::string>& texts)
{
    auto text = texts.begin();
    for (const std::string_view item : packed)
    {
        if (text == texts.end() || item != *text++)
        {
            return false;
        }
    }
    return text == texts.end();
}

// The packed form of entry reads as entry, and unpacks to it.
void checkPacked(const HostProfile& entry, std::pmr::memory_resource& arena)
{
    const PackedHostProfile packed = PackedHostProfile::pack(entry, arena);
    const auto unpacked = packed.unpack();
    if (packed.hostName() != entry.getHostName() || packed.hostAddress() != entry.getHostAddress() ||
        packed.primaryProtocol() != entry.getPrimaryProtocol() ||
        !sameTexts(packed.backupServers(), entry.getBackupServerList()) ||
        !sameTexts(packed.loadBalancingServers(), entry.getLoadBalancingServerList()) ||
        unpacked->GetDescription() != entry.GetDescription() || unpacked->getUserGroup() != entry.getUserGroup() ||
        unpacked->getCAURL() != entry.getCAURL() || unpacked->getCAThumbprint() != entry.getCAThumbprint() ||
        unpacked->getCertificatePinList() != entry.getCertificatePinList() ||
        unpacked->getAlwaysConnectDomainList() != entry.getAlwaysConnectDomainList())
    {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string document(reinterpret_cast<const char*>(data), size);
    XmlProfMgr reader;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(XmlParser(&reader, true).parseXml(document));
    std::pmr::monotonic_buffer_resource arena;
    for (const auto& entry : reader.takeHostProfiles())
    {
        checkPacked(entry, arena);
        parseAsUrl(entry.getHostAddress());
        for (const std::string& server : entry.getBackupServerList())
        {
            parseAsUrl(server);
        }
        for (const std::string& server : entry.getLoadBalancingServerList())
        {
            parseAsUrl(server);
        }
        static_cast<void>(entry.getHostName());
        static_cast<void>(entry.getPrimaryProtocol());
    }
    const auto settings = reader.takeHostInitSettings();
    for (const std::string& server : settings->getBackupServerList())
    {
        parseAsUrl(server);
    }
    HostInitSettings merged;
    merged.mergeWith(*settings);
    return 0;
}
