/*
 * Formats short texts in a fixed buffer, copies string containers and names client types, without
 * keeping state between calls.
 */
#include "Common/Foundation/Utility/ApiUtil.h"

#include <cstdarg>

#include "Common/Foundation/Utility/SafeString.h"

const std::string ApiUtil::EmptyString;

std::string ApiUtil::format(const char* fmt, ...)
{
    char buffer[128] = {};
    va_list args;
    va_start(args, fmt);
    safe_vsnprintfA(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return std::string(buffer);
}

void ApiUtil::ApiStringMapCopy(const std::map<std::string, std::string>& from, std::map<std::string, std::string>& to)
{
    // Going through c_str() below makes fresh strings and ends each at its first null character,
    // so "ab", a null and "cd" is copied as "ab". from and to must be different objects, since to
    // is cleared first.
    to.clear();
    for (const auto& [key, value] : from)
    {
        to[std::string(key.c_str())] = std::string(value.c_str());
    }
}

void ApiUtil::ApiStringListCopy(const std::list<std::string>& from, std::list<std::string>& to)
{
    to.clear();
    for (const std::string& text : from)
    {
        to.emplace_back(text.c_str());
    }
}

std::string ApiUtil::getClientTypeStr(ClientType type)
{
    switch (type)
    {
    case ClientType_GUI:
        return "Client Type GUI";
    case ClientType_GUI_SBL:
        return "Client Type SBL GUI";
    case ClientType_CLI:
        return "Client Type CLI";
    case ClientType_MGMT:
        return "Client Type Management";
    }
    // Reached by a value outside the four cases.
    return "Client Type Unknown";
}
