#pragma once

#include <string>

#include "Common/IPC/CIPCTLV.h"

// The kind of a text the agent wants shown, 1 to 10; the receiver maps it to the
// kind of notice it shows.
enum USER_MESSAGE_TYPE : int
{
    USER_MESSAGE_TYPE_FIRST = 1,
    USER_MESSAGE_TYPE_LAST = 10
};

// A text the agent wants shown to the user: either a list of texts, each with a
// flag saying whether it is a catalogue key, or one text with positional arguments.
class CUserMessageTlv : public CIPCTLV
{
public:
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_MESSAGE_TYPE = 1,
        ATTR_MESSAGE_TEXT = 2,
        ATTR_MESSAGE_ARG = 3,
        ATTR_ARGUMENT_COUNT = 4,
        ATTR_MESSAGES = 5,
        ATTR_TRANSLATE_FLAGS = 6,
        ATTR_MESSAGE_COUNT = 7
    };

    // TLV_ERROR_BAD_PARAMETER for a kind outside 1 to 10.
    CUserMessageTlv(long& status, USER_MESSAGE_TYPE kind);
    // TLV_ERROR_BAD_PARAMETER unless the frame is id 5, type 3.
    CUserMessageTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long AddMessage(const std::string& text, bool translate);
    [[nodiscard]] long GetMessage(unsigned index, std::string& text, bool& translate) const;

    using CIPCTLV::getMessageType;
    [[nodiscard]] long getMessageType(std::uint16_t& kind) const { return GetInfoByType(ATTR_MESSAGE_TYPE, kind); }
    [[nodiscard]] long getMessageText(std::string& text) const { return getStringValue(ATTR_MESSAGE_TEXT, text); }
    [[nodiscard]] long getMessageArg(unsigned index, std::string& arg) const
    {
        return getStringValue(ATTR_MESSAGE_ARG, arg, index);
    }
    [[nodiscard]] long getArgumentCount(std::uint16_t& count) const
    {
        return GetInfoByType(ATTR_ARGUMENT_COUNT, count);
    }
    [[nodiscard]] long GetMessageCount(std::uint16_t& count) const { return GetInfoByType(ATTR_MESSAGE_COUNT, count); }
};
