/*
 * Reads a whole file into memory at each call and takes extensions from file names. The object
 * holds just the path, and the bytes are copied from the text form, so both readers report errors
 * alike.
 */
#include "Common/Foundation/Utility/FileUtility.h"

#include <fstream>
#include <iterator>

#include "Common/Foundation/Utility/CStringUtils.h"
#include "StatusCodes.h"

FileUtility::FileUtility(const std::string& path) : m_path(path) {}

std::vector<unsigned char> FileUtility::readBytes(long& result) const
{
    const std::string text = readString(result);
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::string FileUtility::readString(long& result) const
{
    // Failure is set first, so both early returns report it; an empty file still ends with 0.
    result = GLOBAL_ERROR_UNKNOWN;
    std::ifstream file(m_path, std::ios::in | std::ios::binary);
    if (!file.is_open())
    {
        return {};
    }
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
    {
        return {};
    }
    result = 0;
    return text;
}

std::string FileUtility::getFileExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
    {
        return {};
    }
    return CStringUtils::toLower(name.substr(dot + 1));
}
