/*
 * Answers typed questions about the custom attributes in a copied XML element. The constructor
 * fills the list of known names and then logs every child against it; after that the object only
 * reads. Most accessors go through find and compare the text with hasText or read it with textOr,
 * so the default for an absent attribute is decided in each accessor. Separately, a static list
 * names the attributes that AggAuth::saveConfigPart removes from a configuration when asked to.
 */
#include "Api/Gateway/CCustomAttributes.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <utility>

#include "Common/Foundation/Logging/LogMacros.h"

namespace
{
// These spellings are compared exactly with the element names. A changed letter or case here would
// make the accessor treat the gateway's attribute as absent.
const char kDeferredUpdateAllowed[] = "DeferredUpdateAllowed";
const char kDeferredUpdateMinimumVersion[] = "DeferredUpdateMinimumVersion";
const char kComplianceModuleDeferredUpdateAllowed[] = "DeferredUpdateAllowed_ComplianceModule";
const char kComplianceModuleDeferredUpdateMinimumVersion[] = "DeferredUpdateMinimumVersion_ComplianceModule";
const char kDeferredUpdateDismissTimeout[] = "DeferredUpdateDismissTimeout";
const char kDeferredUpdateDismissResponse[] = "DeferredUpdateDismissResponse";
const char kSkipUpdateOnUnsupportedOS[] = "SkipUpdateOnUnsupportedOS";
const char kCircumventHostFiltering[] = "circumvent-host-filtering";
const char kTunnelFromAnySource[] = "tunnel-from-any-source";
const char kNoDhcpServerRoute[] = "no-dhcp-server-route";
const char kDynamicSplitExcludeDomains[] = "dynamic-split-exclude-domains";
const char kDynamicSplitIncludeDomains[] = "dynamic-split-include-domains";
const char kBypassDstCnameCorrelation[] = "BypassDstCnameCorrelation";
const char kSplitDnsExcludeDomains[] = "split-dns-exclude-domains";
const char kPerApp[] = "perapp";
const char kManagementTunnelAllAllowed[] = "ManagementTunnelAllAllowed";
const char kTunnelOptimizationsEnabled[] = "TunnelOptimizationsEnabled";
const char kOMtuCachingEnabled[] = "OMtuCachingEnabled";
const char kBypassVirtualSubnetsOnlyV4[] = "BypassVirtualSubnetsOnlyV4";
const char kBypassVirtualSubnetsOnlyV6[] = "BypassVirtualSubnetsOnlyV6";
const char kUseLocalProfileAsAlternative[] = "UseLocalProfileAsAlternative";
const char kSplitExcludeFailoverEnabled[] = "SplitExcludeFailoverEnabled";

// This list only decides how a child is logged; the accessors do not consult it. A new attribute
// must be added here as well as to its accessor, or it would be logged as ignored although it is
// read.
const char* const kKnownAttributes[] = {kDeferredUpdateAllowed,
                                        kDeferredUpdateMinimumVersion,
                                        kComplianceModuleDeferredUpdateAllowed,
                                        kComplianceModuleDeferredUpdateMinimumVersion,
                                        kDeferredUpdateDismissTimeout,
                                        kDeferredUpdateDismissResponse,
                                        kSkipUpdateOnUnsupportedOS,
                                        kCircumventHostFiltering,
                                        kTunnelFromAnySource,
                                        kNoDhcpServerRoute,
                                        kDynamicSplitExcludeDomains,
                                        kDynamicSplitIncludeDomains,
                                        kBypassDstCnameCorrelation,
                                        kSplitDnsExcludeDomains,
                                        kPerApp,
                                        kManagementTunnelAllAllowed,
                                        kTunnelOptimizationsEnabled,
                                        kOMtuCachingEnabled,
                                        kBypassVirtualSubnetsOnlyV4,
                                        kBypassVirtualSubnetsOnlyV6,
                                        kUseLocalProfileAsAlternative,
                                        kSplitExcludeFailoverEnabled};

// Each name here also appears in kKnownAttributes. Once these have been stripped, their accessors
// answer false or empty, as for any absent attribute. TunnelOptimizationsEnabled and
// UseLocalProfileAsAlternative are not listed and so survive the stripping. An attribute added
// here disappears from the configuration AggAuth saves whenever stripping is requested.
const char* const kPostTunnelAttributes[] = {
    kCircumventHostFiltering,    kTunnelFromAnySource,       kNoDhcpServerRoute,           kDynamicSplitExcludeDomains,
    kDynamicSplitIncludeDomains, kBypassDstCnameCorrelation, kSplitDnsExcludeDomains,      kPerApp,
    kManagementTunnelAllAllowed, kOMtuCachingEnabled,        kSplitExcludeFailoverEnabled, kBypassVirtualSubnetsOnlyV4,
    kBypassVirtualSubnetsOnlyV6};

// The longest auto-dismiss time the gateway may set, in seconds.
constexpr std::uint32_t kMaxDismissTimeoutSeconds = 300;
} // namespace

CCustomAttributes::CCustomAttributes(const XmlHierarchicalElement& customAttributes)
    : m_customAttributes(customAttributes)
{
    // The names must be filled in first, because the check looks them up; in the other order every
    // attribute would be logged as unknown.
    initialize();
    checkCustomAttributes();
}

CCustomAttributes::~CCustomAttributes() = default;

void CCustomAttributes::initialize()
{
    m_knownNames.assign(std::begin(kKnownAttributes), std::end(kKnownAttributes));
}

void CCustomAttributes::checkCustomAttributes() const
{
    // This walks every child and not just the first of each name, so a repeated attribute is
    // logged each time, although most accessors read only its first occurrence.
    for (const auto& child : m_customAttributes.getChildElements())
    {
        const std::string& name = child->getElementName();
        if (isValidAttribute(name))
        {
            VQC_LOG_DEBUG('I', "Found custom attribute %s=%s", name.c_str(), child->getElementValue().c_str());
        }
        else
        {
            VQC_LOG_DEBUG('W', "Ignoring unknown custom attribute %s=%s", name.c_str(),
                          child->getElementValue().c_str());
        }
    }
}

bool CCustomAttributes::isValidAttribute(const std::string& name) const
{
    return std::find(m_knownNames.begin(), m_knownNames.end(), name) != m_knownNames.end();
}

void CCustomAttributes::GetPostTunnelCustomAttributes(std::list<std::string>& names)
{
    names.assign(std::begin(kPostTunnelAttributes), std::end(kPostTunnelAttributes));
}

const XmlHierarchicalElement* CCustomAttributes::find(const char* name) const
{
    // The result points into the object's own copy, so it must not be kept longer than this
    // object.
    return m_customAttributes.findChildElement(name, "", "");
}

bool CCustomAttributes::hasText(const char* name, const char* text) const
{
    const XmlHierarchicalElement* attribute = find(name);
    // An absent attribute gives false, so a plain hasText(name, "true") means "off unless switched
    // on". Texts such as "True" or " true" also give false, since nothing is trimmed or folded.
    return attribute != nullptr && attribute->getElementValue() == text;
}

std::string CCustomAttributes::textOr(const char* name, const char* fallback) const
{
    const XmlHierarchicalElement* attribute = find(name);
    // Absent and empty are treated alike, so callers cannot tell them apart.
    if (attribute == nullptr || attribute->getElementValue().empty())
    {
        return fallback;
    }
    return attribute->getElementValue();
}

bool CCustomAttributes::IsDeferredUpdateAllowed() const
{
    return hasText(kDeferredUpdateAllowed, "true");
}

std::string CCustomAttributes::GetDeferredUpdateMinimumVersion() const
{
    // The fallback has three parts here, while the compliance module's has four.
    return textOr(kDeferredUpdateMinimumVersion, "0.0.0");
}

bool CCustomAttributes::IsComplianceModuleDeferredUpdateAllowed() const
{
    return hasText(kComplianceModuleDeferredUpdateAllowed, "true");
}

std::string CCustomAttributes::GetComplianceModuleDeferredUpdateMinimumVersion() const
{
    return textOr(kComplianceModuleDeferredUpdateMinimumVersion, "0.0.0.0");
}

bool CCustomAttributes::IsDeferredUpdateAutoDismissEnabled(std::uint32_t& timeout) const
{
    const XmlHierarchicalElement* attribute = find(kDeferredUpdateDismissTimeout);
    // The attribute is looked up with find and not textOr so that absence stays silent, while a
    // present but empty text goes on to be refused with a warning.
    if (attribute == nullptr)
    {
        return false;
    }
    // Blanks are not skipped: the whole text must be the number. A value out of
    // the range of int fails the extraction; a negative one is refused as the
    // huge unsigned number it becomes.
    std::istringstream stream(attribute->getElementValue());
    int value = 0;
    stream >> std::noskipws >> value;
    // All three tests are needed. An empty text, " 60" and a number too large for int fail the
    // extraction; "60s" yields 60 but stops before the end, so eof() is false; "-1" converts to
    // 4294967295, which is above the limit. "300" passes all of them, and so does "0", which gives
    // true with a timeout of 0.
    if (stream.fail() || !stream.eof() || static_cast<std::uint32_t>(value) > kMaxDismissTimeoutSeconds)
    {
        VQC_LOG_DEBUG('W', "Custom attribute %s=%s is not a number of seconds from 0 to %u; auto-dismiss stays off",
                      kDeferredUpdateDismissTimeout, attribute->getElementValue().c_str(), kMaxDismissTimeoutSeconds);
        return false;
    }
    // This is the only write to timeout, so a caller's preset value survives each false return.
    timeout = static_cast<std::uint32_t>(value);
    return true;
}

bool CCustomAttributes::DeferUpdateOnAutoDismiss() const
{
    return hasText(kDeferredUpdateDismissResponse, "defer");
}

bool CCustomAttributes::IsSkipUpdateOnUnsupportedOS() const
{
    // The test is negated: absent, empty or unrecognised texts all give true, and only the exact
    // text "false" switches it off.
    return !hasText(kSkipUpdateOnUnsupportedOS, "false");
}

bool CCustomAttributes::IsCircumventHostFiltering() const
{
    return hasText(kCircumventHostFiltering, "true");
}

bool CCustomAttributes::IsTunnelFromAnySource() const
{
    return hasText(kTunnelFromAnySource, "true");
}

bool CCustomAttributes::IsSkipDhcpServerRoute() const
{
    return hasText(kNoDhcpServerRoute, "true");
}

bool CCustomAttributes::IsMgmtTunnelAllAllowed() const
{
    return hasText(kManagementTunnelAllAllowed, "true");
}

bool CCustomAttributes::IsTunnelOptimizationsEnabled() const
{
    // Absence is tested separately because hasText alone would turn it into false. A present
    // attribute must be exactly "true", so an empty or misspelt text switches this off, whereas
    // IsSkipUpdateOnUnsupportedOS stays on for such a text.
    return find(kTunnelOptimizationsEnabled) == nullptr || hasText(kTunnelOptimizationsEnabled, "true");
}

bool CCustomAttributes::IsOMtuCachingEnabled() const
{
    return hasText(kOMtuCachingEnabled, "true");
}

bool CCustomAttributes::BypassVirtualSubnetsOnly(ADDR_FAMILY family) const
{
    // The two families have separate attributes, so setting one says nothing about the other.
    return hasText(family == ADDR_FAMILY_IPV6 ? kBypassVirtualSubnetsOnlyV6 : kBypassVirtualSubnetsOnlyV4, "true");
}

bool CCustomAttributes::UseLocalProfileAsAlternative() const
{
    return hasText(kUseLocalProfileAsAlternative, "true");
}

bool CCustomAttributes::IsSplitExcludeFailover() const
{
    return hasText(kSplitExcludeFailoverEnabled, "true");
}

std::string CCustomAttributes::GetDynamicSplitExcludeDomains() const
{
    // The empty fallback makes "not configured" and "configured as empty" the same to the caller.
    // The list is returned as one unsplit string, as in the two accessors below.
    return textOr(kDynamicSplitExcludeDomains, "");
}

std::string CCustomAttributes::GetDynamicSplitIncludeDomains() const
{
    return textOr(kDynamicSplitIncludeDomains, "");
}

std::string CCustomAttributes::GetSplitDnsExcludeDomains() const
{
    return textOr(kSplitDnsExcludeDomains, "");
}

bool CCustomAttributes::IsBypassDstCnameCorrelation() const
{
    return hasText(kBypassDstCnameCorrelation, "true");
}

std::vector<std::string> CCustomAttributes::GetPerAppPolicyBlob() const
{
    std::vector<std::string> blobs;
    // The children are walked directly because find would return only the first "perapp" element,
    // and a policy split over several would lose its remaining parts.
    for (const auto& child : m_customAttributes.getChildElements())
    {
        if (child->getElementName() == kPerApp)
        {
            std::string text = child->getElementValue();
            // The erasing is done on a copy, so the stored element keeps its text. Only line feeds
            // go: "ab", a line feed and "cd" become "abcd", while carriage returns and blanks
            // stay.
            std::erase(text, '\n');
            // The pieces are not joined here, and an empty element still adds an empty string, so
            // the result has one entry for each "perapp" child.
            blobs.push_back(std::move(text));
        }
    }
    return blobs;
}
