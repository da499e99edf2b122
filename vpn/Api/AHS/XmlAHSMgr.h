#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Api/AHS/CHeadendRTT.h"
#include "Common/Foundation/Xml/XmlMgr.h"

class CSelectionCache;

// Reads the headend-selection cache XML into a cache: every "SelectionEntry" becomes
// an entry stored under its "DNS" key. Each entry starts from empty values, so an
// entry that lacks an element never takes its predecessor's value; likewise each
// "HeadendRTTInfo". Attributes are ignored.
class XmlAHSMgr : public XmlMgr
{
public:
    explicit XmlAHSMgr(CSelectionCache& cache) : m_cache(cache) {}

    void addElement(const std::string& name) override;
    void endElement(const std::string& name) override;
    void setElementValue(const std::string& value) override;
    void addAttribute(const std::string& name, const std::string& value) override;

private:
    CSelectionCache& m_cache;
    std::string m_element;
    std::string m_text;
    std::vector<CHeadendRTT> m_headends;
    std::uint32_t m_rtt = 0;
    std::uint64_t m_timestamp = 0;
    std::string m_headend;
    std::string m_key;
    std::string m_knownHeadends;
};
