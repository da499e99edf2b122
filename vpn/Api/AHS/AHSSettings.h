#pragma once

#include <cstdint>
#include <string>

// The tuning values of a headend selection. Only bEnabled, uiSuspendTime and
// uiImprovementPercent come from preferences; the other values are fixed.
struct HS_SETTINGS
{
    // EnableAutomaticServerSelection reads "true".
    bool bEnabled = false;
    // AutoServerSelectionSuspendTime.
    std::uint32_t uiSuspendTime = 4;
    // AutoServerSelectionImprovement: how much faster, in percent, another headend
    // must be before a reconnection leaves the last one.
    std::uint32_t uiImprovementPercent = 20;
    // Days for which a cache entry stays valid.
    std::uint32_t uiCacheLifetimeDays = 14;
    // Milliseconds that a whole selection may take, and the same for a reconnection.
    std::uint32_t uiSelectionTime = 7000;
    std::uint32_t uiReconnectSelectionTime = 2000;
    // Milliseconds of connect time-out of each per-headend probe, and their number.
    std::uint32_t uiProbeTimeout = 1000;
    std::uint32_t uiProbeCount = 3;
    // Milliseconds of connect time-out of the test probe.
    std::uint32_t uiTestProbeTimeout = 4000;
};

// Loads HS_SETTINGS: the defaults, overlaid by the preferences of the
// PreferenceMgr singleton. Never fails; a missing manager, an unreadable
// preference or a value out of range is logged and leaves the field as it was.
class CAHSSettings
{
public:
    // Writes the defaults into the record, then getAHSPreferences.
    static void GetSettings(HS_SETTINGS& settings);
    // The preferences: bEnabled is EnableAutomaticServerSelection equal to "true"
    // exactly. Only while it is, AutoServerSelectionSuspendTime and
    // AutoServerSelectionImprovement are read (on platforms that know them).
    static void getAHSPreferences(HS_SETTINGS& settings);
    // Take a preference's text: a non-zero suspend time, an improvement of 10 or
    // more. Text that is no unsigned decimal number counts as 0; an empty text is
    // ignored; a refused value is logged.
    static void setSuspendTime(HS_SETTINGS& settings, const std::string& text);
    static void setImprovementPercent(HS_SETTINGS& settings, const std::string& text);
};
