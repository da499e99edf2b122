/*
 * Collects the trusted HTTPS servers of a profile section and converts between them and their rule
 * text. A reader announces an element, then its value, then its end; the value lands in the entry
 * that m_current points to, in the field that m_currentElement names. getFormattedPrefValue turns
 * the entries into rules, and getTrustedServerDetails takes a single rule apart without touching
 * the list.
 */
#include "Api/Config/SecureTNDServerList.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "Common/Foundation/Utility/CStringUtils.h"

const std::string TrustedHttpsHost::Address = "Address";
const std::string TrustedHttpsHost::Port = "Port";
const std::string TrustedHttpsHost::CertificateHash = "CertificateHash";
const std::string TrustedHttpsHost::TrustedHttpsServer = "TrustedHttpsServer";

const std::string SecureTNDServerList::SecureTNDRuleDelimiter = "!";

// m_current can be copied as it is because it is an index, not an iterator: in the copied list it
// selects the matching entry.
SecureTNDServerList::SecureTNDServerList(const SecureTNDServerList& other)
    : m_hosts(other.m_hosts), m_current(other.m_current), m_currentElement(other.m_currentElement)
{
}

SecureTNDServerList& SecureTNDServerList::operator=(const SecureTNDServerList& other)
{
    if (&other != this)
    {
        m_hosts = other.m_hosts;
        m_current = other.m_current;
        m_currentElement = other.m_currentElement;
    }
    return *this;
}

void SecureTNDServerList::setActiveElement(const std::string& name)
{
    m_currentElement = name;
    if (name == TrustedHttpsHost::TrustedHttpsServer)
    {
        // The opening tag itself creates the entry, so a server with no child elements still
        // appears in the list, with empty fields.
        m_hosts.emplace_back();
        m_current = static_cast<long>(m_hosts.size()) - 1;
    }
}

void SecureTNDServerList::setActiveElementValue(const std::string& value)
{
    // Values that arrive outside a server entry are dropped. The check also keeps std::next from
    // being given -1.
    if (m_currentElement.empty() || m_current < 0)
    {
        return;
    }
    TrustedHttpsHost& host = *std::next(m_hosts.begin(), m_current);
    if (m_currentElement == TrustedHttpsHost::Address)
    {
        host.m_address = value;
    }
    else if (m_currentElement == TrustedHttpsHost::Port)
    {
        host.m_port = value;
    }
    else if (m_currentElement == TrustedHttpsHost::CertificateHash)
    {
        host.m_certificateHash = value;
    }
}

void SecureTNDServerList::setEndElement(const std::string& name)
{
    if (name == TrustedHttpsHost::TrustedHttpsServer)
    {
        // No entry receives values from here until the next server element opens.
        m_current = -1;
        m_currentElement.clear();
    }
}

std::string SecureTNDServerList::getFormattedPrefValue() const
{
    std::string text;
    for (const TrustedHttpsHost& host : m_hosts)
    {
        // Every rule holds two delimiters, so the text is never empty after the first.
        if (!text.empty())
        {
            text += ",";
        }
        // An empty port still leaves both delimiters, as in "srv!!ab", so the hash keeps its place
        // when the rule is split.
        text += host.m_address + SecureTNDRuleDelimiter + host.m_port + SecureTNDRuleDelimiter + host.m_certificateHash;
    }
    return text;
}

bool SecureTNDServerList::getTrustedServerDetails(const std::string& rule, std::string& server, unsigned short& port,
                                                  std::string& hash)
{
    if (rule.empty())
    {
        return false;
    }
    const auto first = rule.find(SecureTNDRuleDelimiter);
    const auto last = rule.rfind(SecureTNDRuleDelimiter);
    // The rule "srv!8443!AB" gives server "srv", port 8443 and hash "ab". A rule that starts with
    // the delimiter has no server and fails, with port and hash left unset.
    server = first == std::string::npos ? rule : rule.substr(0, first);
    if (server.empty())
    {
        return false;
    }
    std::string portText;
    if (first == std::string::npos)
    {
        portText = rule;
    }
    else if (first == last)
    {
        portText = rule.substr(first + 1);
    }
    else
    {
        portText = rule.substr(first + 1, last - first - 1);
    }
    port = 443;
    if (!portText.empty())
    {
        // strtol reports overflow only through errno and does not reset it, so an old error would
        // otherwise reject a good port. Text without leading digits gives 0 and, like "70000",
        // falls back to 443.
        errno = 0;
        const long number = std::strtol(portText.c_str(), nullptr, 10);
        if (errno == 0 && number >= 1 && number <= 65535)
        {
            port = static_cast<unsigned short>(number);
        }
    }
    hash = CStringUtils::toLower(last == std::string::npos ? rule : rule.substr(last + 1));
    return true;
}

void SecureTNDServerList::clearTrustedHttpHostList()
{
    m_hosts.clear();
    // The index must go with the entries, or the next value would be written past the end of the
    // empty list.
    m_current = -1;
}
