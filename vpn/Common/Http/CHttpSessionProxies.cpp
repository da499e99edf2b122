/*
 * Hands out a session's proxies one at a time, consuming the list as it goes, and copies text into
 * caller buffers.
 */
#include "Common/Http/CHttpSessionProxies.h"

#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CHttpSessionProxies::CHttpSessionProxies(const std::list<std::string>& proxies, const std::string& user,
                                         const std::string& password)
    : m_remaining(proxies), m_user(user), m_password(password)
{
}

bool CHttpSessionProxies::Next()
{
    std::string next;
    while (next.empty() && !m_remaining.empty())
    {
        next = m_remaining.front();
        m_remaining.pop_front();
    }
    // Reached with an empty string only once the list is used up; m_current then keeps the
    // previous proxy.
    if (next.empty())
    {
        VQC_LOG_DEBUG_AS("setNextProxy", 'E', "Invalid Proxy address specified");
        return false;
    }
    m_current = next;
    return true;
}

void CHttpSessionProxies::ClearCredentials()
{
    m_user = SecureString<std::string>();
    m_password = SecureString<std::string>();
}

long CHttpSessionProxies::CopyOut(const std::string& text, char* buffer, unsigned long& size)
{
    // Saved because size is overwritten next. For "abc", an offer of 4 copies and 3 fails, with
    // size 4 either way.
    const unsigned long offered = size;
    size = text.length() + 1;
    if (buffer == nullptr || text.length() >= offered)
    {
        return HTTP_SESSION_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), text.length() + 1);
    return 0;
}
