/*
 * Checks the answers to a password-change or new-PIN form against the rules that arrive among the
 * answers themselves, such as "password_min" or "pin_type". The entry at the end picks the check
 * by the form's name, and the answers are first gathered into a map so that values and rules can
 * be looked up in whatever order they were given. A check stops at the first broken rule, logs it
 * without the entered text and returns its code. No state is kept between calls.
 */
#include "Api/Gateway/AggAuthCredentialCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "StatusCodes.h"

namespace
{
using AnswerMap = std::map<std::string, SecureString<std::string>>;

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

// Null means the name was not among the answers, which differs from an answer with an empty value.
// The pointer leads into the map, so it must not be used once the map is gone.
const std::string* find(const AnswerMap& answers, const char* name)
{
    const auto found = answers.find(name);
    return found != answers.end() ? &static_cast<const std::string&>(found->second) : nullptr;
}

// Gives a plain copy, so it is called for the rule fields only; the passwords and PINs themselves
// are read through find.
std::string valueOf(const AnswerMap& answers, const char* name)
{
    const std::string* value = find(answers, name);
    return value != nullptr ? *value : std::string();
}

// Decimal with leading blanks and a sign; reading stops at the first other
// character; an empty or non-numeric text is 0. Compared as unsigned 32 bits.
std::uint32_t number(const std::string& text)
{
    // For example "12abc" gives 12, while "-1" wraps to 4294967295.
    return static_cast<std::uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

long verifyPassword(const std::string& form, const AnswerMap& answers)
{
    const std::string* newPassword = find(answers, "new_password");
    const std::string* verify = find(answers, "verify_password");
    // Stands in for a missing answer; it has to outlive the two references bound below.
    const std::string empty;
    const std::string& entered = newPassword != nullptr ? *newPassword : empty;
    const std::string& repeated = verify != nullptr ? *verify : empty;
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
    // With a minimum of "8", seven characters fail and eight pass. The length is counted in bytes.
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
    if (pin.length() < number(valueOf(answers, "pin_min")))
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "The new pin is too short");
        return AGGAUTH_ERROR_PIN_TOO_SHORT;
    }
    // A form that names no maximum sets none.
    const std::string maximum = valueOf(answers, "pin_max");
    if (!maximum.empty() && pin.length() > number(maximum))
    {
        VQC_LOG_DEBUG_AS("verifyCredentials", 'E', "The new pin is too long");
        return AGGAUTH_ERROR_PIN_TOO_LONG;
    }
    const std::string type = valueOf(answers, "pin_type");
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isAlphanumeric = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    // Type "0" allows digits and type "1" also letters; another type, or none, sets no character
    // rule. An empty PIN passes both tests, so only "pin_min" can refuse it.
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
} // namespace

long AggAuthCredentialCheck::verifyCredentials(const std::string& form, const AggAuth::AnswerList& answers)
{
    if (form == "password_new" || form == "password_expiring")
    {
        // The temporary map lives until the call returns, which keeps the pointers taken inside
        // valid.
        return verifyPassword(form, byName(answers));
    }
    if (form == "userpin")
    {
        return verifyPin(byName(answers));
    }
    return 0;
}
