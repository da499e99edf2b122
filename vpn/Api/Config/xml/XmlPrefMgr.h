#pragma once

#include <list>
#include <map>
#include <string>

#include "Common/Foundation/Xml/XmlMgr.h"

class UserPreferences;

// Turns the events of a preference file into calls on one UserPreferences. Lives
// only inside one load, which holds the file object's lock.
//
// A controllable preference is offered to the working set with its whole text once
// that text is complete: at its end tag, or when its first child starts (a parent
// must be in the set before its children). The headend-selection cache is taken
// from the text directly inside its own element, never from other values.
class XmlPrefMgr : public XmlMgr
{
public:
    explicit XmlPrefMgr(UserPreferences& preferences);
    ~XmlPrefMgr() override = default;
    XmlPrefMgr(const XmlPrefMgr&) = delete;
    XmlPrefMgr& operator=(const XmlPrefMgr&) = delete;

    void addElement(const std::string& name) override;
    void endElement(const std::string& name) override;
    void setElementValue(const std::string& value) override;
    void addAttribute(const std::string& name, const std::string& value) override;

private:
    // Offers the innermost open controllable element when it has text and has not
    // been offered yet.
    void offerPendingControllable();
    void setAutomaticValue(const std::string& name, const std::string& text);

    UserPreferences& m_preferences;
    std::string m_currentElement;
    std::map<std::string, std::string> m_attributes;
    std::list<std::string> m_openControllables;
    bool m_controllablePending = false;
    bool m_controllableHasText = false;
    std::list<std::string> m_thumbprints;
    bool m_inControllables = false;
    bool m_inHeadendSelectionCache = false;
    unsigned m_cacheDepth = 0;
    std::string m_cacheText;
    bool m_inThumbprints = false;
    std::map<std::string, std::string> m_texts;
};
