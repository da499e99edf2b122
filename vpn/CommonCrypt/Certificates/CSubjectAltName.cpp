/*
 * Copies the e-mail, DNS and IP entries of a certificate's subject alternative names into three
 * string lists. ParseContext empties the target, has OpenSSL decode the extension and then sorts
 * the entries by type, so results from an earlier certificate do not linger. An entry that cannot
 * be used is skipped and does not fail the call.
 */
#include "CommonCrypt/Certificates/CSubjectAltName.h"

#include <openssl/x509v3.h>

#include <cstring>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

void CSubjectAltName::Clear()
{
    m_emailNames.clear();
    m_dnsNames.clear();
    m_ipAddresses.clear();
}

namespace
{
// The text of an IA5String up to its first NUL.
std::string textUpToNul(const ASN1_STRING* value)
{
    // ASN.1 string data need not end in a NUL, so strnlen keeps the search within the stored
    // length.
    const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
    const auto length = static_cast<std::size_t>(ASN1_STRING_length(value));
    return std::string(data, strnlen(data, length));
}
} // namespace

long CSubjectAltNameParser<X509>::ParseContext(CSubjectAltName& san, const X509* cert)
{
    if (cert == nullptr)
    {
        return SUBJECTALTNAME_ERROR_BAD_PARAMETER;
    }
    // Cleared only after the null check, so a null certificate leaves the earlier content in
    // place.
    san.Clear();
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr)
    {
        return 0;
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i)
    {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name == nullptr || name->d.ptr == nullptr)
        {
            continue;
        }
        switch (name->type)
        {
        case GEN_EMAIL:
            san.m_emailNames.push_back(textUpToNul(name->d.rfc822Name));
            break;
        case GEN_DNS:
            san.m_dnsNames.push_back(textUpToNul(name->d.dNSName));
            break;
        case GEN_IPADD:
        {
            const int length = ASN1_STRING_length(name->d.iPAddress);
            if (length != 4 && length != 16)
            {
                VQC_LOG_DEBUG('E', "Unexpected size for IP address");
                break;
            }
            long status = 0;
            CIPAddr address(status, ASN1_STRING_get0_data(name->d.iPAddress), static_cast<unsigned int>(length));
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('W', "CIPAddr", status, nullptr, nullptr);
                break;
            }
            san.m_ipAddresses.emplace_back(address.getIPAddrStr());
            break;
        }
        default:
            break;
        }
    }
    // The decoded list belongs to this function. Bad entries above break out of the switch instead
    // of returning, so that the loop goes on and this release is reached.
    GENERAL_NAMES_free(names);
    return 0;
}
