/*
 * Builds and reads the description of a VPN session: addresses, host names, modes, routes,
 * firewall rules and profile details. Single values go through small helpers for text and 16-bit
 * numbers, while values that exist per address family choose their attribute number through
 * ByFamily. Routes and firewall rules are stored as one attribute per record, holding the bytes of
 * the struct. On the receiving side readRecords gathers the attributes of one type into a caller's
 * buffer, laid out as a count followed by an array.
 */
#include "Common/TLV/CSessionInfoTlv.h"

#include <cstring>
#include <limits>

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

namespace
{
// Only ADDR_FAMILY_IPV6 selects the second number; every other family value falls back to the IPv4
// one. Setters and getters share this mapping, which keeps them on the same attribute.
std::uint16_t ByFamily(ADDR_FAMILY family, std::uint16_t ipv4, std::uint16_t ipv6)
{
    return family == ADDR_FAMILY_IPV6 ? ipv6 : ipv4;
}

// The last byte of a record's text field, forced to NUL on reading; 0 for none.
constexpr std::size_t kNoText = 0;
// Offset of the field plus its size minus one. A field starting at offset 4 with 256 bytes would
// end at 259. Taking it from the struct keeps it right when the layout changes.
constexpr std::size_t kDynRouteTextEnd = offsetof(DYN_ROUTE, hostNames) + sizeof(DYN_ROUTE::hostNames) - 1;
constexpr std::size_t kFwRuleTextEnd = offsetof(FW_RULE, destination) + sizeof(FW_RULE::destination) - 1;
} // namespace

CSessionInfoTlv::CSessionInfoTlv(long& status, IIpcResponseCB* responseCB)
    : CIPCTLV(status, IPC_MSG_SESSION_INFO, IPC_MSG_TYPE_SESSION_INFO, responseCB, nullptr)
{
}

CSessionInfoTlv::CSessionInfoTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // The base class result has priority: a message it refused keeps its own error code, and the
    // id and type are not consulted.
    if (status == 0 && (getMessageId() != IPC_MSG_SESSION_INFO || getMessageType() != IPC_MSG_TYPE_SESSION_INFO))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CSessionInfoTlv::addText(std::uint16_t type, const std::string& text)
{
    return Found(addStringValue(type, text));
}

// Empty text is refused without adding an attribute, so callers with nothing to say must skip the
// setter or accept TLV_ERROR_BAD_PARAMETER.
long CSessionInfoTlv::addNonEmptyText(std::uint16_t type, const std::string& text)
{
    return text.empty() ? TLV_ERROR_BAD_PARAMETER : addText(type, text);
}

long CSessionInfoTlv::getText(std::uint16_t type, std::string& text) const
{
    return Found(getStringValue(type, text));
}

// Calls the AddAttribute overload that takes a 16-bit value instead of a length and a pointer. The
// enum setters cast to std::uint16_t first to fit this signature.
long CSessionInfoTlv::addBasic(std::uint16_t type, std::uint16_t value)
{
    return Found(AddAttribute(type, value));
}

long CSessionInfoTlv::setClientIPv4Addr(const std::string& address)
{
    return addText(ATTR_CLIENT_IPV4_ADDR, address);
}

// A separate overload for C strings, also chosen for string literals. The pointer goes to
// AddCString without first becoming a std::string, whose construction from a null pointer would be
// undefined. The other address and host name setters with two overloads follow the same pattern.
long CSessionInfoTlv::setClientIPv4Addr(const char* address)
{
    return IpcValue::AddCString(*this, ATTR_CLIENT_IPV4_ADDR, address);
}

long CSessionInfoTlv::getClientIPv4Addr(std::string& address) const
{
    return getText(ATTR_CLIENT_IPV4_ADDR, address);
}

long CSessionInfoTlv::setClientIPv6Addr(const std::string& address)
{
    return addText(ATTR_CLIENT_IPV6_ADDR, address);
}

long CSessionInfoTlv::setClientIPv6Addr(const char* address)
{
    return IpcValue::AddCString(*this, ATTR_CLIENT_IPV6_ADDR, address);
}

long CSessionInfoTlv::getClientIPv6Addr(std::string& address) const
{
    return getText(ATTR_CLIENT_IPV6_ADDR, address);
}

long CSessionInfoTlv::setSGAddr(const std::string& address)
{
    return addText(ATTR_SG_ADDR, address);
}

long CSessionInfoTlv::setSGAddr(const char* address)
{
    return IpcValue::AddCString(*this, ATTR_SG_ADDR, address);
}

long CSessionInfoTlv::getSGAddr(std::string& address) const
{
    return getText(ATTR_SG_ADDR, address);
}

long CSessionInfoTlv::setSGHostName(const std::string& hostName)
{
    return addText(ATTR_SG_HOST_NAME, hostName);
}

long CSessionInfoTlv::setSGHostName(const char* hostName)
{
    return IpcValue::AddCString(*this, ATTR_SG_HOST_NAME, hostName);
}

long CSessionInfoTlv::getSGHostName(std::string& hostName) const
{
    return getText(ATTR_SG_HOST_NAME, hostName);
}

long CSessionInfoTlv::setProxyIPAddr(const std::string& address)
{
    return addText(ATTR_PROXY_IP_ADDR, address);
}

long CSessionInfoTlv::setProxyIPAddr(const char* address)
{
    return IpcValue::AddCString(*this, ATTR_PROXY_IP_ADDR, address);
}

long CSessionInfoTlv::getProxyIPAddr(std::string& address) const
{
    return getText(ATTR_PROXY_IP_ADDR, address);
}

long CSessionInfoTlv::setProxyHostName(const std::string& hostName)
{
    return addText(ATTR_PROXY_HOST_NAME, hostName);
}

long CSessionInfoTlv::setProxyHostName(const char* hostName)
{
    return IpcValue::AddCString(*this, ATTR_PROXY_HOST_NAME, hostName);
}

long CSessionInfoTlv::getProxyHostName(std::string& hostName) const
{
    return getText(ATTR_PROXY_HOST_NAME, hostName);
}

long CSessionInfoTlv::setProxyPort(unsigned short port)
{
    return addBasic(ATTR_PROXY_PORT, port);
}

// The port is a plain number but is read through the same helper as the enum values, since both
// are held as 16 bits.
long CSessionInfoTlv::getProxyPort(unsigned short& port) const
{
    return getEnumOrZero(ATTR_PROXY_PORT, port);
}

long CSessionInfoTlv::SetTunnelingMode(ADDR_FAMILY family, TUNNELING_MODE mode)
{
    return addBasic(ByFamily(family, ATTR_TUNNELING_MODE_V4, ATTR_TUNNELING_MODE_V6), static_cast<std::uint16_t>(mode));
}

long CSessionInfoTlv::GetTunnelingMode(ADDR_FAMILY family, TUNNELING_MODE& mode) const
{
    return getEnumOrZero(ByFamily(family, ATTR_TUNNELING_MODE_V4, ATTR_TUNNELING_MODE_V6), mode);
}

// Each call stores one route as the raw bytes of ROUTE, so the struct layout is part of the
// message format and sender and receiver must be built with the same one. The checkFrameSize
// choice is passed on to AddAttribute unchanged.
long CSessionInfoTlv::AddSecureRoute(ADDR_FAMILY family, const ROUTE& route, bool checkFrameSize)
{
    return Found(AddAttribute(ByFamily(family, ATTR_SECURE_ROUTE_V4, ATTR_SECURE_ROUTE_V6), sizeof(route),
                              reinterpret_cast<const unsigned char*>(&route), checkFrameSize));
}

// Dynamic routes have their own attribute numbers because DYN_ROUTE is a different record from
// ROUTE; readRecords needs a type to hold records of one size.
long CSessionInfoTlv::AddDynamicSecureRoute(ADDR_FAMILY family, const DYN_ROUTE& route, bool checkFrameSize)
{
    return Found(AddAttribute(ByFamily(family, ATTR_DYN_SECURE_ROUTE_V4, ATTR_DYN_SECURE_ROUTE_V6), sizeof(route),
                              reinterpret_cast<const unsigned char*>(&route), checkFrameSize));
}

long CSessionInfoTlv::AddNonsecureRoute(ADDR_FAMILY family, const ROUTE& route, bool checkFrameSize)
{
    return Found(AddAttribute(ByFamily(family, ATTR_NONSECURE_ROUTE_V4, ATTR_NONSECURE_ROUTE_V6), sizeof(route),
                              reinterpret_cast<const unsigned char*>(&route), checkFrameSize));
}

long CSessionInfoTlv::AddDynamicNonsecureRoute(ADDR_FAMILY family, const DYN_ROUTE& route, bool checkFrameSize)
{
    return Found(AddAttribute(ByFamily(family, ATTR_DYN_NONSECURE_ROUTE_V4, ATTR_DYN_NONSECURE_ROUTE_V6), sizeof(route),
                              reinterpret_cast<const unsigned char*>(&route), checkFrameSize));
}

// Firewall rules are not split by address family: all of them share one attribute type and come
// back as one list.
long CSessionInfoTlv::AddFwRule(const FW_RULE& rule)
{
    return Found(AddAttribute(ATTR_FW_RULE, sizeof(rule), reinterpret_cast<const unsigned char*>(&rule)));
}

// Collects the records of one type in attribute order. With a header of 4 bytes, records of 20 and
// a buffer of 50, three matches give two stored records ending at 24 and 44; the third would end
// at 64 and is only counted. The call then sets size to 64 and returns
// TLV_ERROR_INSUFFICIENT_BUFFER, and a second call with 64 bytes succeeds. An empty list still
// needs the header, so its size is 4.
long CSessionInfoTlv::readRecords(std::uint16_t type, std::size_t recordSize, std::size_t headerSize,
                                  unsigned char* buffer, unsigned& size) const
{
    // A null buffer is allowed only with size 0, which makes the call a size query: no record
    // fits, and the function returns before the count is written.
    if (buffer == nullptr && size != 0)
    {
        return TLV_ERROR_BAD_PARAMETER;
    }
    // The record kind is recognised by its size alone, so ROUTE, DYN_ROUTE and FW_RULE must keep
    // different sizes. If ROUTE grew to the size of DYN_ROUTE, a byte inside each route would be
    // overwritten with NUL.
    const std::size_t textEnd =
        recordSize == sizeof(DYN_ROUTE) ? kDynRouteTextEnd : (recordSize == sizeof(FW_RULE) ? kFwRuleTextEnd : kNoText);
    std::size_t count = 0;
    const unsigned attributes = GetAttributeCount();
    for (unsigned index = 0; index < attributes; ++index)
    {
        std::uint16_t attributeType = 0;
        // Attributes of another type, those whose type cannot be read and those held as basic
        // values are passed over without an error, as they are not records of this list.
        if (CTLV::GetType(index, attributeType) != 0 || attributeType != type || IsBasicValue(index))
        {
            continue;
        }
        std::uint16_t length = 0;
        const unsigned char* data = nullptr;
        const long rc = CTLV::GetAttribute(index, attributeType, length, &data);
        if (rc != 0)
        {
            return rc;
        }
        // A record longer than the struct cannot be stored whole, so the read stops. Here size
        // keeps the value the caller passed in, unlike the buffer check at the end, which reports
        // the size needed. Shorter records are accepted.
        if (length > recordSize)
        {
            return TLV_ERROR_INSUFFICIENT_BUFFER;
        }
        // The count is stored in 16 bits. Testing before the increment lets 65535 records through
        // and refuses the next one.
        if (count == std::numeric_limits<std::uint16_t>::max())
        {
            return TLV_ERROR_INVALID_BUFFER;
        }
        ++count;
        // Records that no longer fit are still counted, which is how the full size needed becomes
        // known in one pass.
        if (headerSize + recordSize * count <= size)
        {
            unsigned char* record = buffer + headerSize + recordSize * (count - 1);
            // Clearing the slot first means that a record shorter than the struct ends in zeros
            // rather than in whatever the caller's buffer held.
            std::memset(record, 0, recordSize);
            // An empty attribute may come without a data pointer, and memcpy must not be given a
            // null pointer even for zero bytes.
            if (length > 0)
            {
                std::memcpy(record, data, length);
            }
            // The sender may have filled the text field to its last byte. The forced NUL keeps
            // later string reads inside the field, at the cost of that last character.
            if (textEnd != kNoText)
            {
                record[textEnd] = 0;
            }
        }
    }
    const std::size_t needed = headerSize + recordSize * count;
    // When this fails, the buffer may already hold the records that fitted, but no count has been
    // written, so its content must not be used.
    if (size < needed)
    {
        size = static_cast<unsigned>(needed);
        return TLV_ERROR_INSUFFICIENT_BUFFER;
    }
    const std::uint16_t storedCount = static_cast<std::uint16_t>(count);
    // Written last, once every record is in place. The count goes into the first two bytes of the
    // buffer, so the status structs must keep a 16-bit count as their first member.
    std::memcpy(buffer, &storedCount, sizeof(storedCount));
    size = static_cast<unsigned>(needed);
    return 0;
}

// Passing offsetof as the header size includes any padding between the count and the array, so the
// bytes written line up with the routes member. The other list getters do the same with their own
// structs.
long CSessionInfoTlv::GetSecureRoutes(ADDR_FAMILY family, ROUTES_STATUS* routes, unsigned& size) const
{
    return readRecords(ByFamily(family, ATTR_SECURE_ROUTE_V4, ATTR_SECURE_ROUTE_V6), sizeof(ROUTE),
                       offsetof(ROUTES_STATUS, routes), reinterpret_cast<unsigned char*>(routes), size);
}

long CSessionInfoTlv::GetDynamicSecureRoutes(ADDR_FAMILY family, DYN_ROUTES_STATUS* routes, unsigned& size) const
{
    return readRecords(ByFamily(family, ATTR_DYN_SECURE_ROUTE_V4, ATTR_DYN_SECURE_ROUTE_V6), sizeof(DYN_ROUTE),
                       offsetof(DYN_ROUTES_STATUS, routes), reinterpret_cast<unsigned char*>(routes), size);
}

long CSessionInfoTlv::GetNonsecureRoutes(ADDR_FAMILY family, ROUTES_STATUS* routes, unsigned& size) const
{
    return readRecords(ByFamily(family, ATTR_NONSECURE_ROUTE_V4, ATTR_NONSECURE_ROUTE_V6), sizeof(ROUTE),
                       offsetof(ROUTES_STATUS, routes), reinterpret_cast<unsigned char*>(routes), size);
}

long CSessionInfoTlv::GetDynamicNonsecureRoutes(ADDR_FAMILY family, DYN_ROUTES_STATUS* routes, unsigned& size) const
{
    return readRecords(ByFamily(family, ATTR_DYN_NONSECURE_ROUTE_V4, ATTR_DYN_NONSECURE_ROUTE_V6), sizeof(DYN_ROUTE),
                       offsetof(DYN_ROUTES_STATUS, routes), reinterpret_cast<unsigned char*>(routes), size);
}

long CSessionInfoTlv::GetFwRules(FW_RULES_STATUS* rules, unsigned& size) const
{
    return readRecords(ATTR_FW_RULE, sizeof(FW_RULE), offsetof(FW_RULES_STATUS, rules),
                       reinterpret_cast<unsigned char*>(rules), size);
}

// DYN_SPLIT_TUN_EXCLUDE selects the exclude list, and any other type value means include. The
// getter applies the same test, so both sides agree on the attribute.
long CSessionInfoTlv::SetDynamicSplitTunDomains(DYN_SPLIT_TUN_TYPE type, const std::string& domains)
{
    return addText(type == DYN_SPLIT_TUN_EXCLUDE ? ATTR_DYN_SPLIT_EXCLUDE_DOMAINS : ATTR_DYN_SPLIT_INCLUDE_DOMAINS,
                   domains);
}

long CSessionInfoTlv::GetDynamicSplitTunDomains(DYN_SPLIT_TUN_TYPE type, std::string& domains) const
{
    return getText(type == DYN_SPLIT_TUN_EXCLUDE ? ATTR_DYN_SPLIT_EXCLUDE_DOMAINS : ATTR_DYN_SPLIT_INCLUDE_DOMAINS,
                   domains);
}

// The caller supplies this number; it is not computed from the route attributes in the message,
// and nothing here compares the two.
long CSessionInfoTlv::SetAppliedSecureRouteCount(ADDR_FAMILY family, unsigned short count)
{
    return addBasic(ByFamily(family, ATTR_APPLIED_SECURE_ROUTES_V4, ATTR_APPLIED_SECURE_ROUTES_V6), count);
}

long CSessionInfoTlv::GetAppliedSecureRouteCount(ADDR_FAMILY family, unsigned short& count) const
{
    return getEnumOrZero(ByFamily(family, ATTR_APPLIED_SECURE_ROUTES_V4, ATTR_APPLIED_SECURE_ROUTES_V6), count);
}

long CSessionInfoTlv::SetAppliedNonsecureRouteCount(ADDR_FAMILY family, unsigned short count)
{
    return addBasic(ByFamily(family, ATTR_APPLIED_NONSECURE_ROUTES_V4, ATTR_APPLIED_NONSECURE_ROUTES_V6), count);
}

long CSessionInfoTlv::GetAppliedNonsecureRouteCount(ADDR_FAMILY family, unsigned short& count) const
{
    return getEnumOrZero(ByFamily(family, ATTR_APPLIED_NONSECURE_ROUTES_V4, ATTR_APPLIED_NONSECURE_ROUTES_V6), count);
}

// Stored as a number attribute because an unsigned can exceed the 16 bits that addBasic carries.
long CSessionInfoTlv::SetClientOperatingMode(unsigned mode)
{
    return Found(addNumberValue(ATTR_CLIENT_OPERATING_MODE, mode));
}

long CSessionInfoTlv::GetClientOperatingMode(unsigned& mode) const
{
    return getNumberValue(ATTR_CLIENT_OPERATING_MODE, mode);
}

long CSessionInfoTlv::SetInvokedByCode(const std::string& code)
{
    return addText(ATTR_INVOKED_BY_CODE, code);
}

long CSessionInfoTlv::GetInvokedByCode(std::string& code) const
{
    return getText(ATTR_INVOKED_BY_CODE, code);
}

long CSessionInfoTlv::SetQuarantineState(QUARANTINE_STATE state)
{
    return addBasic(ATTR_QUARANTINE_STATE, static_cast<std::uint16_t>(state));
}

long CSessionInfoTlv::GetQuarantineState(QUARANTINE_STATE& state) const
{
    return getEnumOrZero(ATTR_QUARANTINE_STATE, state);
}

long CSessionInfoTlv::SetAlwaysOnVPN(ALWAYS_ON_VPN alwaysOn)
{
    return addBasic(ATTR_ALWAYS_ON_VPN, static_cast<std::uint16_t>(alwaysOn));
}

long CSessionInfoTlv::GetAlwaysOnVPN(ALWAYS_ON_VPN& alwaysOn) const
{
    return getEnumOrZero(ATTR_ALWAYS_ON_VPN, alwaysOn);
}

long CSessionInfoTlv::SetVpnProtocol(ConnectProtocolType protocol)
{
    return addBasic(ATTR_VPN_PROTOCOL, static_cast<std::uint16_t>(protocol));
}

// Reads with getEnum, whereas the other enum getters in this class use getEnumOrZero. Check the
// callers before making them alike.
long CSessionInfoTlv::GetVpnProtocol(ConnectProtocolType& protocol) const
{
    return getEnum(ATTR_VPN_PROTOCOL, protocol);
}

long CSessionInfoTlv::SetSessionInfoScope(SESSION_INFO_SCOPE scope)
{
    return addBasic(ATTR_SESSION_INFO_SCOPE, static_cast<std::uint16_t>(scope));
}

long CSessionInfoTlv::GetSessionInfoScope(SESSION_INFO_SCOPE& scope) const
{
    return getEnumOrZero(ATTR_SESSION_INFO_SCOPE, scope);
}

// Goes through addNonEmptyText, as do the administrative domain, the profile name and both script
// names. The address, host name and invocation code setters have no such test.
long CSessionInfoTlv::SetDAPUserMessage(const std::string& message)
{
    return addNonEmptyText(ATTR_DAP_USER_MESSAGE, message);
}

long CSessionInfoTlv::GetDAPUserMessage(std::string& message) const
{
    return getText(ATTR_DAP_USER_MESSAGE, message);
}

long CSessionInfoTlv::SetAdministrativeDomain(const std::string& domain)
{
    return addNonEmptyText(ATTR_ADMINISTRATIVE_DOMAIN, domain);
}

long CSessionInfoTlv::GetAdministrativeDomain(std::string& domain) const
{
    return getText(ATTR_ADMINISTRATIVE_DOMAIN, domain);
}

long CSessionInfoTlv::SetProfileName(const std::string& name)
{
    return addNonEmptyText(ATTR_PROFILE_NAME, name);
}

long CSessionInfoTlv::GetProfileName(std::string& name) const
{
    return getText(ATTR_PROFILE_NAME, name);
}

long CSessionInfoTlv::SetOnConnectScriptName(const std::string& name)
{
    return addNonEmptyText(ATTR_ON_CONNECT_SCRIPT, name);
}

long CSessionInfoTlv::GetOnConnectScriptName(std::string& name) const
{
    return getText(ATTR_ON_CONNECT_SCRIPT, name);
}

long CSessionInfoTlv::SetOnDisconnectScriptName(const std::string& name)
{
    return addNonEmptyText(ATTR_ON_DISCONNECT_SCRIPT, name);
}

long CSessionInfoTlv::GetOnDisconnectScriptName(std::string& name) const
{
    return getText(ATTR_ON_DISCONNECT_SCRIPT, name);
}

// Uses AddTextToFirstNul instead of addText, as the logout URL setter does, because a std::string
// can contain NUL characters before its end. Reading is the same as for other text.
long CSessionInfoTlv::SetSGFriendlyHostName(const std::string& hostName)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_SG_FRIENDLY_HOST_NAME, hostName);
}

long CSessionInfoTlv::GetSGFriendlyHostName(std::string& hostName) const
{
    return getText(ATTR_SG_FRIENDLY_HOST_NAME, hostName);
}

long CSessionInfoTlv::SetExternalSSOLogoutUrl(const std::string& url)
{
    return IpcValue::AddTextToFirstNul(*this, ATTR_EXTERNAL_SSO_LOGOUT_URL, url);
}

long CSessionInfoTlv::GetExternalSSOLogoutUrl(std::string& url) const
{
    return getText(ATTR_EXTERNAL_SSO_LOGOUT_URL, url);
}
