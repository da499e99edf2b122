#include "Common/i18n/MsgWithArg.h"

#include <cstring>
#include <functional>

MsgWithArg::MsgWithArg(const char* message) : m_message(message) {}

void MsgWithArg::setMessage(const char* message)
{
    std::string& stored = m_message;
    if (message == nullptr ||
        (std::less_equal<>()(stored.data(), message) && std::less_equal<>()(message, stored.data() + stored.size())))
    {
        // Null raises std::logic_error; a part of the current id is copied first.
        m_message = SecureString<std::string>(message);
        return;
    }
    // Stored in place, without a temporary copy: the wiped string grows while
    // empty, so no character is left behind in a released block.
    SecureString<std::string>::Reset(stored);
    const std::size_t length = std::strlen(message);
    stored.reserve(length);
    stored.append(message, length);
}

bool MsgWithArg::isMessageEmpty() const
{
    return m_message.length() == 0;
}

const char* MsgWithArg::getMessage() const
{
    return m_message.c_str();
}

void MsgWithArg::addArgument(const char* argument)
{
    m_arguments.emplace_back(argument);
}

void MsgWithArg::addArgument(const std::string& argument)
{
    m_arguments.emplace_back(argument);
}
