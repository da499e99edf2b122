/*
 * Compares the usages a caller requires with the extended-key-usage OIDs of a certificate. Verify
 * and VerifyMatchOne both start with prepare, which checks the input and has parseEKUs turn the
 * required text into a list of OIDs. They differ in the comparison: Verify goes through
 * compareEKUs and fails on the first missing usage, VerifyMatchOne succeeds on the first one
 * present. Both rest on compareEKU, which looks for one OID in the certificate's list.
 */
#include "CommonCrypt/Certificates/CVerifyExtKeyUsage.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// No name here holds a dot, and getEKUObjFromStr relies on that to tell a name from an OID.
const std::vector<std::pair<std::string, std::string>> CVerifyExtKeyUsage::sm_NameToOidTable = {
    {"serverAuth", "1.3.6.1.5.5.7.3.1"},      {"clientAuth", "1.3.6.1.5.5.7.3.2"},
    {"codeSign", "1.3.6.1.5.5.7.3.3"},        {"emailProtect", "1.3.6.1.5.5.7.3.4"},
    {"ipsecEndSystem", "1.3.6.1.5.5.7.3.5"},  {"ipsecTunnel", "1.3.6.1.5.5.7.3.6"},
    {"ipsecUser", "1.3.6.1.5.5.7.3.7"},       {"timeStamp", "1.3.6.1.5.5.7.3.8"},
    {"OCSPSign", "1.3.6.1.5.5.7.3.9"},        {"dvcs", "1.3.6.1.5.5.7.3.10"},
    {"ikeIntermediate", "1.3.6.1.5.5.8.2.2"},
};

// The order of the tests decides the status: an empty requirement is reported before a certificate
// without usages. Parsed entries are appended to oids, so callers pass in an empty list.
long CVerifyExtKeyUsage::prepare(const std::string& required, const std::list<std::string>& certOids,
                                 std::list<std::string>& oids)
{
    if (required.empty())
    {
        VQC_LOG_DEBUG('E', "Extended Key Usage is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (certOids.empty())
    {
        VQC_LOG_DEBUG('W', "No extended key usage");
        return CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND;
    }
    const long status = parseEKUs(required, oids);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyExtKeyUsage::parseEKU", status, nullptr, nullptr);
    }
    return status;
}

long CVerifyExtKeyUsage::Verify(const std::string& required, const std::list<std::string>& certOids)
{
    std::list<std::string> oids;
    const long status = prepare(required, certOids, oids);
    if (status != 0)
    {
        return status;
    }
    if (!compareEKUs(oids, certOids))
    {
        VQC_LOG_DEBUG('W', "Extended key usage verification failed");
        return CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED;
    }
    return 0;
}

long CVerifyExtKeyUsage::VerifyMatchOne(const std::string& required, const std::list<std::string>& certOids)
{
    std::list<std::string> oids;
    const long status = prepare(required, certOids, oids);
    if (status != 0)
    {
        return status;
    }
    // For "serverAuth,clientAuth" a certificate that holds only 1.3.6.1.5.5.7.3.2 passes here in
    // the second round, while Verify rejects it.
    for (const auto& oid : oids)
    {
        if (oid.empty())
        {
            VQC_LOG_DEBUG('W', "Test EKU object is empty");
            continue;
        }
        if (compareEKU(oid, certOids))
        {
            return 0;
        }
    }
    VQC_LOG_DEBUG('W', "Unable to find any of the following extended key usages in the certificate: %s",
                  required.c_str());
    return CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED;
}

long CVerifyExtKeyUsage::parseEKUs(const std::string& required, std::list<std::string>& oids)
{
    if (required.empty())
    {
        VQC_LOG_DEBUG('E', "Extended Key usage is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    std::size_t start = 0;
    // start may equal size(), which substr accepts. For "dvcs," the second round starts at 5,
    // yields an empty token, moves start to 6 and so ends the loop.
    while (start <= required.size())
    {
        std::size_t comma = required.find(',', start);
        if (comma == std::string::npos)
        {
            comma = required.size();
        }
        const std::string token = required.substr(start, comma - start);
        start = comma + 1;
        // Doubled and trailing commas are tolerated by this skip; getEKUObjFromStr would answer an
        // empty token with an error and end the parse.
        if (token.empty())
        {
            continue;
        }
        std::string oid;
        const long status = getEKUObjFromStr(token, oid);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CVerifyExtKeyUsage::getEKUObjFromStr", status, nullptr, nullptr);
            return status;
        }
        oids.push_back(oid);
    }
    return 0;
}

long CVerifyExtKeyUsage::getEKUObjFromStr(const std::string& token, std::string& oid)
{
    oid.clear();
    if (token.empty())
    {
        VQC_LOG_DEBUG('E', "Extended Key Usage is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // A token with a dot is taken over as it stands, so it has to be written just as in the
    // certificate's list to match later.
    if (token.find('.') != std::string::npos)
    {
        oid = token;
        return 0;
    }
    for (const auto& [name, value] : sm_NameToOidTable)
    {
        if (name == token)
        {
            oid = value;
            break;
        }
    }
    return 0;
}

bool CVerifyExtKeyUsage::compareEKUs(const std::list<std::string>& required, const std::list<std::string>& certOids)
{
    for (const auto& oid : required)
    {
        if (oid.empty())
        {
            VQC_LOG_DEBUG('W', "Test EKU object is empty");
            continue;
        }
        // The certificate may hold more usages than are required; only a required one that is
        // missing counts against it.
        if (!compareEKU(oid, certOids))
        {
            VQC_LOG_DEBUG('E', "EKU not found in certificate: %s", oid.c_str());
            return false;
        }
    }
    return true;
}

bool CVerifyExtKeyUsage::compareEKU(const std::string& oid, const std::list<std::string>& certOids)
{
    for (const auto& certOid : certOids)
    {
        if (certOid.empty())
        {
            VQC_LOG_DEBUG('W', "Cert EKU object is empty");
            continue;
        }
        // The whole text must be equal, so 1.3.6.1.5.5.7.3.1 does not match 1.3.6.1.5.5.7.3.10,
        // which a prefix test would accept.
        if (certOid == oid)
        {
            return true;
        }
    }
    return false;
}
