/*
 * Decides whether a certificate covers the given server name. VerifyCertName gathers candidate
 * names from the certificate, returns at once on an exact match, and sets names with a "*" aside
 * for compareWildcardCertName, which runs only after every exact comparison has failed. Both
 * lower-case their inputs, so compareWildcardCertName can also be called on its own. When nothing
 * fits, the candidate names are logged.
 */
#include "CommonCrypt/Certificates/CVerifyServerName.h"

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "CommonCrypt/Certificates/CSubjectAltName.h"
#include "StatusCodes.h"

namespace
{
bool isAddressLiteral(const std::string& name)
{
    long status = 0;
    // The object is built only for the status its constructor reports: zero means the text parsed
    // as an address.
    CIPAddr address(status, name.c_str());
    return status == 0;
}

std::string joinNames(const std::list<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
    {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}
} // namespace

long CVerifyServerName::VerifyCertName(const std::string& serverName, const CSubjectAltName& altNames,
                                       const std::list<std::string>& commonNames)
{
    if (serverName.empty() || (altNames.m_dnsNames.empty() && altNames.m_ipAddresses.empty() && commonNames.empty()))
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const bool addressLiteral = isAddressLiteral(serverName);
    std::list<std::string> candidates;
    if (addressLiteral)
    {
        candidates = altNames.m_ipAddresses;
    }
    candidates.insert(candidates.end(), altNames.m_dnsNames.begin(), altNames.m_dnsNames.end());
    // With IP entries alone and a host name to check, this is false and candidates stays empty, so
    // verification fails without a look at commonNames.
    const bool fromCommonNames = altNames.m_dnsNames.empty() && altNames.m_ipAddresses.empty();
    if (fromCommonNames)
    {
        candidates = commonNames;
    }

    const std::string server = CStringUtils::toLower(serverName);
    std::list<std::string> wildcards;
    for (const auto& candidate : candidates)
    {
        const std::string name = CStringUtils::toLower(candidate);
        if (name.find('*') != std::string::npos)
        {
            wildcards.push_back(name);
        }
        else if (name == server)
        {
            return 0;
        }
    }
    // A wildcard names hosts, never addresses.
    if (!addressLiteral)
    {
        for (const auto& pattern : wildcards)
        {
            const long status = compareWildcardCertName(server, pattern);
            if (status == 0)
            {
                return 0;
            }
            // A plain mismatch moves on to the next pattern; any other error ends the whole check.
            if (status != CERTIFICATE_ERROR_VERIFY_NAME_FAILED)
            {
                VQC_LOG_RETURN_CODE('E', "CCapiCertUtils::matchCertName", status, nullptr, nullptr);
                return status;
            }
        }
    }
    const std::string details = "Server Name:\n" + serverName + "\n" +
                                (fromCommonNames ? "Common Name(s):\n" : "Subject Alternate Name(s):\n") +
                                joinNames(candidates);
    VQC_LOG_DEBUG('E', "Certificate name verification has failed.\n\n%s", details.c_str());
    return CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
}

long CVerifyServerName::compareWildcardCertName(const std::string& serverName, const std::string& certName)
{
    const std::string server = CStringUtils::toLower(serverName);
    const std::string pattern = CStringUtils::toLower(certName);
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (pattern.find('*', star + 1) != std::string::npos)
    {
        return CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
    }
    // The "*" ends the first label, and at least two labels follow it.
    const std::size_t firstDot = pattern.find('.');
    if (firstDot != star + 1 || pattern.find('.', firstDot + 1) == std::string::npos)
    {
        return CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
    }
    // The "*" covers the rest of the server's first label, which must not be empty.
    const std::size_t serverDot = server.find('.');
    // With "gw*.corp.example" star is 2, so "gw1.corp.example" (serverDot 3) goes on,
    // "g.corp.example" (serverDot 1) is too short for the prefix, and "gw.corp.example" (serverDot
    // 2) also goes on, with the "*" covering nothing.
    if (serverDot == std::string::npos || serverDot == 0 || serverDot < star)
    {
        return CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
    }
    const bool prefixMatches = server.compare(0, star, pattern, 0, star) == 0;
    // Comparing from the first dot to the end keeps the "*" inside one label: for
    // "a.b.corp.example" the rest is ".b.corp.example", which differs from ".corp.example".
    const bool restMatches = server.compare(serverDot, std::string::npos, pattern, firstDot, std::string::npos) == 0;
    return prefixMatches && restMatches ? 0 : CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
}
