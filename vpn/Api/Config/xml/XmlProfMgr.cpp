/*
 * Builds host profiles and client settings from the parser's events for one profile. A start tag
 * opens a text slot for its name and then either raises a container flag or makes the element
 * active in the current host entry or the settings; an end tag trims the slot's text, delivers it
 * and lowers the flag. The flags decide where a text goes, and an open host entry takes precedence
 * over the settings section. The take methods belong after the last event, because the event
 * methods use the entry and settings pointers without testing them.
 */
#include "Api/Config/xml/XmlProfMgr.h"

#include <string_view>
#include <utility>

#include "Api/Config/HostInitSettings.h"

using namespace std::string_view_literals;

namespace
{

// Objects that live as long as the program, because setHostInitActiveElement returns a reference
// to one of them.
const std::string kBackupList = "BackupServerList";
const std::string kLoadBalancingList = "LoadBalancingServerList";
const std::string kPinList = "CertificatePinList";

} // namespace

XmlProfMgr::XmlProfMgr() : m_pSettings(std::make_unique<HostInitSettings>()) {}

// Defined here, where HostInitSettings is complete: the header only declares it, and destroying
// the unique_ptr needs the full type.
XmlProfMgr::~XmlProfMgr() = default;

std::list<HostProfile> XmlProfMgr::takeHostProfiles()
{
    // The pointer leads into the list that is about to leave, so it is dropped first.
    m_pCurrentEntry = nullptr;
    return std::exchange(m_entries, {});
}

std::unique_ptr<HostInitSettings> XmlProfMgr::takeHostInitSettings()
{
    return std::move(m_pSettings);
}

XmlProfMgr::Kind XmlProfMgr::kindOf(const std::string& name)
{
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"HostEntry"sv, Kind::HostEntry},
        {"ClientInitialization"sv, Kind::ClientInit},
        {"BackupServerList"sv, Kind::BackupList},
        {"LoadBalancingServerList"sv, Kind::LoadBalancingList},
        {"CertificatePinList"sv, Kind::PinList},
        {"MobileHostEntryInfo"sv, Kind::MobileInfo},
        {"AlwaysConnectDomainList"sv, Kind::AlwaysList},
        {"NeverConnectDomainList"sv, Kind::NeverList},
        {"ConnectIfNeededDomainList"sv, Kind::IfNeededList},
    };
    for (const auto& [text, kind] : kKinds)
    {
        if (text == name)
        {
            return kind;
        }
    }
    return Kind::Other;
}

// With fewer than 64 slots, an unknown name gets a new slot even when a free one exists. From 64
// on, the first free slot found is renamed, and the vector grows further only when every slot is
// in use.
XmlProfMgr::TextSlot& XmlProfMgr::openText(const std::string& name)
{
    // No two slots share a name: a slot is renamed only when none has the new name.
    // The search starts after the slot opened last: the elements of a host entry come
    // in the order of the first entry, which made the slots, so it mostly stops there.
    TextSlot* free = nullptr;
    // With five slots and index 3 opened last, the search visits 4, 0, 1, 2 and then 3, so the
    // slot opened last is still found, at the end.
    std::size_t index = m_lastOpened;
    for (std::size_t searched = 0; searched < m_texts.size(); ++searched)
    {
        if (++index >= m_texts.size())
        {
            index = 0;
        }
        TextSlot& slot = m_texts[index];
        if (slot.name == name)
        {
            slot.used = true;
            m_lastOpened = index;
            return slot;
        }
        if (!slot.used && free == nullptr)
        {
            free = &slot;
        }
    }
    // A profile has a few dozen element names: each keeps a slot of its own, so that
    // the slot's name and meaning are worked out once per name, not once per element.
    TextSlot& slot = free != nullptr && m_texts.size() >= kKeptNames ? *free : m_texts.emplace_back();
    m_lastOpened = static_cast<std::size_t>(&slot - m_texts.data());
    slot.name = name;
    slot.kind = kindOf(name);
    slot.element = HostProfile::elementOf(name);
    slot.used = true;
    return slot;
}

// Only slots in use count, since a freed slot keeps its old name and text. When an element holds
// another of the same name, the inner end tag frees their common slot and the outer one finds
// nothing here.
XmlProfMgr::TextSlot* XmlProfMgr::findText(const std::string& name)
{
    for (TextSlot& slot : m_texts)
    {
        if (slot.used && slot.name == name)
        {
            return &slot;
        }
    }
    return nullptr;
}

void XmlProfMgr::addElement(const std::string& name)
{
    // Opening a slot may make the vector grow and move its slots, which leaves m_pCurrentText
    // dangling until it is set again below; nothing in between may use it.
    TextSlot& slot = openText(name);
    setNewElement(slot);
    slot.text.clear();
    m_pCurrentText = &slot;
}

void XmlProfMgr::setNewElement(const TextSlot& slot)
{
    if (slot.kind == Kind::HostEntry)
    {
        m_inHostEntry = true;
        // List nodes stay where they are as more entries are added, so this pointer remains good
        // while the entry is filled.
        m_pCurrentEntry = &m_entries.emplace_back(true);
    }
    else if (setFlag(slot.kind, true))
    {
        return;
    }
    else if (m_inHostEntry)
    {
        m_pCurrentEntry->setActiveElement(setHostEntryActiveElement(slot));
    }
    else if (m_inClientInit)
    {
        m_pSettings->setActiveElement(setHostInitActiveElement(slot.name));
    }
}

bool XmlProfMgr::setFlag(Kind kind, bool open)
{
    switch (kind)
    {
    case Kind::Other:
        return false;
    case Kind::HostEntry:
        m_inHostEntry = open;
        break;
    case Kind::ClientInit:
        m_inClientInit = open;
        break;
    case Kind::BackupList:
        m_inBackupList = open;
        break;
    case Kind::LoadBalancingList:
        m_inLoadBalancingList = open;
        break;
    case Kind::PinList:
        m_inPinList = open;
        break;
    case Kind::MobileInfo:
        m_inMobileInfo = open;
        break;
    case Kind::AlwaysList:
        m_inAlwaysList = open;
        break;
    case Kind::NeverList:
        m_inNeverList = open;
        break;
    case Kind::IfNeededList:
        m_inIfNeededList = open;
        break;
    }
    return true;
}

// The containers are tested before the element's own meaning, so any element inside the backup
// list yields BackupServerList whatever its name. The three domain lists count only inside the
// mobile section; elsewhere the element keeps its own meaning.
HostProfile::Element XmlProfMgr::setHostEntryActiveElement(const TextSlot& slot) const
{
    using Element = HostProfile::Element;
    if (m_inBackupList)
    {
        return Element::BackupServerList;
    }
    if (m_inLoadBalancingList)
    {
        return Element::LoadBalancingServerList;
    }
    if (m_inPinList)
    {
        return Element::CertificatePinList;
    }
    if (!m_inMobileInfo)
    {
        return slot.element;
    }
    if (m_inAlwaysList)
    {
        return Element::AlwaysConnectDomainList;
    }
    if (m_inNeverList)
    {
        return Element::NeverConnectDomainList;
    }
    if (m_inIfNeededList)
    {
        return Element::ConnectIfNeededDomainList;
    }
    return slot.element;
}

const std::string& XmlProfMgr::setHostInitActiveElement(const std::string& name) const
{
    if (m_inBackupList)
    {
        return kBackupList;
    }
    if (m_inLoadBalancingList)
    {
        return kLoadBalancingList;
    }
    if (m_inPinList)
    {
        return kPinList;
    }
    return name;
}

void XmlProfMgr::setElementValue(const std::string& value)
{
    if (m_pCurrentText != nullptr)
    {
        // After an end tag there is no current slot, so the white space between elements, and text
        // that follows a child, is dropped.
        m_pCurrentText->text += value;
    }
}

void XmlProfMgr::addAttribute(const std::string& name, const std::string& value)
{
    if (m_inPinList)
    {
        return;
    }
    if (m_inHostEntry)
    {
        m_pCurrentEntry->setAttribute(name, value);
    }
    else if (m_inClientInit)
    {
        m_pSettings->setAttribute(name, value);
    }
}

void XmlProfMgr::endElement(const std::string& name)
{
    // An element without children ends while its own slot is the current one.
    TextSlot* slot = m_pCurrentText != nullptr && m_pCurrentText->name == name ? m_pCurrentText : findText(name);
    m_pCurrentText = nullptr;
    // Without a slot the element has no text; its name still ends a flag.
    const Kind kind = slot != nullptr ? slot->kind : kindOf(name);
    if (slot != nullptr)
    {
        // The slot is free again, but its text stays valid through this call.
        slot->used = false;
        std::string& text = slot->text;
        // For "abc \n" the last kept character is at 2 and erasing starts at 3. When all is blank
        // the search gives npos, which plus one wraps to 0, so the whole text goes and nothing is
        // delivered. Leading blanks stay.
        text.erase(text.find_last_not_of(" \t\n\r\f\v") + 1);
        if (m_inHostEntry && !text.empty())
        {
            // Set again although the start tag did so: children may have made another element
            // active since.
            m_pCurrentEntry->setActiveElement(setHostEntryActiveElement(*slot));
            m_pCurrentEntry->setActiveElementValue(text);
        }
        else if (m_inClientInit && !text.empty())
        {
            m_pSettings->setActiveElement(setHostInitActiveElement(name));
            m_pSettings->setActiveElementValue(text);
        }
    }
    // The flag falls only after the text was delivered, which still depended on it. The call must
    // stay first in the condition, as it has to run for every end tag; only names without a flag
    // are reported to the settings.
    if (!setFlag(kind, false) && m_inClientInit)
    {
        m_pSettings->setEndElement(name);
    }
}
