#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Xml/XmlMgr.h"

class HostInitSettings;
class HostProfile;

// Reads one client profile: every "HostEntry" becomes a HostProfile and the
// "ClientInitialization" section goes, element by element, to a HostInitSettings.
// Element names are compared exactly, wherever the element stands. Inside the
// list containers every element's text becomes one list entry. One reader per
// file; the reader owns what it built until the caller takes it. An element's text
// is the character data before its first child; a nested element of the same name
// starts that name's text anew.
class XmlProfMgr : public XmlMgr
{
public:
    XmlProfMgr();
    ~XmlProfMgr() override;
    XmlProfMgr(const XmlProfMgr&) = delete;
    XmlProfMgr& operator=(const XmlProfMgr&) = delete;

    void addElement(const std::string& name) override;
    void endElement(const std::string& name) override;
    void setElementValue(const std::string& value) override;
    void addAttribute(const std::string& name, const std::string& value) override;

    // The entries in document order and the settings, still the reader's.
    const std::list<std::unique_ptr<HostProfile>>& getHostProfiles() const { return m_entries; }
    HostInitSettings* getHostInitSettings() const { return m_pSettings.get(); }
    // Hand the entries and the settings over; the reader keeps none afterwards.
    std::list<std::unique_ptr<HostProfile>> takeHostProfiles();
    std::unique_ptr<HostInitSettings> takeHostInitSettings();

private:
    void setNewElement(const std::string& name);
    // The element name an entry or the settings are given for name: a container's
    // name inside that container, else name itself.
    const std::string& setHostEntryActiveElement(const std::string& name) const;
    const std::string& setHostInitActiveElement(const std::string& name) const;

    // The text collected for one element name. A handful are open at a time (one
    // per open element name); a freed slot keeps its buffers for the next element.
    struct TextSlot
    {
        std::string name;
        std::string text;
        bool used = false;
    };
    TextSlot* findText(const std::string& name);

    std::list<std::unique_ptr<HostProfile>> m_entries;
    // The slot of the element whose character data arrives now; null after any end tag.
    TextSlot* m_pCurrentText = nullptr;
    std::vector<TextSlot> m_texts;
    HostProfile* m_pCurrentEntry = nullptr;
    bool m_inHostEntry = false;
    bool m_inClientInit = false;
    bool m_inBackupList = false;
    bool m_inLoadBalancingList = false;
    bool m_inPinList = false;
    bool m_inMobileInfo = false;
    bool m_inAlwaysList = false;
    bool m_inNeverList = false;
    bool m_inIfNeededList = false;
    std::unique_ptr<HostInitSettings> m_pSettings;
};
