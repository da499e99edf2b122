/*
 * Copies an XML document for the log and replaces the content of secret elements with a fixed
 * mask. Mask works on the raw text without building a tree: it goes from one "<" to the next, asks
 * isSecretElement about the name found there, and lets findEndTag tell where the hidden content
 * stops. Everything up to and including the start tag is copied, then the mask is written and
 * scanning resumes at the end tag, which is copied like ordinary text. Nothing is kept between
 * calls.
 */
#include "Api/Gateway/AggAuthMask.h"

#include <algorithm>
#include <cctype>

namespace
{
const char kMask[] = "****";

// Whether an element of this name carries a secret: one of the words of its name
// (split at "-", "_", "." and ":") names the session, a password, a PIN, a
// challenge answer, a token, a cookie or a secret.
bool isSecretElement(const std::string& name)
{
    // These are compared with whole lower-case words, so "Session-Token" matches through "session"
    // while "pinned" does not match "pin". Run-together names such as "sessionid" need an entry of
    // their own.
    static const char* const kWords[] = {"session",  "sessionid", "passwd", "passcode", "pin",   "syspin",
                                         "whichpin", "token",     "cookie", "answer",   "secret"};
    std::string::size_type start = 0;
    while (start <= name.length())
    {
        std::string::size_type end = name.find_first_of("-_.:", start);
        if (end == std::string::npos)
        {
            end = name.length();
        }
        std::string word = name.substr(start, end - start);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Only "password" is searched for inside a word, so "newpassword" matches too.
        if (word.find("password") != std::string::npos ||
            std::any_of(std::begin(kWords), std::end(kWords), [&word](const char* secret) { return word == secret; }))
        {
            return true;
        }
        // After the last word end is the name's length, so start passes it and the loop ends.
        start = end + 1;
    }
    return false;
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == ':';
}

// The position of the end tag "</name" (followed by blanks and ">") at or after
// from, skipping CDATA sections, whose text may itself look like an end tag;
// npos when there is none.
std::string::size_type findEndTag(const std::string& text, const std::string& name, std::string::size_type from)
{
    const std::string endTag = "</" + name;
    std::string::size_type at = from;
    while (at < text.length())
    {
        const std::string::size_type tag = text.find('<', at);
        if (tag == std::string::npos)
        {
            return std::string::npos;
        }
        if (text.compare(tag, 9, "<![CDATA[") == 0)
        {
            const std::string::size_type close = text.find("]]>", tag + 9);
            if (close == std::string::npos)
            {
                return std::string::npos;
            }
            at = close + 3;
            continue;
        }
        if (text.compare(tag, endTag.length(), endTag) == 0)
        {
            std::string::size_type after = tag + endTag.length();
            while (after < text.length() && std::isspace(static_cast<unsigned char>(text[after])) != 0)
            {
                ++after;
            }
            // Without this check "</pin" would also match the start of "</pins>".
            if (after < text.length() && text[after] == '>')
            {
                return tag;
            }
        }
        at = tag + 1;
    }
    return std::string::npos;
}
} // namespace

std::string AggAuthMask::Mask(const std::string& xml)
{
    std::string masked;
    masked.reserve(xml.length());
    std::string::size_type at = 0;
    while (at < xml.length())
    {
        const std::string::size_type open = xml.find('<', at);
        if (open == std::string::npos)
        {
            break;
        }
        std::string::size_type nameEnd = open + 1;
        while (nameEnd < xml.length() && isNameChar(xml[nameEnd]))
        {
            ++nameEnd;
        }
        const std::string name = xml.substr(open + 1, nameEnd - open - 1);
        const std::string::size_type close = xml.find('>', nameEnd);
        // End tags, comments and declarations give an empty name because "/", "!" and "?" are not
        // name characters. A tag ending in "/>" has no text to hide.
        if (name.empty() || close == std::string::npos || xml[close - 1] == '/' || !isSecretElement(name))
        {
            // Only the "<" is consumed, so the tag's remaining characters are copied by a later
            // append.
            masked.append(xml, at, open + 1 - at);
            at = open + 1;
            continue;
        }
        // For "<pin>12</pin>" this copies "<pin>", findEndTag returns 7, and the result is
        // "<pin>****</pin>".
        masked.append(xml, at, close + 1 - at);
        const std::string::size_type end = findEndTag(xml, name, close + 1);
        masked += kMask;
        // Without an end tag the rest is dropped, so a document cut off inside a secret shows the
        // mask instead of the secret.
        at = end == std::string::npos ? xml.length() : end;
    }
    if (at < xml.length())
    {
        masked.append(xml, at, std::string::npos);
    }
    return masked;
}
