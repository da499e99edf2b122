#pragma once

#include <string>
#include <vector>

// Reads one file whole, as bytes or as text.
class FileUtility
{
public:
    explicit FileUtility(const std::string& path);

    // The file's bytes; result is 0, or GLOBAL_ERROR_UNKNOWN with an empty result
    // when the file cannot be opened or read.
    std::vector<unsigned char> readBytes(long& result) const;
    // The file's text; result as for readBytes.
    std::string readString(long& result) const;

    // The text after the last '.' of name, in lower case; empty without a '.'.
    static std::string getFileExtension(const std::string& name);

private:
    std::string m_path;
};
