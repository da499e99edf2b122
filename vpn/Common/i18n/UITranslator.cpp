/*
 * Holds the English texts of the user interfaces and looks up their translations. The catalogue
 * receives the text itself as the key, so rewording a string here also changes what is looked up.
 * Both lookup methods make the same catalogue call and differ in where the result lands: a local
 * string or the instance's own member.
 */
#include "Common/i18n/UITranslator.h"

#include "Common/i18n/MsgCatalog.h"

// Defined in the order the interfaces list them; they are built in this order.
const std::string UITranslator::ClientNameVersion = "Varek Qorvel Client Version ";
// These strings are built at program start, and static initialisers in another source file may run
// earlier, so such code must not read them.
const std::string UITranslator::Connect = "Connect";
const std::string UITranslator::MnemonicConnect = "_Connect";
const std::string UITranslator::NotAvailable = "Not Available";
const std::string UITranslator::VersionDefault = "0.0.0";
const std::string UITranslator::DurationDefault = "00:00:00";
const std::string UITranslator::SessionDisconnectNone = "None";
const std::string UITranslator::ConnectionInformationBold = "<b>Connection Information</b>";
const std::string UITranslator::MrxNoState = " ";
const std::string UITranslator::StatsExportedToDesktop = "Statistics exported to your desktop in file: ";
const std::string UITranslator::ErrorSavingPreferences =
    "Error saving preferences. Please retry, or restart Varek Qorvel Client.";
const std::string UITranslator::NoSecurityModes =
    "You cannot connect to this network. \nAll applicable security methods for this network have been disabled by "
    "your administrator.";
const std::string UITranslator::MRX_Username = "MRX|Username:";
// The %s needs one string argument when the text is formatted.
const std::string UITranslator::IncorrectPSKProvidedForNetwork =
    "Incorrect PSK provided for network SSID '%s'. Please reselect network and enter a valid PSK if permitted.";
const std::string UITranslator::None = "None";
// Each %u takes an unsigned int. Singular and plural are separate ids, so the caller picks by
// count before the lookup: 1 with TimerDay gives "1 Day", 2 with TimerDays gives "2 Days".
const std::string UITranslator::TimerDay = "%u Day";
const std::string UITranslator::TimerDays = "%u Days";
const std::string UITranslator::TimerHour = "%u Hour";
const std::string UITranslator::TimerHours = "%u Hours";
const std::string UITranslator::TimerMinute = "%u Minute";
const std::string UITranslator::TimerMinutes = "%u Minutes";

std::string UITranslator::Translate(const std::string& id)
{
    std::string translated;
    MsgCatalog::getMessage(id.c_str(), translated);
    return translated;
}

// Overwrites the member on each call but returns a copy, so earlier results stay intact. Threads
// sharing one instance need their own locking.
std::string UITranslator::translate(const std::string& id)
{
    MsgCatalog::getMessage(id.c_str(), m_strTranslated);
    return m_strTranslated;
}
