/*
 * Checks the user's answers to a password-change or new-PIN form, and blanks secrets in XML or
 * HTML texts before they are logged. The form check is chosen by the form id kept from the last
 * reply, so a reply has to be processed before its answers are checked. Masking is a single pass
 * over the text: it finds each start tag, decides by the element's name whether the content is
 * secret, and then jumps to the matching end tag. It works on the raw text without a parser, so
 * incomplete documents can be masked too.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "Api/Gateway/AggAuth.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// The local checks of a password-change or new-PIN form, and the masking of
// logged documents.

namespace
{
using AnswerMap = std::map<std::string, SecureString<std::string>>;

const char kMask[] = "****";

// The answers by name; a name given twice counts with its last value.
AnswerMap byName(const AggAuth::AnswerList& answers)
{
    AnswerMap map;
    for (const auto& [name, value] : answers)
    {
        map[name] = SecureString<std::string>(value);
    }
    return map;
}

const std::string* find(const AnswerMap& answers, const char* name)
{
    const auto found = answers.find(name);
    return found != answers.end() ? &static_cast<const std::string&>(found->second) : nullptr;
}

std::string valueOf(const AnswerMap& answers, const char* name)
{
    const std::string* value = find(answers, name);
    return value != nullptr ? *value : std::string();
}

// Decimal with leading blanks and a sign; reading stops at the first other
// character; an empty or non-numeric text is 0. Compared as unsigned 32 bits.
std::uint32_t number(const std::string& text)
{
    return static_cast<std::uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// The same rules also stand in AggAuthCredentialCheck.cpp; a change to one has to be made in the
// other for both to give the same result.
long verifyPassword(const std::string& form, const AnswerMap& answers)
{
    const std::string* newPassword = find(answers, "new_password");
    const std::string* verify = find(answers, "verify_password");
    const std::string empty;
    const std::string& entered = newPassword != nullptr ? *newPassword : empty;
    const std::string& repeated = verify != nullptr ? *verify : empty;
    // Both fields must be empty to count as declined: one filled field goes on to the comparison
    // and fails there. For "password_new" two empty fields agree and are then held to the minimum
    // length.
    if (form == "password_expiring" && entered.empty() && repeated.empty())
    {
        // The user declined the change.
        return 0;
    }
    if (entered != repeated)
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "Passwords do not match.");
        return AGGAUTH_ERROR_PASSWORDS_DONT_MATCH;
    }
    const std::string minimum = valueOf(answers, "password_min");
    if (!minimum.empty() && entered.length() < number(minimum))
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "The new password is too short");
        return AGGAUTH_ERROR_PASSWORD_TOO_SHORT;
    }
    return 0;
}

long verifyPin(const AnswerMap& answers)
{
    const std::string* pinValue = find(answers, "pin");
    const std::string* verifyValue = find(answers, "verify_pin");
    const std::string empty;
    const std::string& pin = pinValue != nullptr ? *pinValue : empty;
    const std::string& verify = verifyValue != nullptr ? *verifyValue : empty;
    if (pin != verify)
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "Pins do not match.");
        return AGGAUTH_ERROR_PINS_DONT_MATCH;
    }
    // A missing "pin_min" reads as 0, which no length falls below, so no test for an empty text is
    // needed here.
    if (pin.length() < number(valueOf(answers, "pin_min")))
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "The new pin is too short");
        return AGGAUTH_ERROR_PIN_TOO_SHORT;
    }
    // A form that names no maximum sets none.
    const std::string maximum = valueOf(answers, "pin_max");
    // The test for an empty text matters: without it a missing maximum would read as 0 and refuse
    // every PIN that is not empty. With "8", eight characters pass and nine fail.
    if (!maximum.empty() && pin.length() > number(maximum))
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "The new pin is too long");
        return AGGAUTH_ERROR_PIN_TOO_LONG;
    }
    const std::string type = valueOf(answers, "pin_type");
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    const auto isAlphanumeric = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    if (type == "0" && !std::all_of(pin.begin(), pin.end(), isDigit))
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "The pin can contain digits only.");
        return AGGAUTH_ERROR_PIN_INVALID_CHARACTERS;
    }
    if (type == "1" && !std::all_of(pin.begin(), pin.end(), isAlphanumeric))
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "The pin can contain only digits and letters.");
        return AGGAUTH_ERROR_PIN_INVALID_CHARACTERS;
    }
    return 0;
}

// Whether an element of this name carries a secret: one of the words of its name
// (split at "-", "_", "." and ":") names the session, a password, a PIN, a
// challenge answer, a token, a cookie or a secret.
bool isSecretElement(const std::string& name)
{
    // These are compared with whole words, in lower case, so new entries must be lower case and
    // free of separators. "pin" matches "verify_pin" but not "shipping".
    static const char* const kWords[] = {"session",  "sessionid", "passwd", "passcode", "pin",   "syspin",
                                         "whichpin", "token",     "cookie", "answer",   "secret"};
    std::string::size_type start = 0;
    // Equality is let in so that a name ending in a separator still has its last, empty word
    // looked at; the next start then lies beyond the length and ends the loop.
    while (start <= name.length())
    {
        std::string::size_type end = name.find_first_of("-_.:", start);
        if (end == std::string::npos)
        {
            end = name.length();
        }
        std::string word = name.substr(start, end - start);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // "password" is searched for inside the word, so "newpassword1" counts as well.
        // "session-token" already matches at its first word, "session".
        if (word.find("password") != std::string::npos ||
            std::any_of(std::begin(kWords), std::end(kWords), [&word](const char* secret) { return word == secret; }))
        {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Mask ends an element's name at the first character refused here. As "/", "?" and "!" are
// refused, end tags, declarations and comments come out with an empty name.
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == ':';
}

// The position of the end tag "</name" (followed by blanks and ">") at or after
// from, skipping CDATA sections, whose text may itself look like an end tag;
// npos when there is none.
std::string::size_type findEndTag(const std::string& text, const std::string& name, std::string::size_type from)
{
    const std::string endTag = "</" + name;
    std::string::size_type at = from;
    while (at < text.length())
    {
        const std::string::size_type tag = text.find('<', at);
        if (tag == std::string::npos)
        {
            return std::string::npos;
        }
        // In "<![CDATA[</pin>]]></pin>" the first "</pin>" is content; stopping there would leave
        // the rest of the secret in the log. An unclosed section counts as having no end tag, so
        // the caller masks all that follows.
        if (text.compare(tag, 9, "<![CDATA[") == 0)
        {
            const std::string::size_type close = text.find("]]>", tag + 9);
            if (close == std::string::npos)
            {
                return std::string::npos;
            }
            at = close + 3;
            continue;
        }
        if (text.compare(tag, endTag.length(), endTag) == 0)
        {
            std::string::size_type after = tag + endTag.length();
            while (after < text.length() && std::isspace(static_cast<unsigned char>(text[after])) != 0)
            {
                ++after;
            }
            // Requiring ">" keeps a longer name from matching: when looking for "pin",
            // "</pin-type>" is passed over, while "</pin >" is accepted.
            if (after < text.length() && text[after] == '>')
            {
                return tag;
            }
        }
        at = tag + 1;
    }
    return std::string::npos;
}
} // namespace

// Works on the id kept in m_authFormId, and with this file's own helpers. The answers are copied
// into a map only for the forms that have rules.
long AggAuth::verifyCredentials(const AnswerList& answers) const
{
    const std::string& form = m_authFormId;
    if (form == "password_new" || form == "password_expiring")
    {
        return verifyPassword(form, byName(answers));
    }
    if (form == "userpin")
    {
        return verifyPin(byName(answers));
    }
    return 0;
}

// Up to "at" the input has been dealt with: copied to the output or replaced by the mask. For
// example, <pin a="b">1234</pin> becomes <pin a="b">****</pin>; the mask has a fixed length, so it
// does not show how long the secret was.
std::string AggAuth::Mask(const std::string& xml)
{
    std::string masked;
    masked.reserve(xml.length());
    std::string::size_type at = 0;
    while (at < xml.length())
    {
        const std::string::size_type open = xml.find('<', at);
        if (open == std::string::npos)
        {
            break;
        }
        std::string::size_type nameEnd = open + 1;
        while (nameEnd < xml.length() && isNameChar(xml[nameEnd]))
        {
            ++nameEnd;
        }
        const std::string name = xml.substr(open + 1, nameEnd - open - 1);
        const std::string::size_type close = xml.find('>', nameEnd);
        // The empty name is tested first. A tag that closes itself has no content to hide, and
        // treating it as open would mask the text up to some later end tag.
        if (name.empty() || close == std::string::npos || xml[close - 1] == '/' || !isSecretElement(name))
        {
            // Copies only through the "<" and goes on right behind it, so elements nested in one
            // that is not secret are examined in their turn.
            masked.append(xml, at, open + 1 - at);
            at = open + 1;
            continue;
        }
        // The start tag is copied unchanged, attributes included; only what follows it is
        // replaced.
        masked.append(xml, at, close + 1 - at);
        const std::string::size_type end = findEndTag(xml, name, close + 1);
        masked += kMask;
        // Continues at the end tag itself, which the next round copies as ordinary text. Without
        // an end tag the rest of the text is dropped, so a cut-off document does not show part of
        // a secret.
        at = end == std::string::npos ? xml.length() : end;
    }
    // Copies the tail behind the last "<". Nothing is left here when an element without an end tag
    // was masked.
    if (at < xml.length())
    {
        masked.append(xml, at, std::string::npos);
    }
    return masked;
}
