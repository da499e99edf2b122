/*
 * Fills a settings record in two steps: GetSettings resets it to the defaults, then
 * getAHSPreferences lays the stored preferences over it. The enabling preference is read first and
 * gates the two numeric ones. Their text goes through the setters, which share parseNumber and
 * keep the old field when a value is refused.
 */
#include "Api/AHS/AHSSettings.h"

#include <sstream>
#include <string>

#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"

namespace
{

constexpr std::uint32_t kMinimumImprovementPercent = 10;

// The effective value; false (logged with the name) when it cannot be read.
bool readPreference(PreferenceMgr& preferences, PreferenceId id, const char* name, std::string& value)
{
    // The manager fills value only as a by-product of the return code, so callers use the text
    // only after true.
    const long rc = preferences.getPreferenceValue(id, value);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE_AS("getAHSPreferences", 'E', "PreferenceMgr::getPreferenceValue", rc, nullptr, "%s", name);
        return false;
    }
    return true;
}

// An unsigned decimal number; 0 for text that is no such number.
std::uint32_t parseNumber(const std::string& text)
{
    // Extraction stops at the first character that is no digit, so "30s" gives 30. A number too
    // large for 32 bits makes it fail and gives 0.
    std::istringstream stream(text);
    std::uint32_t number = 0;
    if (!(stream >> number))
    {
        return 0;
    }
    return number;
}

} // namespace

void CAHSSettings::GetSettings(HS_SETTINGS& settings)
{
    settings = HS_SETTINGS{};
    getAHSPreferences(settings);
}

void CAHSSettings::getAHSPreferences(HS_SETTINGS& settings)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_DEBUG('E', "PreferenceMgr::acquireInstance failed");
        return;
    }
    std::string value;
    if (!readPreference(*preferences, EnableAutomaticServerSelection, "EnableAutomaticServerSelection", value))
    {
        // An unreadable preference keeps the flag the caller passed in. After GetSettings that is
        // false, so loading ends here.
        if (!settings.bEnabled)
        {
            return;
        }
    }
    else
    {
        // The comparison is case-sensitive: "True" disables the selection.
        settings.bEnabled = value == "true";
        if (!settings.bEnabled)
        {
            return;
        }
    }
    if (readPreference(*preferences, AutoServerSelectionSuspendTime, "AutoServerSelectionSuspendTime", value))
    {
        setSuspendTime(settings, value);
    }
    if (readPreference(*preferences, AutoServerSelectionImprovement, "AutoServerSelectionImprovement", value))
    {
        setImprovementPercent(settings, value);
    }
}

void CAHSSettings::setSuspendTime(HS_SETTINGS& settings, const std::string& text)
{
    if (text.empty())
    {
        return;
    }
    const std::uint32_t suspendTime = parseNumber(text);
    // Zero stands for both a literal 0 and unreadable text, so the default of 4 survives either.
    if (suspendTime == 0)
    {
        VQC_LOG_DEBUG_AS("getAHSPreferences", 'E', "Invalid value %d for preference AutoServerSelectionSuspendTime",
                         static_cast<int>(suspendTime));
        return;
    }
    settings.uiSuspendTime = suspendTime;
}

void CAHSSettings::setImprovementPercent(HS_SETTINGS& settings, const std::string& text)
{
    if (text.empty())
    {
        return;
    }
    const std::uint32_t improvement = parseNumber(text);
    // 9 is refused and 10 accepted; there is no upper bound here.
    if (improvement < kMinimumImprovementPercent)
    {
        VQC_LOG_DEBUG_AS("getAHSPreferences", 'E', "Invalid value %d for preference AutoServerSelectionImprovement",
                         static_cast<int>(improvement));
        return;
    }
    settings.uiImprovementPercent = improvement;
}
