/*
 * Routes the parser's events for a preference file into setter calls on a UserPreferences held by
 * reference. Start tags choose a mode (controllable preferences, headend-selection cache,
 * thumbprint list or plain element), character data gathers per element name in m_texts, and end
 * tags hand the finished text over. The cache mode is tested first at start tags, text and end
 * tags, so nothing inside the cache can switch modes. Events must arrive in document order, since
 * the mode flags, m_currentElement and the list of open controllables record where the parser
 * stands.
 */
#include "Api/Config/xml/XmlPrefMgr.h"

#include <iterator>

#include "Api/Config/UserPreferences.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

XmlPrefMgr::XmlPrefMgr(UserPreferences& preferences) : m_preferences(preferences) {}

void XmlPrefMgr::addElement(const std::string& name)
{
    if (m_inHeadendSelectionCache)
    {
        // Depth alone tells the cache's own end tag from those of its children: one child takes it
        // from 0 to 1 and back to 0, and the end tag met at 0 closes the cache.
        ++m_cacheDepth;
        return;
    }
    if (name == UserPreferences::ControllablePreferences)
    {
        m_inControllables = true;
        return;
    }
    if (name == UserPreferences::HeadendSelectionCache)
    {
        m_inHeadendSelectionCache = true;
        m_cacheDepth = 0;
        m_cacheText.clear();
        return;
    }
    if (name == UserPreferences::MultiClientCertThumbprints)
    {
        m_inThumbprints = true;
        return;
    }
    if (m_inControllables)
    {
        // The parent is offered before the child is pushed, because offerPendingControllable takes
        // the innermost open name from the back of the list.
        offerPendingControllable();
        m_openControllables.push_back(name);
        m_controllablePending = true;
        m_controllableHasText = false;
    }
    m_currentElement = name;
    m_texts[name].clear();
}

void XmlPrefMgr::addAttribute(const std::string& name, const std::string& value)
{
    if (m_inControllables)
    {
        m_attributes.emplace(name, value);
        return;
    }
    VQC_LOG_DEBUG('W', "Unknown attribute: name=\"%s\"  value=\"%s\"", name.c_str(), value.c_str());
}

void XmlPrefMgr::setElementValue(const std::string& value)
{
    if (m_inHeadendSelectionCache)
    {
        if (m_cacheDepth == 0)
        {
            m_cacheText += value;
        }
        return;
    }
    // Text may come in pieces, hence the append; text that arrives before any element is current
    // belongs to no name and is dropped.
    if (!value.empty() && !m_currentElement.empty())
    {
        m_texts[m_currentElement] += value;
    }
    if (m_inControllables && m_controllablePending)
    {
        m_controllableHasText = true;
    }
}

void XmlPrefMgr::offerPendingControllable()
{
    if (!m_controllablePending || m_openControllables.empty())
    {
        return;
    }
    // Cleared before the text test, so an element without text ahead of its first child is passed
    // over for good, not tried again at its end tag.
    m_controllablePending = false;
    if (!m_controllableHasText)
    {
        return;
    }
    const std::string& name = m_openControllables.back();
    // With A and B open, B is offered with parent A; with A alone open, the parent is empty.
    const std::string parent =
        m_openControllables.size() >= 2 ? *std::prev(m_openControllables.end(), 2) : std::string();
    m_preferences.setControllablePreference(name, m_texts[name], m_attributes, parent);
}

void XmlPrefMgr::endElement(const std::string& name)
{
    if (m_inHeadendSelectionCache)
    {
        if (m_cacheDepth > 0)
        {
            --m_cacheDepth;
            return;
        }
        m_inHeadendSelectionCache = false;
        m_preferences.extractAHSCache(m_cacheText);
        m_cacheText.clear();
        return;
    }

    if (m_inControllables && name != UserPreferences::ControllablePreferences)
    {
        if (!m_openControllables.empty())
        {
            if (m_openControllables.back() == name)
            {
                offerPendingControllable();
            }
            m_openControllables.pop_back();
            if (!m_openControllables.empty())
            {
                m_currentElement = m_openControllables.back();
            }
        }
        m_texts.erase(name);
        m_attributes.clear();
        return;
    }

    // The text leaves the map before the cases below, so none of their early returns leaves an
    // entry under this name behind.
    std::string text;
    if (const auto gathered = m_texts.find(name); gathered != m_texts.end())
    {
        text = gathered->second;
        m_texts.erase(gathered);
    }
    if (name == UserPreferences::KestrelinkPreferences)
    {
        return;
    }
    if (name == UserPreferences::ControllablePreferences)
    {
        m_inControllables = false;
        return;
    }
    if (m_inThumbprints)
    {
        if (name == UserPreferences::MultiClientCertThumbprints)
        {
            m_inThumbprints = false;
            // The list goes over whole and in document order; entries with empty text were not
            // added.
            m_preferences.setMultiClientCertThumbprints(m_thumbprints);
            m_thumbprints.clear();
        }
        else if (m_currentElement == UserPreferences::MultiClientCertThumbprintEntry && !text.empty())
        {
            m_thumbprints.push_back(text);
        }
        return;
    }
    // An empty element still reaches its setter, with empty text. The setter is chosen by the
    // element started last, which for an element without children is the one ending here.
    setAutomaticValue(m_currentElement, text);
}

void XmlPrefMgr::setAutomaticValue(const std::string& name, const std::string& text)
{
    if (name == UserPreferences::DefaultUser)
    {
        m_preferences.setDefaultUser(text);
    }
    else if (name == UserPreferences::DefaultSecondUser)
    {
        m_preferences.setDefaultSecondUser(text);
    }
    else if (name == UserPreferences::DefaultHostName || name == UserPreferences::DefaultHost)
    {
        m_preferences.setDefaultHostName(text);
    }
    else if (name == UserPreferences::DefaultHostAddress)
    {
        m_preferences.setDefaultHostAddress(text);
    }
    else if (name == UserPreferences::DefaultGroup)
    {
        m_preferences.setDefaultGroup(text);
    }
    else if (name == UserPreferences::ProxyHost)
    {
        m_preferences.setProxyHost(text);
    }
    else if (name == UserPreferences::ProxyPort)
    {
        m_preferences.setProxyPort(text);
    }
    else if (name == UserPreferences::SDITokenType)
    {
        m_preferences.setSDITokenType(m_preferences.convertSDITokenType(text));
    }
    else if (name == UserPreferences::ClientCertThumbprint)
    {
        m_preferences.setClientCertThumbprint(text);
    }
    else if (name == UserPreferences::ServerCertThumbprint)
    {
        m_preferences.setServerCertThumbprint(text);
    }
    else
    {
        VQC_LOG_RETURN_CODE('E', "UserPreferences::endElement", GLOBAL_ERROR_UNEXPECTED, nullptr,
                            "Attempt to set undefined preference <%s>.", name.c_str());
    }
}
