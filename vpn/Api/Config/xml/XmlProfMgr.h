#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Api/Config/HostProfile.h"
#include "Common/Foundation/Xml/XmlMgr.h"

class HostInitSettings;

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
    const std::list<HostProfile>& getHostProfiles() const { return m_entries; }
    HostInitSettings* getHostInitSettings() const { return m_pSettings.get(); }
    // Hand the entries and the settings over; the reader keeps none afterwards. The
    // entries' list nodes can be spliced into the caller's list, so no entry moves.
    std::list<HostProfile> takeHostProfiles();
    std::unique_ptr<HostInitSettings> takeHostInitSettings();

private:
    // The names the reader gives a meaning of its own: the host entry, the settings
    // section and the containers.
    enum class Kind : unsigned char
    {
        Other,
        HostEntry,
        ClientInit,
        BackupList,
        LoadBalancingList,
        PinList,
        MobileInfo,
        AlwaysList,
        NeverList,
        IfNeededList,
    };

    // The text collected for one element name. A handful are open at a time (one
    // per open element name); a freed slot keeps its name, what that name means and
    // its buffers for the next element of that name (or, failing that, of another).
    struct TextSlot
    {
        std::string name;
        std::string text;
        Kind kind = Kind::Other;
        HostProfile::Element element = HostProfile::Element::None;
        bool used = false;
    };

    // Slots kept before a free one is given another name.
    static constexpr std::size_t kKeptNames = 64;

    static Kind kindOf(const std::string& name);
    // Takes a slot for an element that starts: the open slot of its name (its text
    // starts anew), else a free one.
    TextSlot& openText(const std::string& name);
    TextSlot* findText(const std::string& name);

    void setNewElement(const TextSlot& slot);
    // What an entry or the settings are given for an element: a container's name
    // inside that container, else the element's own.
    HostProfile::Element setHostEntryActiveElement(const TextSlot& slot) const;
    const std::string& setHostInitActiveElement(const std::string& name) const;
    // Sets (start tag) or clears (end tag) the flag of a host entry, the settings
    // section or a container; false for any other kind.
    bool setFlag(Kind kind, bool open);

    std::list<HostProfile> m_entries;
    // The slot of the element whose character data arrives now; null after any end tag.
    TextSlot* m_pCurrentText = nullptr;
    std::vector<TextSlot> m_texts;
    std::size_t m_lastOpened = 0;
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
