// Feeds arbitrary bytes to the aggregate-authentication reply parser as a
// gateway reply, asks every question of the reply, flattens its auth part, masks
// it for the log, and writes the documents that echo what was kept. Every input
// must be parsed or refused, never crash; and every document the client writes
// from what it kept must itself be well-formed XML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Common/Foundation/Xml/XmlHierarchicalMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"

namespace
{
void requireWellFormed(const std::string& document)
{
    XmlHierarchicalMgr tree;
    if (XmlParser(&tree, true).parseXml(document) != 0)
    {
        __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    AggAuth aggAuth;
    XmlAggAuthMgr reader;
    // Hostile input: any status is an acceptable answer; only a crash, a
    // sanitizer report or a malformed document of ours is a finding.
    static_cast<void>(aggAuth.processXML(reply, reader, true));

    static_cast<void>(reader.getDocType());
    static_cast<void>(reader.getAggAuthVersion());
    static_cast<void>(reader.getCustomPart());
    static_cast<void>(reader.isCertRequired());
    static_cast<void>(reader.getMultiCertHashAlgorithm());
    static_cast<void>(reader.isSCEPEnabled());
    static_cast<void>(reader.isZenprobeRequired());
    static_cast<void>(reader.getSessionToken());
    if (const XmlHierarchicalElement* auth = reader.getAuthPart(); auth != nullptr)
    {
        XmlIfcMgr collector;
        ElemToFlatList(*auth, collector);
    }
    static_cast<void>(AggAuth::Mask(reply));
    static_cast<void>(aggAuth.verifyCredentials({{"pin", "1234"}, {"verify_pin", "1234"}}));

    std::string document;
    aggAuth.CreateAuthReplyXML({{"username", "u"}, {"password", "p"}}, document, nullptr);
    requireWellFormed(document);
    requireWellFormed(aggAuth.CreateLogoutXML("reason"));
    const std::string config = aggAuth.getConfigStr();
    if (!config.empty())
    {
        requireWellFormed(config);
    }
    return 0;
}
