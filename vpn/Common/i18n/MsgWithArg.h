#pragma once

#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"

// A translatable message: its id (the English text, with printf-style
// conversions) and the text arguments that fill them, in the order added. Both
// are wiped when replaced or destroyed. MsgCatalog translates and formats it.
class MsgWithArg
{
public:
    MsgWithArg() = default;
    // The id must not be null.
    explicit MsgWithArg(const char* message);
    virtual ~MsgWithArg() = default;

    // Wipes the current id and stores the new one (not null).
    void setMessage(const char* message);
    bool isMessageEmpty() const;
    const char* getMessage() const;

    // Appends one argument (not null) at the end of the list.
    void addArgument(const char* argument);
    void addArgument(const std::string& argument);

private:
    friend class MsgCatalog;

    SecureString<std::string> m_message;
    std::vector<SecureString<std::string>> m_arguments;
};
