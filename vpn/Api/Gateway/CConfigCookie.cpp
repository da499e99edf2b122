/*
 * Splits the gateway's configuration cookie into values that callers look up by key.
 * ParseConfigCookie cuts the text at "&", cuts each field at its first ":", decodes the value with
 * UnescapeCookie and stores it in m_values; the value of "m" also goes through SetModuleList into
 * m_modules, which HasModule searches. A bad field costs only that field, so the status tells
 * nothing about skipped ones. Parsing has to come before the lookups, which otherwise find
 * nothing.
 */
#include "Api/Gateway/CConfigCookie.h"

#include <algorithm>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/TTokenParser.h"
#include "StatusCodes.h"

namespace
{
const std::pair<const char*, QVX_CFG_COOKIE_NAME> kFieldNames[] = {
    {"p", QVX_CFG_COOKIE_P},   {"m", QVX_CFG_COOKIE_M},   {"bu", QVX_CFG_COOKIE_BU}, {"fu", QVX_CFG_COOKIE_FU},
    {"fh", QVX_CFG_COOKIE_FH}, {"iu", QVX_CFG_COOKIE_IU}, {"ch", QVX_CFG_COOKIE_CH}, {"sh", QVX_CFG_COOKIE_SH},
    {"lu", QVX_CFG_COOKIE_LU}, {"lh", QVX_CFG_COOKIE_LH}};

// The value of a hexadecimal digit of either case, or -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Lower case is folded first, so "c" and "C" both give 12.
    return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

// The modules known under a second name.
const std::map<std::string, std::string>& moduleAliases()
{
    static const std::map<std::string, std::string> aliases = {{"sbl", "mirvakgina"}};
    return aliases;
}
} // namespace

CConfigCookie::CConfigCookie()
{
    for (const auto& [name, key] : kFieldNames)
    {
        m_keys.emplace(name, key);
    }
}

long CConfigCookie::ParseConfigCookie(const std::string& cookie)
{
    if (cookie.empty())
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    // Copying through c_str() ends the cookie at its first NUL byte.
    m_cookie = cookie.c_str();
    StripSurroundingQuotes(m_cookie);

    TTokenParser<char> fields(m_cookie);
    std::string field;
    bool last = false;
    while (!last)
    {
        if (!fields.NextToken(field, "&"))
        {
            // With no "&" left, the remainder is the last field; the flag ends the loop after it
            // has been handled, even when it is skipped by a continue.
            last = true;
            if (!fields.RestOfStr(field))
            {
                break;
            }
        }
        TTokenParser<char> parts(field);
        std::string name;
        std::string value;
        if (!parts.NextToken(name, ":") || name.empty())
        {
            continue;
        }
        const auto key = m_keys.find(name);
        if (key == m_keys.end())
        {
            continue;
        }
        if (!parts.RestOfStr(value))
        {
            VQC_LOG_RETURN_CODE('I', "CTokenParser::RestOfStr", GLOBAL_ERROR_BAD_PARAMETER, nullptr,
                                "No value for name: %s", name.c_str());
            continue;
        }
        // Decoding comes after the splitting, so an encoded "%26" or "%3A" is part of the value
        // and not a separator. For example, "bu:%2Fa%2Fb&m:x%2Cy" stores "/a/b" under
        // QVX_CFG_COOKIE_BU and "x,y" under QVX_CFG_COOKIE_M, and adds the modules "x" and "y".
        if (const long status = UnescapeCookie(value); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CConfigCookie::UnescapeCookie", status, nullptr, nullptr);
            continue;
        }
        // Quotes are removed after decoding, so those written as "%22" go as well.
        StripSurroundingQuotes(value);
        m_values[key->second] = value;
        if (key->second == QVX_CFG_COOKIE_M)
        {
            SetModuleList(value);
        }
    }
    return 0;
}

std::string CConfigCookie::GetCfgCookieValue(QVX_CFG_COOKIE_NAME key) const
{
    const auto found = m_values.find(key);
    return found != m_values.end() ? found->second : std::string();
}

bool CConfigCookie::HasModule(const std::string& name) const
{
    const auto alias = moduleAliases().find(name);
    // The alias works one way: asking for "sbl" also finds "mirvakgina", but asking for
    // "mirvakgina" does not find "sbl".
    const std::string second = alias != moduleAliases().end() ? alias->second : std::string();
    return std::any_of(m_modules.begin(), m_modules.end(),
                       [&](const std::string& module)
                       { return module == name || (!second.empty() && module == second); });
}

void CConfigCookie::StripSurroundingQuotes(std::string& text)
{
    if (!text.empty() && text.front() == '"')
    {
        text.erase(0, 1);
    }
    // The two ends are independent, so an unpaired quote is removed too. The second empty check
    // matters for a text that is a single quote, which the first step has already emptied.
    if (!text.empty() && text.back() == '"')
    {
        text.pop_back();
    }
}

long CConfigCookie::UnescapeCookie(std::string& text)
{
    enum class State
    {
        Plain,
        Percent,
        FirstDigit
    };
    // Decoding goes into a separate buffer, so that an error return leaves text as it was.
    SecureString<std::string> decodedHolder;
    std::string& decoded = decodedHolder;
    decoded.reserve(text.length());
    State state = State::Plain;
    int high = 0;
    for (const char c : text)
    {
        switch (state)
        {
        case State::Plain:
            if (c == '%')
            {
                state = State::Percent;
            }
            else
            {
                decoded.push_back(c);
            }
            break;
        case State::Percent:
            high = hexValue(c);
            if (high < 0)
            {
                return GLOBAL_ERROR_BAD_PARAMETER;
            }
            state = State::FirstDigit;
            break;
        case State::FirstDigit:
            if (hexValue(c) < 0)
            {
                return GLOBAL_ERROR_BAD_PARAMETER;
            }
            // For "%2F" high is 2 and the second digit 15, giving 2 * 16 + 15 = 47, which is "/".
            // Two digits give at most 255, so the result fits one byte.
            decoded.push_back(static_cast<char>(high * 16 + hexValue(c)));
            state = State::Plain;
            break;
        }
    }
    // The text ended inside an escape, as in "ab%4".
    if (state != State::Plain)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    SecureString<std::string>::Reset(text);
    // Assigning through c_str() cuts at a decoded NUL, so "a%00b" becomes "a".
    text = decoded.c_str();
    return 0;
}

void CConfigCookie::SetModuleList(const std::string& modules)
{
    if (modules.empty())
    {
        return;
    }
    TTokenParser<char> parser(modules);
    std::string module;
    bool last = false;
    while (!last)
    {
        if (!parser.NextToken(module, ", "))
        {
            last = true;
            if (!parser.RestOfStr(module))
            {
                break;
            }
        }
        // A list written as "a, b" has an empty name between the comma and the blank.
        if (module.empty())
        {
            continue;
        }
        m_modules.push_back(module);
        VQC_LOG_DEBUG('I', "Module: '%s' (%u)", module.c_str(), static_cast<unsigned>(m_modules.size()));
    }
}
