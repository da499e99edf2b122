#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Common/Foundation/IP/AddrFamily.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"

// The gateway's custom attributes: administrator-defined settings pushed inside
// the configuration ("custom-attr" below its "opaque" element, as
// AggAuth::getCustomPart finds it), one child element per attribute whose name is
// the attribute's name and whose text is its value.
//
// The object keeps its own copy of the element (wiped when destroyed), logs every
// child once when built, and answers typed questions about the 22 attributes it
// knows. Every accessor reads the first direct child of its name and compares its
// whole text exactly (case and blanks count); children of other names are logged
// as ignored and never read. Every text the gateway can send gives a defined
// answer, stated with each accessor (an absent attribute may answer otherwise
// than a present one with an unmatched text, as TunnelOptimizationsEnabled does).
//
// The object is not changed after construction; its const operations may be
// called from any thread.
class CCustomAttributes
{
public:
    // Copies the element, fills the known-name list and logs each child. Cannot fail.
    explicit CCustomAttributes(const XmlHierarchicalElement& customAttributes);
    ~CCustomAttributes();
    CCustomAttributes(const CCustomAttributes&) = delete;
    CCustomAttributes& operator=(const CCustomAttributes&) = delete;

    // Whether name is exactly one of the 22 known attribute names.
    bool isValidAttribute(const std::string& name) const;

    // Replaces the list with the names of the 13 attributes that only matter once
    // the tunnel is up, in their fixed order.
    static void GetPostTunnelCustomAttributes(std::list<std::string>& names);

    // --- Deferred updates ------------------------------------------------------------

    // "DeferredUpdateAllowed" is "true".
    bool IsDeferredUpdateAllowed() const;
    // "DeferredUpdateMinimumVersion"; "0.0.0" when absent or empty.
    std::string GetDeferredUpdateMinimumVersion() const;
    // "DeferredUpdateAllowed_ComplianceModule" is "true".
    bool IsComplianceModuleDeferredUpdateAllowed() const;
    // "DeferredUpdateMinimumVersion_ComplianceModule"; "0.0.0.0" when absent or empty.
    std::string GetComplianceModuleDeferredUpdateMinimumVersion() const;
    // True, with the seconds stored in timeout, when the whole text of
    // "DeferredUpdateDismissTimeout" is one decimal integer from 0 to 300 (an
    // optional sign, no blanks). Otherwise false and timeout untouched; a present
    // value that is refused is logged as a warning.
    bool IsDeferredUpdateAutoDismissEnabled(std::uint32_t& timeout) const;
    // "DeferredUpdateDismissResponse" is "defer".
    bool DeferUpdateOnAutoDismiss() const;
    // "SkipUpdateOnUnsupportedOS" is anything but "false" (absent: true).
    bool IsSkipUpdateOnUnsupportedOS() const;

    // --- Tunnel options ----------------------------------------------------------------

    // "circumvent-host-filtering" is "true".
    bool IsCircumventHostFiltering() const;
    // "tunnel-from-any-source" is "true".
    bool IsTunnelFromAnySource() const;
    // "no-dhcp-server-route" is "true".
    bool IsSkipDhcpServerRoute() const;
    // "ManagementTunnelAllAllowed" is "true".
    bool IsMgmtTunnelAllAllowed() const;
    // "TunnelOptimizationsEnabled" is "true" (absent: true).
    bool IsTunnelOptimizationsEnabled() const;
    // "OMtuCachingEnabled" is "true".
    bool IsOMtuCachingEnabled() const;
    // "BypassVirtualSubnetsOnlyV6" is "true" for ADDR_FAMILY_IPV6;
    // "BypassVirtualSubnetsOnlyV4" is "true" for any other family.
    bool BypassVirtualSubnetsOnly(ADDR_FAMILY family = ADDR_FAMILY_IPV4) const;
    // "UseLocalProfileAsAlternative" is "true".
    bool UseLocalProfileAsAlternative() const;
    // "SplitExcludeFailoverEnabled" is "true".
    bool IsSplitExcludeFailover() const;

    // --- Dynamic split domains ---------------------------------------------------------

    // The texts as given, or empty.
    std::string GetDynamicSplitExcludeDomains() const;
    std::string GetDynamicSplitIncludeDomains() const;
    std::string GetSplitDnsExcludeDomains() const;
    // "BypassDstCnameCorrelation" is "true".
    bool IsBypassDstCnameCorrelation() const;

    // --- Per-application policy ----------------------------------------------------------

    // One string per "perapp" child, in element order (a large policy arrives split
    // over several), each its text with every line feed removed.
    std::vector<std::string> GetPerAppPolicyBlob() const;

private:
    // Empties and refills the known-name list.
    void initialize();
    // Logs every child: known ones as found, the others as ignored.
    void checkCustomAttributes() const;
    // The first direct child of that name, or null.
    const XmlHierarchicalElement* find(const char* name) const;
    // Whether the first child of that name has exactly that text.
    bool hasText(const char* name, const char* text) const;
    // The text of the first child of that name, or fallback when absent or empty.
    std::string textOr(const char* name, const char* fallback) const;

    XmlHierarchicalElement m_customAttributes;
    std::list<std::string> m_knownNames;
};
