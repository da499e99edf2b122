/*
 * Collects the subject name and the subject alternative name that go into a certificate request.
 * Attributes given as text are cut at commas and at the first "=", looked up in a key table and
 * appended to a single X509_NAME that is created on first use. A name in DER form replaces that
 * X509_NAME as a whole, with CCertDistName converting in both directions. The alternative name
 * stays plain text and is stored only after its form was checked.
 */
#include "CommonCrypt/SCEP/CScepRequestName.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <strings.h>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "Common/Foundation/Utility/TTokenParser.h"
#include "CommonCrypt/Certificates/CCertDistName.h"
#include "StatusCodes.h"

namespace
{
struct NameKey
{
    const char* key;
    int nid;
};
// Searched from the top without regard to case. ST and SP lead to the same attribute, and SN means
// surname, not serial number.
constexpr NameKey kNameKeys[] = {
    {"CN", NID_commonName},
    {"O", NID_organizationName},
    {"OU", NID_organizationalUnitName},
    {"C", NID_countryName},
    {"L", NID_localityName},
    {"DNQ", NID_dnQualifier},
    {"DC", NID_domainComponent},
    {"ST", NID_stateOrProvinceName},
    {"SP", NID_stateOrProvinceName},
    {"EA", NID_pkcs9_emailAddress},
    {"N", NID_pkcs9_unstructuredName},
    {"SN", NID_surname},
    {"GN", NID_givenName},
    {"I", NID_initials},
    {"GENQ", NID_generationQualifier},
    {"T", NID_title},
};

// Matched with regard to case, so "dns:" is refused where "DNS:" passes.
constexpr const char* kAltNameSchemes[] = {"email", "URI", "DNS", "RID", "IP", "dirName", "otherName"};
} // namespace

void CScepRequestName::ClearDistName()
{
    m_subjectName.reset();
}

// "CN=host, O=Org" is cut into "CN=host" and "O=Org". There is no escape for a comma, so a value
// containing one has to go through the overload with key and value. A trailing comma leaves an
// empty piece, which fails with UNKNOWN. Attributes added before a failing one stay in the name.
long CScepRequestName::AddDistNameAttributes(std::string& list)
{
    // A single attribute is passed on untrimmed, so a leading blank would become part of the key
    // and the lookup would fail.
    if (list.find(',') == std::string::npos)
    {
        return AddDistNameAttribute(list);
    }
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t comma = list.find(',', start);
        std::string piece = CStringUtils::removeLeadingAndTrailingWhitespaces(
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        const long status = AddDistNameAttribute(piece);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "AddDistNameAttribute", status, nullptr, nullptr);
            return status;
        }
        if (comma == std::string::npos)
        {
            return 0;
        }
        start = comma + 1;
    }
}

long CScepRequestName::AddDistNameAttribute(std::string& attribute)
{
    // Only the first "=" separates: "CN=a=b" gives the key "CN" and the value "a=b".
    const std::size_t equals = attribute.find('=');
    if (equals == std::string::npos)
    {
        return CERTSCEPENROLLER_ERROR_UNKNOWN;
    }
    std::string key = attribute.substr(0, equals);
    std::string value = attribute.substr(equals + 1);
    return AddDistNameAttribute(key, value);
}

long CScepRequestName::AddDistNameAttribute(std::string& key, std::string& value)
{
    // The name is created before the key is looked up, so after an unknown key an empty name
    // exists and GetDistNameDER no longer answers NULL_POINTER.
    if (m_subjectName == nullptr)
    {
        m_subjectName.reset(X509_NAME_new());
        if (m_subjectName == nullptr)
        {
            VQC_LOG_DEBUG('E', "X509_NAME_new failed");
            return CERTSCEPENROLLER_ERROR_MEMALLOC_FAILED;
        }
    }
    int nid = NID_undef;
    for (const NameKey& entry : kNameKeys)
    {
        if (::strcasecmp(entry.key, key.c_str()) == 0)
        {
            nid = entry.nid;
            break;
        }
    }
    if (nid == NID_undef)
    {
        return CERTSCEPENROLLER_ERROR_UNKNOWN;
    }
    // Position -1 with set 0 appends a new component at the end, so the order of calls is the
    // order in the name. OpenSSL also applies its length limits here; a country, for example, must
    // have exactly two characters.
    if (X509_NAME_add_entry_by_NID(m_subjectName.get(), nid, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()),
                                   -1, 0) != 1)
    {
        // Empties OpenSSL's error queue so that a later call does not report this failure as its
        // own.
        ERR_clear_error();
        VQC_LOG_DEBUG('E', "X509_NAME_add_entry_by_NID failed: %d", 0);
        return CERTSCEPENROLLER_ERROR_UNKNOWN;
    }
    return 0;
}

long CScepRequestName::GetDistNameDER(std::vector<unsigned char>& der)
{
    if (m_subjectName == nullptr)
    {
        return CERTSCEPENROLLER_ERROR_NULL_POINTER;
    }
    long status = 0;
    // The constructor reports through status, which must be checked before the object is used.
    CCertDistName name(status, m_subjectName.get());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertDistName", status, nullptr, nullptr);
        return status;
    }
    status = name.GetDER(der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertDistName::GetDER", status, nullptr, nullptr);
    }
    return status;
}

// Empty input leaves the current name alone. After that the old name is dropped before parsing, so
// a failure further down leaves no name at all.
long CScepRequestName::SetDistNameDER(std::vector<unsigned char>& der)
{
    if (der.empty())
    {
        return CERTSCEPENROLLER_ERROR_BAD_PARAMETER;
    }
    m_subjectName.reset();
    long status = 0;
    CCertDistName name(status, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertDistName", status, nullptr, nullptr);
        return status;
    }
    X509_NAME* parsed = nullptr;
    status = name.GetName(parsed);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertDistName::GetName", status, nullptr, nullptr);
        return status;
    }
    // m_subjectName takes ownership of the parsed name and frees it later.
    m_subjectName.reset(parsed);
    return 0;
}

void CScepRequestName::SetSubjectAltName(const std::string& subjectAltName)
{
    const long status = validateSubjectAltName(subjectAltName);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertSCEPEnroller::validateSubjectAltName", status, nullptr, nullptr);
        return;
    }
    m_subjectAltName = subjectAltName;
}

// "DNS:a,URI:b" passes, while "DNS:a," is refused for its empty last piece. Empty text yields one
// empty piece and is refused too, so SetSubjectAltName cannot clear a stored value.
long CScepRequestName::validateSubjectAltName(const std::string& text)
{
    std::vector<std::string> pieces;
    TTokenParser<char> parser(text);
    std::string piece;
    while (parser.NextToken(piece, ","))
    {
        pieces.push_back(piece);
    }
    // The text after the last comma (empty when the text ends with one).
    const std::size_t lastComma = text.rfind(',');
    pieces.push_back(lastComma == std::string::npos ? text : text.substr(lastComma + 1));
    for (const std::string& entry : pieces)
    {
        if (entry.empty())
        {
            VQC_LOG_DEBUG('E', "Malformed Subject Alt Name: \"%s\"", text.c_str());
            return CERTSCEPENROLLER_ERROR_BAD_PARAMETER;
        }
    }
    for (const std::string& entry : pieces)
    {
        bool known = false;
        for (const char* scheme : kAltNameSchemes)
        {
            // Searching backwards from position 0 tests the start of the entry only. A blank after
            // a comma therefore makes the last entry unknown, and what follows the colon is not
            // examined.
            known = known || entry.rfind(std::string(scheme) + ":", 0) == 0;
        }
        if (!known)
        {
            VQC_LOG_DEBUG('E', "Invalid Subject Alt Name: \"%s\"", text.c_str());
            return CERTSCEPENROLLER_ERROR_BAD_PARAMETER;
        }
    }
    return 0;
}
