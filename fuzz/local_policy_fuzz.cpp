// Feeds arbitrary bytes to the local-policy reader as the policy file and reads
// the settings back. Every input must be read or refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Api/Config/xml/XmlLocalKLPolMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    XmlLocalKLPolMgr policy;
    // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
    static_cast<void>(XmlParser(&policy, true).parseXml(std::string(reinterpret_cast<const char*>(data), size)));
    const LocalKLPolicyInfo info = policy.GetLocalPolicyInfo();
    static_cast<void>(info.RestrictPrefCachingStr());
    static_cast<void>(info.GetAuthorizedServerList());
    static_cast<void>(info.UseFIPSMode());
    return 0;
}
