#include "Api/Config/xml/XmlProfMgr.h"

#include <algorithm>
#include <utility>

#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"

namespace
{

const std::string kHostEntry = "HostEntry";
const std::string kClientInit = "ClientInitialization";
const std::string kBackupList = "BackupServerList";
const std::string kLoadBalancingList = "LoadBalancingServerList";
const std::string kPinList = "CertificatePinList";
const std::string kMobileInfo = "MobileHostEntryInfo";
const std::string kAlwaysList = "AlwaysConnectDomainList";
const std::string kNeverList = "NeverConnectDomainList";
const std::string kIfNeededList = "ConnectIfNeededDomainList";

} // namespace

XmlProfMgr::XmlProfMgr() : m_pSettings(std::make_unique<HostInitSettings>()) {}

XmlProfMgr::~XmlProfMgr() = default;

std::list<std::unique_ptr<HostProfile>> XmlProfMgr::takeHostProfiles()
{
    m_pCurrentEntry = nullptr;
    return std::exchange(m_entries, {});
}

std::unique_ptr<HostInitSettings> XmlProfMgr::takeHostInitSettings()
{
    return std::move(m_pSettings);
}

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
    setNewElement(name);
    TextSlot* slot = findText(name);
    if (slot == nullptr)
    {
        auto unused = std::find_if(m_texts.begin(), m_texts.end(), [](const TextSlot& text) { return !text.used; });
        slot = unused != m_texts.end() ? &*unused : &m_texts.emplace_back();
        slot->name = name;
        slot->used = true;
    }
    slot->text.clear();
    m_pCurrentText = slot;
}

void XmlProfMgr::setNewElement(const std::string& name)
{
    if (name == kClientInit)
    {
        m_inClientInit = true;
    }
    else if (name == kBackupList)
    {
        m_inBackupList = true;
    }
    else if (name == kLoadBalancingList)
    {
        m_inLoadBalancingList = true;
    }
    else if (name == kPinList)
    {
        m_inPinList = true;
    }
    else if (name == kMobileInfo)
    {
        m_inMobileInfo = true;
    }
    else if (name == kAlwaysList)
    {
        m_inAlwaysList = true;
    }
    else if (name == kNeverList)
    {
        m_inNeverList = true;
    }
    else if (name == kIfNeededList)
    {
        m_inIfNeededList = true;
    }
    else if (name == kHostEntry)
    {
        m_inHostEntry = true;
        m_pCurrentEntry = m_entries.emplace_back(std::make_unique<HostProfile>(true)).get();
    }
    else if (m_inHostEntry)
    {
        m_pCurrentEntry->setActiveElement(setHostEntryActiveElement(name));
    }
    else if (m_inClientInit)
    {
        m_pSettings->setActiveElement(setHostInitActiveElement(name));
    }
}

const std::string& XmlProfMgr::setHostEntryActiveElement(const std::string& name) const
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
    if (!m_inMobileInfo)
    {
        return name;
    }
    if (m_inAlwaysList)
    {
        return kAlwaysList;
    }
    if (m_inNeverList)
    {
        return kNeverList;
    }
    if (m_inIfNeededList)
    {
        return kIfNeededList;
    }
    return name;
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
    // The slot's text, its trailing white space removed; it stays valid through this call.
    static const std::string kNoText;
    const std::string* found = &kNoText;
    if (slot != nullptr)
    {
        slot->text.erase(slot->text.find_last_not_of(" \t\n\r\f\v") + 1);
        slot->used = false;
        found = &slot->text;
    }
    const std::string& text = *found;
    if (m_inHostEntry && !text.empty())
    {
        m_pCurrentEntry->setActiveElement(setHostEntryActiveElement(name));
        m_pCurrentEntry->setActiveElementValue(text);
    }
    else if (m_inClientInit && !text.empty())
    {
        m_pSettings->setActiveElement(setHostInitActiveElement(name));
        m_pSettings->setActiveElementValue(text);
    }

    if (name == kHostEntry)
    {
        m_inHostEntry = false;
    }
    else if (name == kClientInit)
    {
        m_inClientInit = false;
    }
    else if (name == kBackupList)
    {
        m_inBackupList = false;
    }
    else if (name == kLoadBalancingList)
    {
        m_inLoadBalancingList = false;
    }
    else if (name == kPinList)
    {
        m_inPinList = false;
    }
    else if (name == kMobileInfo)
    {
        m_inMobileInfo = false;
    }
    else if (name == kAlwaysList)
    {
        m_inAlwaysList = false;
    }
    else if (name == kNeverList)
    {
        m_inNeverList = false;
    }
    else if (name == kIfNeededList)
    {
        m_inIfNeededList = false;
    }
    else if (m_inClientInit)
    {
        m_pSettings->setEndElement(name);
    }
}
