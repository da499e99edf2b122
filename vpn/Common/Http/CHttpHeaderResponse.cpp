/*
 * Reads the status line of a reply and answers questions about its code, redirect target, cookies,
 * proxy challenges and content type. The first line supplies the protocol word and code, and the
 * base class parses the fields from the same text. The proxy methods build on one another: the
 * realm is searched in the parameters of one challenge, and those are given only for a 407 reply
 * that carries a challenge. Replacing the code with setResponseCode changes the answers of the
 * code tests and of these proxy methods.
 */
#include "Common/Http/CHttpHeaderResponse.h"

namespace
{
const char* const kProxyAuthenticate = "Proxy-Authenticate";
const char* const kRealmPrefix = "realm=";
} // namespace

// Hides CHttpHeader::set, which is not virtual: a call through a CHttpHeader reference would
// replace the fields but keep the protocol word and code of the earlier reply.
bool CHttpHeaderResponse::set(const std::string& text)
{
    if (text.empty())
    {
        return false;
    }
    const std::string statusLine = text.substr(0, text.find('\n'));
    std::string version = getHttpVersionFromLine(statusLine);
    if (version.empty())
    {
        return false;
    }
    std::string code = getHttpResponseCodeFromLine(statusLine);
    if (code.empty())
    {
        return false;
    }
    // The fields are replaced only after both words were found, and the words are stored last, so
    // a refused block changes nothing.
    if (!CHttpHeader::set(text))
    {
        return false;
    }
    m_version = std::move(version);
    m_responseCode = std::move(code);
    return true;
}

std::string CHttpHeaderResponse::getHttpVersionFromLine(std::string line)
{
    TrimWhiteSpace(line);
    const std::string word = line.substr(0, line.find(' '));
    return word.substr(0, word.find('/'));
}

std::string CHttpHeaderResponse::getHttpResponseCodeFromLine(std::string line)
{
    // The line still ends in the carriage return that stood before the line feed; untrimmed,
    // "HTTP/1.1 200\r" would give the code "200\r".
    TrimWhiteSpace(line);
    const std::string::size_type blank = line.find(' ');
    if (blank == std::string::npos)
    {
        return {};
    }
    const std::string::size_type start = blank + 1;
    // For "HTTP/1.1 200 OK" the blank is at 8, start is 9 and the next blank is at 12, so three
    // characters are taken. Without a second blank the count is huge and substr stops at the end
    // of the line.
    return line.substr(start, line.find(' ', start) - start);
}

bool CHttpHeaderResponse::isResponseCode(const std::string& pattern) const
{
    if (pattern.length() != m_responseCode.length())
    {
        return false;
    }
    for (std::string::size_type i = 0; i < pattern.length(); ++i)
    {
        // Only the pattern's 'x' is a wildcard: "4xx" matches "404" but not "302".
        if (pattern[i] != 'x' && pattern[i] != m_responseCode[i])
        {
            return false;
        }
    }
    return true;
}

bool CHttpHeaderResponse::isRedirect() const
{
    return m_responseCode.length() == 3 && m_responseCode[0] == '3';
}

bool CHttpHeaderResponse::isProxyAuthRequest() const
{
    return m_responseCode == "407" && getFieldCount(kProxyAuthenticate) > 0;
}

std::list<std::string> CHttpHeaderResponse::getCookies() const
{
    return getFieldValues("Set-cookie");
}

int CHttpHeaderResponse::getCookieCount() const
{
    return getFieldCount("Set-cookie");
}

std::string CHttpHeaderResponse::getLocation() const
{
    return getFieldValueUnique("Location");
}

std::list<std::string> CHttpHeaderResponse::getProxyAuthStrings() const
{
    return getFieldValues(kProxyAuthenticate);
}

std::list<std::string> CHttpHeaderResponse::getProxyAuthSchemes() const
{
    std::list<std::string> schemes;
    if (!isProxyAuthRequest())
    {
        return schemes;
    }
    for (const std::string& challenge : getProxyAuthStrings())
    {
        std::string scheme;
        std::string params;
        splitChallenge(challenge, scheme, params);
        if (scheme.empty())
        {
            break;
        }
        schemes.push_back(scheme);
    }
    return schemes;
}

std::string CHttpHeaderResponse::getProxyAuthParams(const std::string& scheme) const
{
    if (!isProxyAuthRequest())
    {
        return {};
    }
    for (const std::string& challenge : getProxyAuthStrings())
    {
        std::string challengeScheme;
        std::string params;
        splitChallenge(challenge, challengeScheme, params);
        // A challenge that is a scheme word alone has no parameters and is passed over, so a later
        // one of the same scheme can still answer.
        if (challengeScheme == scheme && !params.empty())
        {
            return params;
        }
    }
    return {};
}

std::string CHttpHeaderResponse::getProxyAuthRealm(const std::string& scheme) const
{
    const std::string params = getProxyAuthParams(scheme);
    std::string realm;
    std::string::size_type start = 0;
    // With realm="corp",nonce=1 the comma is at 12, so the first item gives "corp" with its
    // quotes. The second item ends at the length, 20, which makes start 21 and ends the loop.
    while (start <= params.length())
    {
        std::string::size_type comma = params.find(',', start);
        if (comma == std::string::npos)
        {
            comma = params.length();
        }
        const std::string item = params.substr(start, comma - start);
        if (item.starts_with(kRealmPrefix))
        {
            const std::string value = item.substr(std::char_traits<char>::length(kRealmPrefix));
            if (value.empty())
            {
                break;
            }
            realm = value;
        }
        start = comma + 1;
    }
    return realm;
}

std::string CHttpHeaderResponse::getContentType() const
{
    return getFieldValueUnique("Content-Type");
}

bool CHttpHeaderResponse::isContentTypeText() const
{
    return getContentType().starts_with("text/");
}

bool CHttpHeaderResponse::isContentTypeHTML() const
{
    return contentTypeContains("text/html");
}

bool CHttpHeaderResponse::isContentTypeXML() const
{
    return contentTypeContains("text/xml");
}

bool CHttpHeaderResponse::isContentTypePLAINTEXT() const
{
    return contentTypeContains("text/plain");
}

bool CHttpHeaderResponse::isContentTypePKCS12() const
{
    return contentTypeContains("application/x-pkcs12");
}

bool CHttpHeaderResponse::hasVarekHeader() const
{
    // Two fields of the first name do not count, but a single one of the second name still gives
    // true.
    return getFieldCount("X-Quilvane-Version") == 1 || getFieldCount("X-Aggregate-Auth") == 1;
}

void CHttpHeaderResponse::splitChallenge(const std::string& challenge, std::string& scheme, std::string& params)
{
    const std::string::size_type blank = challenge.find(' ');
    scheme = challenge.substr(0, blank);
    params = blank == std::string::npos ? std::string() : challenge.substr(blank + 1);
}

bool CHttpHeaderResponse::contentTypeContains(const char* type) const
{
    // A substring search, so parameters behind the type do no harm: "text/html; charset=utf-8" is
    // still HTML.
    return getContentType().find(type) != std::string::npos;
}
