// Feeds arbitrary bytes to the XML parser front as a document, building the
// element tree from its events with and without trimming, then copies, compares
// and lists the tree. Every input must be parsed or refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Foundation/Xml/XmlHierarchicalMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string document(reinterpret_cast<const char*>(data), size);
    for (const bool trim : {true, false})
    {
        XmlHierarchicalMgr tree;
        // Hostile input: any status is an acceptable answer; only a crash or a sanitizer report is a finding.
        static_cast<void>(XmlParser(&tree, trim).parseXml(document, false));
        XmlHierarchicalMgr copy;
        copy = tree;
        if (copy != tree)
        {
            __builtin_trap();
        }
        std::string listing;
        tree.dump(listing);
        tree.getDescendant("a", "k", "v");
    }
    return 0;
}
