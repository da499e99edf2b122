#pragma once

#include <list>
#include <string>

#include "Common/Foundation/Utility/SecureString.h"

// The proxies of a probe session: the list its creator gave, tried in turn from
// the front, the current one, and the proxy credentials (wiped when cleared and
// when the session goes). One thread at a time, the session's.
class CHttpSessionProxies
{
public:
    CHttpSessionProxies(const std::list<std::string>& proxies, const std::string& user, const std::string& password);

    // No entry is left to try.
    bool Empty() const { return m_remaining.empty(); }
    // The next non-empty entry becomes the current proxy (empty entries are
    // dropped); false, logged as setNextProxy's, when the list runs out first.
    bool Next();
    const std::string& Current() const { return m_current; }
    const SecureString<std::string>& User() const { return m_user; }
    const SecureString<std::string>& Password() const { return m_password; }
    void ClearCredentials();

    // text with its NUL into buffer when it is shorter than size; size becomes its
    // length plus one. HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER otherwise.
    [[nodiscard]] static long CopyOut(const std::string& text, char* buffer, unsigned long& size);

private:
    std::list<std::string> m_remaining;
    std::string m_current;
    SecureString<std::string> m_user;
    SecureString<std::string> m_password;
};
