/*
 * Trims, compares, splits, replaces and escapes byte strings, and turns agent enumeration values
 * into readable texts. The functions keep no state, so calls do not depend on one another. White
 * space has two meanings here: the trimmers that return copies search a fixed set of six
 * characters, while the in-place trimmer and hasAnyNonWhitespace ask isspace, which follows the C
 * locale in force. The enumeration functions pick a name and let withValue add the number.
 */
#include "Common/Foundation/Utility/CStringUtils.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstring>

#include "Common/Foundation/Utility/SafeString.h"

namespace
{

constexpr const char* kWhitespace = " \t\f\v\n\r";
constexpr const char* kLineEnds = "\n\r";

// The text up to its first NUL character.
std::string upToNul(const std::string& text)
{
    return std::string(text.c_str());
}

// With nameOnly false, the name "CONNECTED" and the value 1 give "CONNECTED(1)", so an unknown
// value still shows its number.
std::string withValue(const char* name, long value, bool nameOnly)
{
    std::string text(name);
    if (!nameOnly)
    {
        text += "(" + std::to_string(value) + ")";
    }
    return text;
}

// The position in the table is the state's value, so an entry inserted or removed shifts the names
// of those after it.
constexpr std::array<const char*, 10> kStateNames = {
    "CONNECTING", "CONNECTED", "RECONNECTING",   "DISCONNECTING", "DISCONNECTED",
    "PAUSING",    "PAUSED",    "AUTHENTICATING", "SSOPOLLING",    "UNDEFINED",
};

// Index i names the sub-state value 1 << (i - 1); index 0 names 0.
constexpr std::array<const char*, 11> kSubstateNames = {
    "NORMAL",
    "INDEFINITE_DELAY",
    "SESSION_EXPIRING",
    "MT_DISCONNECTED_DISABLED",
    "MT_DISCONNECTED_TRUSTED_NW",
    "MT_DISCONNECTED_USER_TUNNEL_ACTIVE",
    "MT_DISCONNECTED_LAUNCH_FAILED",
    "MT_DISCONNECTED_CONNECT_FAILED",
    "MT_DISCONNECTED_BAD_VPN_CONFIG",
    "MT_DISCONNECTED_SW_UP_PENDING",
    "MTU_ADJUSTMENT_PENDING",
};

// Also indexed by value, from 0 to 45, so the retired entries have to keep their places.
constexpr std::array<const char*, 46> kIpcMessageNames = {
    "MESSAGE_TYPE_BITMAP",
    "STARTPARMS",
    "LAUNCH_CLIENT_APP",
    "ACK_AGENT_PRETUNNEL_RESULT",
    "STATISTICS",
    "USER_MESSAGE",
    "PROXYAUTH",
    "LOCALLAN",
    "BAD_VPN_CONFIG",
    "ACK_DOWNLOADERRESULT",
    "CMD_RESETSTATS",
    "CMD_DISCONNECT",
    "ACK_DEPOT_INCAPABLE",
    "IPC_CLOSING",
    "CERTIFICATE_AUTH",
    "STATE",
    "SESSION_INFO",
    "PREFERENCE_UPDATE",
    "ACK_AGENT_PREFUPDT_RESULT",
    "CONNECTIFCDATA",
    "API_CMD_INITIATE_CONNECT",
    "NAPT_CONNECT_FAILURE",
    "API_CMD_HOST_SELECTION",
    "NAPT_CONNECT_HOST",
    "USER_AUTHENTICATION",
    "REQUEST_DNLDR_ARGS",
    "DOWNLOADER_ARGS",
    "SCEP",
    "REDIRECT",
    "KEY_EXCHANGE",
    "CONNECT_FAILURE",
    "NAAT_SCEP_INITIATE",
    "NAPT_CONNECT_CANCELED",
    "DOWNLOADER_PROGRESS",
    "API_CMD_WARN_CERT_EXPIRY",
    "RETIRED_001",
    "RETIRED_002",
    "NAPT_LOCAL_POLICY_UPDATE",
    "REQUEST_DNLDR_ARGS_MGMT",
    "DOWNLOADER_PROMPT",
    "DOWNLOADER_PROMPT_RESPONSE",
    "MINOR_DOWNLOADER_OP_REQUEST",
    "MINOR_DOWNLOADER_OP_RESPONSE",
    "NAPT_EXTERNAL_SSO_TOKEN",
    "NAPT_SERVER_CERT_ACCEPTABLE",
    "EVENT_NOTIFICATION",
};

template <std::size_t N> const char* nameAt(const std::array<const char*, N>& names, long value)
{
    return value >= 0 && static_cast<unsigned long>(value) < N ? names[static_cast<std::size_t>(value)] : "UNKNOWN";
}

} // namespace

std::string CStringUtils::removeLeadingAndTrailingWhitespaces(const std::string& text)
{
    const auto first = text.find_first_not_of(kWhitespace);
    // The text is empty or all white space; substr(npos) would throw.
    if (first == std::string::npos)
    {
        return std::string();
    }
    return removeTrailingWhitespaces(text.substr(first), false);
}

std::string CStringUtils::removeLeadingAndTrailingWhitespacesA(const std::string& text)
{
    return removeLeadingAndTrailingWhitespaces(upToNul(text));
}

std::string CStringUtils::removeTrailingWhitespaces(const std::string& text, bool lineEndsOnly)
{
    const auto last = text.find_last_not_of(lineEndsOnly ? kLineEnds : kWhitespace);
    if (last == std::string::npos)
    {
        return std::string();
    }
    // The cut at the NUL comes after the trim, so blanks before an embedded NUL stay;
    // removeTrailingWhitespacesA cuts first and trims them too. With lineEndsOnly, "a \r\n"
    // becomes "a ", otherwise "a".
    return upToNul(text.substr(0, last + 1));
}

std::string CStringUtils::removeTrailingWhitespacesA(const std::string& text, bool lineEndsOnly)
{
    return removeTrailingWhitespaces(upToNul(text), lineEndsOnly);
}

std::string& CStringUtils::removeLeadingAndTrailingWhitespacesNoCopy(std::string& text)
{
    // isspace is defined for unsigned char values and EOF, while a plain char may be negative for
    // bytes from 128 up, hence the cast.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t end = text.length();
    while (end > 0 && isSpace(text[end - 1]))
    {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && isSpace(text[begin]))
    {
        ++begin;
    }
    // The tail goes first, because erasing the front would shift the position that end refers to.
    // For blank text both positions are 0 and the text becomes empty.
    text.erase(end);
    text.erase(0, begin);
    return text;
}

bool CStringUtils::hasAnyNonWhitespace(const std::string& text)
{
    for (const char c : text)
    {
        if (std::isspace(static_cast<unsigned char>(c)) == 0)
        {
            return true;
        }
    }
    return false;
}

std::string CStringUtils::toLower(const std::string& text)
{
    std::string lower = upToNul(text);
    for (char& c : lower)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool CStringUtils::beginsWith(const std::string& text, const std::string& prefix)
{
    return text.length() >= prefix.length() && text.compare(0, prefix.length(), prefix) == 0;
}

bool CStringUtils::endsWith(const std::string& text, const std::string& suffix)
{
    // The length test comes first, since the unsigned subtraction would wrap for a suffix longer
    // than the text.
    return text.length() >= suffix.length() &&
           text.compare(text.length() - suffix.length(), suffix.length(), suffix) == 0;
}

bool CStringUtils::compareWithWildStr(const std::string& text, const std::string& pattern)
{
    const auto onlyStars = [&pattern](std::size_t from)
    { return pattern.find_first_not_of('*', from) == std::string::npos; };
    if (text.empty())
    {
        return onlyStars(0);
    }
    std::size_t p = 0;
    std::size_t t = 0;
    // p and t count the pattern and text characters already dealt with. For "abcd" against "a*c*",
    // "a" matches, "c" is found at 2, t becomes 3, and the last star accepts the "d".
    while (p < pattern.length() && t < text.length())
    {
        if (pattern[p] != '*')
        {
            if (pattern[p] != text[t])
            {
                return false;
            }
            ++p;
            ++t;
            continue;
        }
        p = pattern.find_first_not_of('*', p);
        if (p == std::string::npos)
        {
            return true;
        }
        const std::size_t nextStar = pattern.find('*', p);
        if (nextStar == std::string::npos)
        {
            return endsWith(text, pattern.substr(p));
        }
        // The first occurrence is enough for a piece between two stars: it leaves the longest
        // rest, and the following star can absorb extra characters.
        const std::size_t found = text.find(pattern.substr(p, nextStar - p), t);
        if (found == std::string::npos)
        {
            return false;
        }
        t = found + (nextStar - p);
        p = nextStar;
    }
    // Either side may run out first: "abc" against "ab" fails on the unread "c", and "ab" against
    // "ab*" passes because a star may match nothing.
    return t >= text.length() && onlyStars(p);
}

std::vector<std::string> CStringUtils::tokenize(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t found = text.find(delimiter, start);
        if (found == std::string::npos)
        {
            // A delimiter at the very end leaves start equal to the length, which substr accepts,
            // so "a;" split at ";" gives "a" and an empty piece.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

std::string CStringUtils::stringReplace(std::string text, const std::string& from, const std::string& to)
{
    // An empty search text is found at every position, so the loop below would never end.
    if (from.empty())
    {
        return text;
    }
    std::size_t position = text.find(from);
    while (position != std::string::npos)
    {
        text.replace(position, from.length(), to);
        // Replacing "a" by "ab" in "aa" resumes at 2, behind the first "ab", and ends with "abab".
        position = text.find(from, position + to.length());
    }
    return text;
}

std::string CStringUtils::formatString(const char* format, ...)
{
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    safe_vsnprintfA(buffer, sizeof(buffer), format, args);
    va_end(args);
    return std::string(buffer);
}

void CStringUtils::EscapeXML(std::string& text)
{
    std::size_t position = text.find_first_of("&'\"><");
    while (position != std::string::npos)
    {
        const char* entity = nullptr;
        switch (text[position])
        {
        case '&':
            entity = "&amp;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            entity = "&lt;";
            break;
        }
        text.replace(position, 1, entity);
        // Going on one character later steps over the "&" just inserted, which would otherwise be
        // escaped without end. Text that already holds entities is escaped again: "&lt;" becomes
        // "&amp;lt;".
        position = text.find_first_of("&'\"><", position + 1);
    }
}

std::string CStringUtils::VpnSessionStateToString(STATE state, bool nameOnly)
{
    return withValue(nameAt(kStateNames, state), state, nameOnly);
}

std::string CStringUtils::VpnSessionSubstateToString(VPNCON_SUBSTATE subState, bool nameOnly)
{
    const long value = subState;
    const char* name = "UNKNOWN";
    if (value == 0)
    {
        name = kSubstateNames[0];
    }
    else if (value > 0 && (value & (value - 1)) == 0)
    {
        // Exactly one bit is set here, so counting the zeros below it gives its position: 4 has
        // bit 2 and entry 3, "MT_DISCONNECTED_DISABLED". A combination such as 3 stays "UNKNOWN",
        // and so does 1024, whose entry 11 is past the table.
        const int bit = __builtin_ctzl(static_cast<unsigned long>(value));
        if (bit + 1 < static_cast<int>(kSubstateNames.size()))
        {
            name = kSubstateNames[static_cast<std::size_t>(bit) + 1];
        }
    }
    return withValue(name, value, nameOnly);
}

std::string CStringUtils::IpcMessageIdToString(IPC_MESSAGE_ID id, bool nameOnly)
{
    return withValue(nameAt(kIpcMessageNames, id), id, nameOnly);
}

std::string CStringUtils::TunnelScopeToString(VPN_TUNNEL_SCOPE scope, bool nameOnly)
{
    return withValue(scope == VPN_TUNNEL_SCOPE_USER ? "User" : "Undefined", scope, nameOnly);
}
