/*
 * Gives the XML tests a consumer that notes what a parser reports, and a reader for whole files.
 * Each callback appends one string to events, so a test can compare content and order in one step.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Foundation/Xml/XmlMgr.h"

// Records parser events as "<name", "@name=value", "text:chunk" and ">name".
class RecordingXmlMgr : public XmlMgr
{
public:
    void addElement(const std::string& name) override { events.push_back("<" + name); }
    void endElement(const std::string& name) override { events.push_back(">" + name); }
    void setElementValue(const std::string& value) override { events.push_back("text:" + value); }
    void addAttribute(const std::string& name, const std::string& value) override
    {
        events.push_back("@" + name + "=" + value);
    }

    std::vector<std::string> events;
};

// A file that cannot be opened gives an empty string.
inline std::string readFixture(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
