#pragma once

#include <list>
#include <map>
#include <string>

#include "ClientType.h"

// Small static helpers of the API.
class ApiUtil
{
public:
    ApiUtil() = default;
    virtual ~ApiUtil() = default;

    // printf-style text of at most 127 characters; longer results are cut.
    static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // Replaces to by a copy of from that shares no storage with it.
    static void ApiStringMapCopy(const std::map<std::string, std::string>& from,
                                 std::map<std::string, std::string>& to);
    static void ApiStringListCopy(const std::list<std::string>& from, std::list<std::string>& to);
    static std::string getClientTypeStr(ClientType type);

    static const std::string EmptyString;
};
