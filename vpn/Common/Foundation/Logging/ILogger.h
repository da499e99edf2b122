#pragma once

#include <algorithm>
#include <string>

#include "Common/Foundation/Logging/LoggingTypes.h"

// A log sink: receives every finished line of the log front end. Called from
// many threads at once; implementations keep no mutable state.
class ILogger
{
public:
    // Writes one line; 0, or GLOBAL_ERROR_BAD_PARAMETER for a null line.
    [[nodiscard]] virtual long Log(Logging::Severity severity, const char* line, const char* messageName,
                                   Logging::MessageID messageId, Logging::DebugImportance importance) = 0;
    virtual ~ILogger() = default;

protected:
    // The line with every line feed replaced by a blank, so it stays one line in the sink.
    static std::string FlattenLine(const char* line)
    {
        std::string text(line);
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
};
