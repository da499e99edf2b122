#pragma once

#include <string>

// The message ids of the user interfaces: each static member holds the English
// text of one message, which is also its id in the message catalogue. Callers
// use a text as it is or pass it to Translate.
class UITranslator
{
public:
    // The catalogue's translation of id, or id itself when there is none.
    static std::string Translate(const std::string& id);
    // The same, also kept in this instance.
    std::string translate(const std::string& id);

    // Product name and About box.
    static const std::string ClientNameVersion;
    // Menus, buttons and general words.
    static const std::string Connect;
    static const std::string MnemonicConnect;
    static const std::string NotAvailable;
    static const std::string VersionDefault;
    // Statistics and details of the VPN connection.
    static const std::string DurationDefault;
    static const std::string SessionDisconnectNone;
    static const std::string ConnectionInformationBold;
    static const std::string MrxNoState;
    // Connection log, export and preferences.
    static const std::string StatsExportedToDesktop;
    static const std::string ErrorSavingPreferences;
    // Network-access module.
    static const std::string NoSecurityModes;
    static const std::string MRX_Username;
    static const std::string IncorrectPSKProvidedForNetwork;
    // Message history and status words.
    static const std::string None;
    // Timer fragments, singular and plural, with an unsigned count.
    static const std::string TimerDay;
    static const std::string TimerDays;
    static const std::string TimerHour;
    static const std::string TimerHours;
    static const std::string TimerMinute;
    static const std::string TimerMinutes;

private:
    std::string m_strTranslated;
};
