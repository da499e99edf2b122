#pragma once

#include <map>
#include <string>

#include "Common/Foundation/Conversion/CIniSection.h"

// The sections of INI text files, by name (case-sensitive, in byte order).
//
// A line is read as it stands except for its leading spaces and tabs: blank lines
// and lines starting with "#" or ";" are skipped; "[name]" (a name of at least one
// character, the rest of the line ignored) starts a section, replacing any earlier
// section of that name; "key=value" (the key not empty) sets a value of the
// current section, spaces and a trailing carriage return included. Key lines
// before the first section and all other lines are ignored.
class CIniFile
{
public:
    // Adds the file's sections to those already loaded: false only when the file
    // cannot be opened.
    bool LoadFile(const std::string& path);
    // True and a copy of the section when it exists.
    bool GetSection(const std::string& name, CIniSection& section) const;
    // The first section, in name order, that holds key with exactly this value.
    bool FindSectionWithAVP(const std::string& key, const std::string& value, CIniSection& section) const;
    // The first section, in name order, that holds key.
    bool FindFirstSectionWithAttribute(const std::string& key, CIniSection& section) const;

private:
    std::map<std::string, CIniSection> m_sections;
};
