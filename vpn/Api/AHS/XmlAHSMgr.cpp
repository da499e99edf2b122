/*
 * Collects the text and values of one cache entry while parser events arrive, then builds the
 * entry when its element closes. Opening an element resets what belongs to it, text runs are
 * joined, and closing it converts the joined text into the matching field.
 */
#include "Api/AHS/XmlAHSMgr.h"

#include <sstream>

#include "Api/AHS/CCacheEntry.h"
#include "Api/AHS/CSelectionCache.h"
#include "Common/Foundation/Utility/CStringUtils.h"

namespace
{
// An unsigned decimal number; 0 for text that is no such number.
template <typename Number> Number parseNumber(const std::string& text)
{
    std::istringstream stream(text);
    Number number = 0;
    if (!(stream >> number))
    {
        return 0;
    }
    // Reading stops at the first character that is no digit, so "42 ms" gives 42. A number too
    // large for the type gives 0.
    return number;
}
} // namespace

void XmlAHSMgr::addElement(const std::string& name)
{
    m_element = name;
    m_text.clear();
    if (name == "SelectionEntry")
    {
        m_headends.clear();
        m_rtt = 0;
        m_timestamp = 0;
        m_headend.clear();
        m_key.clear();
        m_knownHeadends.clear();
    }
    else if (name == "HeadendRTTInfo")
    {
        m_headend.clear();
        m_rtt = 0;
    }
}

void XmlAHSMgr::setElementValue(const std::string& value)
{
    // The text of one element may arrive in several runs (CDATA sections among them).
    m_text += value;
}

void XmlAHSMgr::endElement(const std::string& name)
{
    // m_element names the last opened element and is emptied when that closes. A container closing
    // after its children therefore does not match, and whitespace between them is not taken for a
    // value.
    if (name == m_element)
    {
        if (name == "RTT" && CStringUtils::hasAnyNonWhitespace(m_text))
        {
            m_rtt = parseNumber<std::uint32_t>(m_text);
        }
        else if (name == "DNS")
        {
            m_key = m_text;
        }
        else if (name == "Headend")
        {
            m_headend = m_text;
        }
        else if (name == "Expiration" && CStringUtils::hasAnyNonWhitespace(m_text))
        {
            m_timestamp = parseNumber<std::uint64_t>(m_text);
        }
        else if (name == "KnownHeadends")
        {
            m_knownHeadends = m_text;
        }
        m_element.clear();
        m_text.clear();
    }
    if (name == "HeadendRTTInfo")
    {
        // Added at the closing tag, so the order of "Headend" and "RTT" inside does not matter.
        m_headends.emplace_back(m_headend, m_rtt);
    }
    else if (name == "SelectionEntry")
    {
        CCacheEntry entry(m_headends);
        entry.SetKnownHeadends(m_knownHeadends);
        entry.SetTimestamp(m_timestamp);
        // An expired entry is refused here, and so dropped.
        static_cast<void>(m_cache.AddEntry(entry, m_key));
    }
}

void XmlAHSMgr::addAttribute(const std::string&, const std::string&) {}
