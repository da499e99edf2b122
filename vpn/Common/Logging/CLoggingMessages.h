#pragma once

#include <cstddef>

#include "Common/Logging/LoggingTypes.h"

// The catalogue of numbered log messages, grouped in sets of consecutive numbers.
class CLoggingMessages
{
public:
    struct Message
    {
        const char* name;
        Logging::Severity severity;
        const char* format;
    };

    struct MessageSet
    {
        Logging::MessageID first;
        size_t count;
        const Message* messages;
    };

    // The entry of a number; the fallback entry (UNKNOWN, severity 7, empty format)
    // for a number in no set.
    static const Message& GetLogMessage(Logging::MessageID id);
    // The set descriptors in lookup order.
    static const MessageSet* getTables(size_t& count);

    static const Message* get_message_set_0(size_t& count);
    static const Message* get_message_set_101(size_t& count);
    static const Message* get_message_set_201(size_t& count);
    static const Message* get_message_set_301(size_t& count);
    static const Message* get_message_set_3000(size_t& count);
    static const Message* get_message_set_6200(size_t& count);
};

// Numbers of the messages the front end and this system log.
enum : Logging::MessageID
{
    MID_DEBUG_MESSAGE_WITH_TID = 201,
    MID_DEBUG_RETURN_CODE_WITH_TID = 202,
    MID_VERBOSE_MESSAGE_WITH_TID = 203,
    MID_QVXAPI_I_CURRENT_PREFERENCES = 3010,
    MID_QVXAPI_I_STATE = 3020,
    MID_QVXAPI_I_NOTICE = 3021,
    MID_QVXAPI_I_INITIALIZING_API_INTERNALS = 3025,
    MID_QVXAPI_I_DISMANTLED_API_INTERNALS = 3035,
    MID_QVXAPI_I_STARTING_API = 3036,
    MID_QVXAPI_I_STOPPED_API = 3037,
};
