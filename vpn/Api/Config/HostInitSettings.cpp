/*
 * Gathers the settings of a profile while a reader reports its elements, attributes, texts and
 * element ends in document order. Start elements choose a target: the certificate match, the
 * enrollment, the trusted server list, or a preference named by m_activeElement and m_currentId.
 * Attributes and values then go to that target until the element ends. Flags remember which
 * section is open, and an open section takes what is reported ahead of the preferences. Ending a
 * preference makes it available and gives it its position. The queries at the end read the stored
 * preferences and answer false for one that is not there.
 */
#include "Api/Config/HostInitSettings.h"

#include <cerrno>
#include <cstdlib>

#include "Api/Config/CertificateEnrollment.h"
#include "Api/Config/CertificateMatch.h"
#include "Api/Config/Preference.h"
#include "Api/Config/PreferenceInfo.h"
#include "Api/Config/SecureTNDServerList.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

const std::string HostInitSettings::CertMatch = "CertificateMatch";
const std::string HostInitSettings::CertEnrollment = "CertificateEnrollment";
// Attribute values are compared with this text exactly, so "True" or "1" counts as false.
const std::string HostInitSettings::TrueString = "true";
const std::string HostInitSettings::FalseString = "false";
const std::string HostInitSettings::BackupServerList = "BackupServerList";
const std::string HostInitSettings::AutomaticVpnPolicy = "AutomaticVPNPolicy";
const std::string HostInitSettings::CertificatePinList = "CertificatePinList";
const std::string HostInitSettings::sm_MobilePolicy = "MobilePolicy";
const std::string HostInitSettings::sm_MobilePolicyMaximumTimeoutMinutes = "MaximumTimeoutMinutes";
const std::string HostInitSettings::sm_MobilePolicyMinimumPasswordLength = "MinimumPasswordLength";
const std::string HostInitSettings::sm_MobilePolicyPasswordComplexity = "PasswordComplexity";
const std::string HostInitSettings::SecureTND = "TrustedHttpsServerList";

HostInitSettings::HostInitSettings() = default;

// Defined here, where the includes above make the owned types complete, as deleting them requires.
HostInitSettings::~HostInitSettings() = default;

// Brings the object back to its state before the first element. The section flags, the device lock
// latch and the position counter must go as well as the data, or what one profile left would steer
// the parsing of the next.
void HostInitSettings::Reset()
{
    releaseResources();
    m_activeElement.clear();
    m_backupServers.clear();
    m_certificatePins.clear();
    m_inCertificateMatch = false;
    m_inCertificateEnrollment = false;
    m_inTrustedServers = false;
    m_inMobilePolicy = false;
    m_deviceLockDone = false;
    m_merge = ProfileSettingsMerge();
    m_currentId = UnknownPreference;
    m_nextTopLevelPosition = 0;
    m_preferences.reset();
}

// The section flags stay as they are. A set flag implies that its pointer is set, so whoever goes
// on parsing after this must clear the flags too, as Reset does.
void HostInitSettings::releaseResources()
{
    m_pCertificateMatch.reset();
    m_pCertificateEnrollment.reset();
    m_preferences.release();
    m_pTrustedServers.reset();
}

void HostInitSettings::addBackupServer(std::string server)
{
    m_backupServers.push_back(std::move(server));
}

// m_merge is a member, so what it holds lasts from one merge to the next until Reset replaces it.
void HostInitSettings::mergeWith(HostInitSettings& other)
{
    m_merge.mergeWith(*this, other);
}

// Keeps the list in two forms that must agree: the object itself and the formatted text in the
// preference. If the preference cannot be edited, only the object changes.
void HostInitSettings::setTrustedServerList(const SecureTNDServerList& servers)
{
    if (m_pTrustedServers == nullptr)
    {
        m_pTrustedServers = std::make_unique<SecureTNDServerList>();
    }
    *m_pTrustedServers = servers;
    // Closes the section, so that elements reported later are not handed to the list.
    m_inTrustedServers = false;
    PreferenceOverlay::Edited mine = editPreference(TrustedHttpsServerList);
    if (mine)
    {
        mine.setPreferenceValue(m_pTrustedServers->getFormattedPrefValue());
    }
}

PreferenceOverlay::Found HostInitSettings::findPreference(PreferenceId id) const
{
    return m_preferences.find(id);
}

PreferenceOverlay::Edited HostInitSettings::editPreference(PreferenceId id)
{
    return m_preferences.edit(id);
}

// Logs a valid id that has no entry; an id that is not valid gives an empty result without a log
// line.
PreferenceOverlay::Found HostInitSettings::lookUp(const HostInitSettings& settings, PreferenceId id)
{
    const PreferenceOverlay::Found preference = settings.findPreference(id);
    if (!preference && PreferenceBase::isValidPreference(id))
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceInfo::getPreference", GLOBAL_ERROR_UNEXPECTED, nullptr, "%s",
                            PreferenceBase::getPreferenceNameFromId(id).c_str());
    }
    return preference;
}

// Goes through the name so that the same section routing applies as for an element read from the
// profile.
void HostInitSettings::setActiveElement(PreferenceId id)
{
    setActiveElement(PreferenceBase::getPreferenceNameFromId(id));
}

// The order of the tests is the routing rule. An open section is asked before the names that
// follow it, so "CertificateEnrollment" inside an open certificate match goes to the match object
// and does not open an enrollment.
void HostInitSettings::setActiveElement(const std::string& name)
{
    if (name == CertMatch)
    {
        m_inCertificateMatch = true;
        if (m_pCertificateMatch == nullptr)
        {
            m_pCertificateMatch = std::make_unique<CertificateMatch>();
        }
        else
        {
            // A second definition is logged but not refused: the object from the first one is
            // kept, and the new elements are added to it.
            VQC_LOG_RETURN_CODE('E', "CertificateMatch", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                "CertificateMatch being defined a second time.");
        }
    }
    else if (m_inCertificateMatch)
    {
        m_pCertificateMatch->setActiveElement(name);
    }
    else if (name == CertEnrollment)
    {
        m_inCertificateEnrollment = true;
        if (m_pCertificateEnrollment == nullptr)
        {
            m_pCertificateEnrollment = std::make_unique<CertificateEnrollment>();
        }
        else
        {
            VQC_LOG_RETURN_CODE('E', "CertificateEnrollment", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                "CertificateEnrollment being defined a second time.");
        }
    }
    else if (m_inCertificateEnrollment)
    {
        m_pCertificateEnrollment->setActiveElement(name);
    }
    else if (name == SecureTND)
    {
        m_inTrustedServers = true;
        if (m_pTrustedServers == nullptr)
        {
            m_pTrustedServers = std::make_unique<SecureTNDServerList>();
        }
        else
        {
            VQC_LOG_RETURN_CODE('E', "TrustedHttpsServerList", GLOBAL_ERROR_UNEXPECTED, nullptr,
                                "TrustedHttpsServerList being defined a second time.");
        }
    }
    else if (m_inTrustedServers)
    {
        m_pTrustedServers->setActiveElement(name);
    }
    else if (name == sm_MobilePolicy)
    {
        // Opening the policy only sets the flag; the values come from the device lock element and
        // its attributes.
        m_inMobilePolicy = true;
    }
    else
    {
        m_activeElement = name;
        m_currentId = PreferenceBase::getPreferenceIdFromName(name);
        // The range test relies on the device lock ids standing together in the enum, from
        // DeviceLockRequired to DeviceLockPasswordComplexity. An id added between them is treated
        // as device lock too.
        const bool deviceLock = m_currentId >= DeviceLockRequired && m_currentId <= DeviceLockPasswordComplexity;
        if (deviceLock && m_deviceLockDone)
        {
            // The first device lock element that was completed wins. With no active element, the
            // values of a later one are dropped in setActiveElementValue.
            m_activeElement.clear();
        }
        else if (m_currentId == DeviceLockRequired && m_inMobilePolicy)
        {
            // Within the policy the presence of the element is the setting, so "true" is stored
            // without waiting for a text.
            setActiveElementValue(TrueString);
        }
    }
}

void HostInitSettings::setAttribute(const std::string& name, const std::string& value)
{
    if (m_inCertificateMatch && m_pCertificateMatch != nullptr)
    {
        m_pCertificateMatch->setAttribute(name, value);
        return;
    }
    if (m_inCertificateEnrollment && m_pCertificateEnrollment != nullptr)
    {
        m_pCertificateEnrollment->setAttribute(name, value);
        return;
    }
    // Inside the policy the attributes stand for preferences of their own.
    // MinimumPasswordLength="6" makes DeviceLockMinimumPasswordLength the active element and
    // stores "6" as its value, not as an attribute. Other names are dropped without a log line.
    if (m_inMobilePolicy && !m_deviceLockDone)
    {
        PreferenceId id = UnknownPreference;
        if (name == sm_MobilePolicyMaximumTimeoutMinutes)
        {
            id = DeviceLockMaximumTimeoutMinutes;
        }
        else if (name == sm_MobilePolicyMinimumPasswordLength)
        {
            id = DeviceLockMinimumPasswordLength;
        }
        else if (name == sm_MobilePolicyPasswordComplexity)
        {
            id = DeviceLockPasswordComplexity;
        }
        if (id != UnknownPreference)
        {
            setActiveElement(id);
            setActiveElementValue(value);
        }
        return;
    }
    applyPreferenceAttribute(name, value);
}

// Stores an attribute of the current preference. UserControllable alone has conditions: the
// preference must allow user control, and a child may have it only if its parent does.
void HostInitSettings::applyPreferenceAttribute(const std::string& name, const std::string& value)
{
    if (m_activeElement.empty())
    {
        VQC_LOG_RETURN_CODE_AS("setAttribute", 'E', "inline", GLOBAL_ERROR_UNEXPECTED, nullptr,
                               "Unrecognized XML attribute received=\"%s\"", name.c_str());
        return;
    }
    // The element has a name but no preference id, so there is nothing to attach the attribute to.
    if (m_currentId == UnknownPreference)
    {
        VQC_LOG_DEBUG_AS("setAttribute", 'W', "Invalid preference ID or not handling attributes for element %s",
                         m_activeElement.c_str());
        return;
    }
    if (!PreferenceBase::isValidPreference(m_currentId))
    {
        return;
    }
    const PreferenceOverlay::Found preference = findPreference(m_currentId);
    if (!preference)
    {
        return;
    }
    const PreferenceAttribute attribute = PreferenceBase::getAttributeIdFromName(name);
    const std::string preferenceName = PreferenceBase::getPreferenceNameFromId(m_currentId);
    // Ids from UnknownAttribute upwards name no attribute, so they must not reach the preference.
    if (attribute >= UnknownAttribute)
    {
        VQC_LOG_RETURN_CODE_AS("setAttribute", 'E', "Preference::getAttributeIdFromName", GLOBAL_ERROR_UNEXPECTED,
                               nullptr, "Unrecognized XML attribute received=\"%s\"", name.c_str());
        return;
    }
    const bool isTrue = value == TrueString;
    if (attribute != UserControllable)
    {
        editPreference(m_currentId).setPreferenceAttribute(attribute, isTrue);
        return;
    }
    // This refusal does not look at the value: UserControllable="false" is logged and dropped as
    // well when user control is not allowed.
    if (!preference.getPreferenceAttribute(UserControlAllowed))
    {
        VQC_LOG_RETURN_CODE_AS("setAttribute", 'E', "Preference::getPreferenceAttribute", GLOBAL_ERROR_UNEXPECTED,
                               nullptr, "Attempt to allow user control on %s", preferenceName.c_str());
        return;
    }
    if (PreferenceBase::isParentPreference(m_currentId))
    {
        editPreference(m_currentId).setPreferenceAttribute(UserControllable, isTrue);
        return;
    }
    // The parent's flag is read as it stands now, so the parent's attributes must be reported
    // before those of its children.
    const PreferenceOverlay::Found parent = findPreference(PreferenceBase::getParentId(m_currentId));
    if (!parent)
    {
        VQC_LOG_DEBUG_AS("setAttribute", 'E', "Invalid profile structure. Parent of %s has not been added",
                         preferenceName.c_str());
        return;
    }
    if (parent.getPreferenceAttribute(UserControllable))
    {
        editPreference(m_currentId).setPreferenceAttribute(UserControllable, isTrue);
        return;
    }
    // Only a child that asks for control gets the warning; false is stored either way. With a
    // parent at false, a child's "true" is logged and ends up false.
    if (isTrue)
    {
        VQC_LOG_DEBUG_AS("setAttribute", 'W',
                         "Child preference %s cannot be User Controllable in the profile if its parent is not.",
                         preferenceName.c_str());
    }
    editPreference(m_currentId).setPreferenceAttribute(UserControllable, false);
}

void HostInitSettings::setActiveElementValue(bool value)
{
    setActiveElementValue(value ? TrueString : FalseString);
}

// Sends the value to the open section first, then to the lists, then to the current preference.
// The section flags are tested in the same order as in setActiveElement, so both calls reach the
// same target.
void HostInitSettings::setActiveElementValue(const std::string& value)
{
    if (m_inCertificateMatch)
    {
        m_pCertificateMatch->setActiveElementValue(value);
        return;
    }
    if (m_inCertificateEnrollment)
    {
        m_pCertificateEnrollment->setActiveElementValue(value);
        return;
    }
    if (m_inTrustedServers)
    {
        m_pTrustedServers->setActiveElementValue(value);
        return;
    }
    if (m_activeElement == BackupServerList)
    {
        m_backupServers.push_back(value);
        // One value is taken for each start element: with the active element cleared, further text
        // is dropped until the next one opens.
        m_activeElement.clear();
        return;
    }
    if (m_activeElement == CertificatePinList)
    {
        // Here the element stays active, so several values in a row are all added as pins.
        m_certificatePins.push_back(value);
        return;
    }
    // Text between elements ends up here, as does the value of a repeated device lock element.
    if (m_activeElement.empty())
    {
        return;
    }
    if (!PreferenceBase::isValidPreference(m_currentId))
    {
        // An element that is no known preference is not lost: its name and value are passed on as
        // a pair.
        addNVPair(m_activeElement, value);
        return;
    }
    const std::string preferenceName = PreferenceBase::getPreferenceNameFromId(m_currentId);
    PreferenceOverlay::Edited preference = editPreference(m_currentId);
    if (!preference)
    {
        VQC_LOG_DEBUG('E', "Unable to get preference %s", preferenceName.c_str());
        return;
    }
    // A refused value is logged and parsing goes on with the next element.
    if (!preference.setPreferenceValue(value))
    {
        VQC_LOG_DEBUG('E', "Unable to set value \"%s\" for preference \"%s\"", value.c_str(), preferenceName.c_str());
    }
}

// Mirrors the routing of setActiveElement. A section's own name is tested before its flag, so that
// its end tag closes the section here and is not passed to the section's object.
void HostInitSettings::setEndElement(const std::string& name)
{
    if (name == CertMatch)
    {
        m_inCertificateMatch = false;
    }
    else if (m_inCertificateMatch)
    {
        m_pCertificateMatch->setEndElement(name);
    }
    else if (name == CertEnrollment)
    {
        m_inCertificateEnrollment = false;
    }
    else if (m_inCertificateEnrollment)
    {
        m_pCertificateEnrollment->setEndElement(name);
    }
    else if (name == SecureTND)
    {
        m_inTrustedServers = false;
        m_currentId = TrustedHttpsServerList;
        if (m_pTrustedServers != nullptr)
        {
            // The servers came in one element at a time; only now is the list complete and can be
            // written to the preference as one text.
            if (PreferenceOverlay::Edited preference = editPreference(TrustedHttpsServerList))
            {
                preference.setPreferenceValue(m_pTrustedServers->getFormattedPrefValue());
            }
        }
    }
    else if (m_inTrustedServers)
    {
        m_pTrustedServers->setEndElement(name);
    }
    else
    {
        endPreferenceElement(name);
    }
}

// Finishes a preference: makes it available, gives it its position and forgets the current
// element, so that text after the end tag has no target.
void HostInitSettings::endPreferenceElement(const std::string& name)
{
    m_currentId = PreferenceBase::getPreferenceIdFromName(name);
    if (m_currentId == DeviceLockRequired)
    {
        // The end of the device lock element also ends the policy, and the latch makes later
        // device lock elements count for nothing until Reset.
        m_inMobilePolicy = false;
        m_deviceLockDone = true;
    }
    else if (PreferenceBase::isValidPreference(m_currentId))
    {
        PreferenceOverlay::Edited preference = editPreference(m_currentId);
        if (preference)
        {
            preference.setPreferenceAttribute(Available, true);
            // The trusted DNS values are read at this moment, so they must have been reported
            // before the policy element ends. The attribute was just set to true and is taken back
            // here.
            if (m_currentId == AutomaticVPNPolicy && !isTNDRulesConfigured())
            {
                VQC_LOG_DEBUG_AS("setEndElement", 'I',
                                 "Hiding AutomaticVpnPolicy Preference because no valid TND rules are "
                                 "configured.");
                preference.setPreferenceAttribute(Available, false);
            }
            unsigned position = m_nextTopLevelPosition;
            m_preferences.move(m_currentId, position);
            // The counter advances only for a parent whose position is unchanged after the move.
            // The first such parent goes to 0 and the next to 1; a child ending between them
            // leaves the counter alone.
            if (position == m_nextTopLevelPosition && PreferenceBase::isParentPreference(m_currentId))
            {
                ++m_nextTopLevelPosition;
            }
        }
        m_currentId = UnknownPreference;
    }
    m_activeElement.clear();
}

bool HostInitSettings::isEnabled(PreferenceId id) const
{
    const PreferenceOverlay::Found preference = lookUp(*this, id);
    return preference && preference.getPreferenceValue() == TrueString;
}

bool HostInitSettings::isEnabled(PreferenceId id, PreferenceAttribute attribute) const
{
    const PreferenceOverlay::Found preference = lookUp(*this, id);
    return preference && preference.getPreferenceAttribute(attribute);
}

// A preference that is not there equals no value, so a false result does not prove that a
// different value is stored.
bool HostInitSettings::compareValue(PreferenceId id, const std::string& value) const
{
    const PreferenceOverlay::Found preference = lookUp(*this, id);
    return preference && preference.getPreferenceValue() == value;
}

// One failed comparison is enough for true. A preference that is not there fails its comparison
// too, so it counts as configured.
bool HostInitSettings::isTNDRulesConfigured() const
{
    return !(compareValue(TrustedDNSServers, "") && compareValue(TrustedDNSDomains, ""));
}

// Turns a policy name into a number from 0 to 4. An empty policy and an unknown one both give 4,
// but only the unknown one is logged.
unsigned HostInitSettings::getTNDPRL(const std::string& policy)
{
    if (policy == PreferenceBase::Connect)
    {
        return 0;
    }
    if (policy == PreferenceBase::Pause)
    {
        return 1;
    }
    if (policy == PreferenceBase::Disconnect)
    {
        return 2;
    }
    if (policy == PreferenceBase::DoNothing)
    {
        return 3;
    }
    if (!policy.empty())
    {
        VQC_LOG_DEBUG('E', "Undefined TND Policy setting value %s", policy.c_str());
    }
    return 4;
}

unsigned HostInitSettings::tstringToInt(const std::string& text)
{
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // No digits at the start, as in "abc", or a negative number such as "-5" gives 0 and a
    // warning. Callers cannot tell that 0 from a real "0". Text after the digits is not checked.
    if (end == text.c_str() || errno != 0 || number < 0 || number > static_cast<long>(~0U))
    {
        VQC_LOG_DEBUG('W', "Expected unsigned numerical value, unexpected value found");
        return 0;
    }
    return static_cast<unsigned>(number);
}
