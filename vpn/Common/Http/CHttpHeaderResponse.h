#pragma once

#include <list>
#include <string>

#include "Common/Http/CHttpHeader.h"

// A parsed HTTP response header: the status line's protocol word and status code
// beside the fields, with the questions that the gateway conversation and the
// transport ask of a reply. Both texts stay empty until a successful set.
class CHttpHeaderResponse : public CHttpHeader
{
public:
    CHttpHeaderResponse() = default;
    ~CHttpHeaderResponse() override = default;
    CHttpHeaderResponse(const CHttpHeaderResponse&) = default;
    CHttpHeaderResponse& operator=(const CHttpHeaderResponse&) = default;

    // Parses a whole response block: the status line (the text up to the first line
    // feed), then the fields as CHttpHeader::set does; the status line drops out
    // there because it holds no colon. False, with protocol word, code and fields
    // left as they were, for an empty text or a status line that yields no protocol
    // word or no code.
    bool set(const std::string& text);

    // The first word of the trimmed line, up to its first "/"; "HTTP" for
    // "HTTP/1.1 200 OK".
    static std::string getHttpVersionFromLine(std::string line);
    // The second word of the trimmed line; empty for a line without a blank or with
    // two blanks in a row after the first word.
    static std::string getHttpResponseCodeFromLine(std::string line);

    const std::string& getVersion() const { return m_version; }
    const std::string& getResponseCode() const { return m_responseCode; }
    // Puts another code in place of the parsed one (the code libcurl reported).
    void setResponseCode(const std::string& code) { m_responseCode = code; }

    // True when the pattern is as long as the code and each character is a
    // lower-case 'x' or equals the code's character there ("4xx").
    bool isResponseCode(const std::string& pattern) const;
    // A three-character code beginning with 3.
    bool isRedirect() const;
    bool isRedirectFound() const { return m_responseCode == "302"; }
    bool isNotFound() const { return m_responseCode == "404"; }
    bool isOk() const { return m_responseCode == "200"; }
    // 407 with at least one Proxy-Authenticate field.
    bool isProxyAuthRequest() const;

    // Every Set-Cookie value in arrival order, and their number.
    std::list<std::string> getCookies() const;
    int getCookieCount() const;
    // The single Location value; empty when there is none or more than one.
    std::string getLocation() const;

    // Every Proxy-Authenticate value, whatever the status code.
    std::list<std::string> getProxyAuthStrings() const;
    // Empty unless isProxyAuthRequest(); else the scheme word of each challenge in
    // arrival order, stopping at the first challenge that yields no word.
    std::list<std::string> getProxyAuthSchemes() const;
    // Empty unless isProxyAuthRequest(); else the parameter text of the first
    // challenge whose scheme equals the given one exactly and whose parameter text
    // is not empty.
    std::string getProxyAuthParams(const std::string& scheme) const;
    // The realm in getProxyAuthParams(scheme): of the comma-separated items, those
    // beginning at their first character with "realm=" give the realm (the last
    // wins; quotes stay); an item that is exactly "realm=" ends the scan.
    std::string getProxyAuthRealm(const std::string& scheme) const;

    int getGenericFieldCount(const std::string& name) const { return getFieldCount(name); }
    std::string getUniqueGenericFieldValue(const std::string& name) const { return getFieldValueUnique(name); }

    // The single Content-Type value; the tests below compare case-sensitively.
    std::string getContentType() const;
    bool isContentTypeText() const;
    bool isContentTypeHTML() const;
    bool isContentTypeXML() const;
    bool isContentTypePLAINTEXT() const;
    bool isContentTypePKCS12() const;

    // Exactly one X-Quilvane-Version field, or else exactly one X-Aggregate-Auth
    // field: the reply comes from a secure gateway of this product.
    bool hasVarekHeader() const;

private:
    // The scheme word of a challenge (up to its first blank) and the text after
    // that blank, unchanged.
    static void splitChallenge(const std::string& challenge, std::string& scheme, std::string& params);
    bool contentTypeContains(const char* type) const;

    std::string m_version;
    std::string m_responseCode;
};
