// Feeds arbitrary bytes to the gateway's custom-attribute reader: the bytes are
// parsed as a gateway reply, and the "custom-attr" element of its configuration
// (or, when the reply has none, the root of whatever parsed, so that bare
// attribute documents reach the reader too) becomes a CCustomAttributes whose
// every accessor is asked. Every input must give answers, never a crash; a
// refused auto-dismiss time must leave the out argument alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/CCustomAttributes.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    AggAuth aggAuth;
    XmlAggAuthMgr reader;
    // Hostile input: a refused reply is an acceptable answer; the reader keeps
    // what parsed before the failure, and that is read too.
    static_cast<void>(aggAuth.processXML(reply, reader, false));
    const XmlHierarchicalElement* custom = aggAuth.getCustomPart();
    if (custom == nullptr)
    {
        custom = reader.getRootElement();
    }
    if (custom == nullptr)
    {
        return 0;
    }

    const CCustomAttributes attributes(*custom);
    static_cast<void>(attributes.isValidAttribute(custom->getElementName()));
    static_cast<void>(attributes.IsDeferredUpdateAllowed());
    static_cast<void>(attributes.GetDeferredUpdateMinimumVersion());
    static_cast<void>(attributes.IsComplianceModuleDeferredUpdateAllowed());
    static_cast<void>(attributes.GetComplianceModuleDeferredUpdateMinimumVersion());
    constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
    std::uint32_t timeout = kUnset;
    if (attributes.IsDeferredUpdateAutoDismissEnabled(timeout) ? timeout > 300 : timeout != kUnset)
    {
        __builtin_trap();
    }
    static_cast<void>(attributes.DeferUpdateOnAutoDismiss());
    static_cast<void>(attributes.IsSkipUpdateOnUnsupportedOS());
    static_cast<void>(attributes.IsCircumventHostFiltering());
    static_cast<void>(attributes.IsTunnelFromAnySource());
    static_cast<void>(attributes.IsSkipDhcpServerRoute());
    static_cast<void>(attributes.GetDynamicSplitExcludeDomains());
    static_cast<void>(attributes.GetDynamicSplitIncludeDomains());
    static_cast<void>(attributes.IsBypassDstCnameCorrelation());
    static_cast<void>(attributes.GetSplitDnsExcludeDomains());
    for (const std::string& blob : attributes.GetPerAppPolicyBlob())
    {
        if (blob.find('\n') != std::string::npos)
        {
            __builtin_trap();
        }
    }
    static_cast<void>(attributes.IsMgmtTunnelAllAllowed());
    static_cast<void>(attributes.IsTunnelOptimizationsEnabled());
    static_cast<void>(attributes.IsOMtuCachingEnabled());
    static_cast<void>(attributes.BypassVirtualSubnetsOnly(ADDR_FAMILY_IPV4));
    static_cast<void>(attributes.BypassVirtualSubnetsOnly(ADDR_FAMILY_IPV6));
    static_cast<void>(attributes.UseLocalProfileAsAlternative());
    static_cast<void>(attributes.IsSplitExcludeFailover());
    return 0;
}
