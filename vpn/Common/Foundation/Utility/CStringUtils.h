#pragma once

#include <string>
#include <vector>

#include "AgentEnums.h"

// Static string helpers. Everything works on bytes; nothing converts character sets.
class CStringUtils
{
public:
    CStringUtils() = default;
    virtual ~CStringUtils() = default;

    // Copy without leading and trailing space, tab, form feed, vertical tab, newline, CR.
    static std::string removeLeadingAndTrailingWhitespaces(const std::string& text);
    // The same, applied to the text up to its first NUL.
    static std::string removeLeadingAndTrailingWhitespacesA(const std::string& text);
    // Copy without trailing newline and CR and, unless lineEndsOnly, without
    // trailing space, tab, form feed and vertical tab.
    static std::string removeTrailingWhitespaces(const std::string& text, bool lineEndsOnly);
    static std::string removeTrailingWhitespacesA(const std::string& text, bool lineEndsOnly);
    // Trims isspace() characters from both ends of the argument itself.
    static std::string& removeLeadingAndTrailingWhitespacesNoCopy(std::string& text);
    static bool hasAnyNonWhitespace(const std::string& text);
    // Copy up to the first NUL with every character passed through tolower().
    static std::string toLower(const std::string& text);
    static bool beginsWith(const std::string& text, const std::string& prefix);
    static bool endsWith(const std::string& text, const std::string& suffix);
    // True when the whole text matches the pattern; "*" matches any run of characters.
    static bool compareWithWildStr(const std::string& text, const std::string& pattern);
    // Every piece between delimiters, empty ones included (n delimiters give n + 1 pieces).
    static std::vector<std::string> tokenize(const std::string& text, char delimiter);
    // Replaces every occurrence of from by to; inserted text is never searched again.
    static std::string stringReplace(std::string text, const std::string& from, const std::string& to);
    // printf-style formatting, cut at 1023 characters.
    static std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Replaces & ' " > < by their XML entity references, in place.
    static void EscapeXML(std::string& text);

    // Texts of the agent's enumerations, "NAME" or "NAME(value)".
    static std::string VpnSessionStateToString(STATE state, bool nameOnly);
    static std::string VpnSessionSubstateToString(VPNCON_SUBSTATE subState, bool nameOnly);
    static std::string IpcMessageIdToString(IPC_MESSAGE_ID id, bool nameOnly);
    static std::string TunnelScopeToString(VPN_TUNNEL_SCOPE scope, bool nameOnly);
};
