#include "Common/i18n/MsgWithArg.h"

MsgWithArg::MsgWithArg(const char* message) : m_message(message) {}

void MsgWithArg::setMessage(const char* message)
{
    m_message = SecureString<std::string>(message);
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
