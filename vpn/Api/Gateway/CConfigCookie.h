#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

// The fields of the gateway's configuration cookie ("gateletc=").
enum QVX_CFG_COOKIE_NAME : std::int32_t
{
    QVX_CFG_COOKIE_P = 0,  // "p": kept, not read
    QVX_CFG_COOKIE_M = 1,  // "m": the optional module list
    QVX_CFG_COOKIE_BU = 2, // "bu": base URI of the package location
    QVX_CFG_COOKIE_FU = 3, // "fu": VPN profile URI
    QVX_CFG_COOKIE_FH = 4, // "fh": VPN profile hash
    QVX_CFG_COOKIE_IU = 5, // "iu": first package slot
    QVX_CFG_COOKIE_CH = 6, // "ch": client-certificate hash
    QVX_CFG_COOKIE_SH = 7, // "sh": server-certificate hash
    QVX_CFG_COOKIE_LU = 8, // "lu": localization URI
    QVX_CFG_COOKIE_LH = 9  // "lh": kept, not read
};

// The gateway's configuration cookie parsed into named values. Syntax: fields
// joined by "&", each a case-sensitive name, ":" and a value (everything after the
// first ":"); the whole cookie and each value may be enclosed in double quotes;
// values are percent-encoded ("%" and two hexadecimal digits of either case). The
// module list of "m" is separated by commas and blanks.
//
// A caller builds one object, parses the attempt's cookie once and reads values; a
// second parse keeps the values of fields the new cookie lacks and appends to the
// module list.
class CConfigCookie
{
public:
    // Fills the table of the ten known field names.
    CConfigCookie();
    ~CConfigCookie() = default;

    // 0, or GLOBAL_ERROR_BAD_PARAMETER for an empty cookie. A field without ":",
    // with an empty or unknown name, with an empty value (logged) or with a bad
    // escape (logged) is skipped; a later field of the same name replaces the
    // earlier value.
    [[nodiscard]] long ParseConfigCookie(const std::string& cookie);
    // The stored value, or empty ("not configured").
    std::string GetCfgCookieValue(QVX_CFG_COOKIE_NAME key) const;
    // Whether the module list names the module or its alias ("sbl" also matches
    // "mirvakgina").
    bool HasModule(const std::string& name) const;
    const std::list<std::string>& GetModuleList() const { return m_modules; }

    // Removes one leading and then one trailing double quote.
    static void StripSurroundingQuotes(std::string& text);
    // Percent-decodes text in place; the result ends at the first NUL byte it
    // decodes. GLOBAL_ERROR_BAD_PARAMETER, text unchanged, for a "%" not followed
    // by two hexadecimal digits. The old content is wiped.
    [[nodiscard]] static long UnescapeCookie(std::string& text);
    // Appends the names of a list separated by "," and " " (empty names skipped).
    void SetModuleList(const std::string& modules);

private:
    std::string m_cookie;
    std::list<std::string> m_modules;
    std::map<std::string, QVX_CFG_COOKIE_NAME> m_keys;
    std::map<QVX_CFG_COOKIE_NAME, std::string> m_values;
};
