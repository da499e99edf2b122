/*
 * Parses one template rule and tests certificates against it. The constructor registers the two
 * template OIDs before parsing, because testRule finds the extensions through the NIDs that
 * registration stores in static members shared by all instances. CheckRule tries the values in
 * turn; for each, testRule decodes both extensions into 16-bit text with getDataFromExtension,
 * widens the value to 16-bit units too and applies the condition. A missing or unreadable
 * extension becomes an empty string, so the conditions treat both alike.
 */
#include "CommonCrypt/Certificates/CVerifyTIRuleContext.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <mutex>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

// parseRule stores a position in this list as m_condition, so the order must match kEquals,
// kNotEquals and kIncludes below. HasConditional repeats the same three characters and must change
// with the list.
const std::vector<std::string> CVerifyTIRuleContext::sm_sFilterConditions = {"=", "!", ">"};
int CVerifyTIRuleContext::ms_nameNID = 0;
int CVerifyTIRuleContext::ms_infoNID = 0;

namespace
{
enum : unsigned int
{
    kEquals = 0,
    kNotEquals = 1,
    kIncludes = 2,
};

// ASCII bytes keep their value; a byte from 0x80 up is sign-extended, so 0xE9 becomes 0xFFE9.
std::u16string widen(const std::string& text)
{
    std::u16string wide;
    for (const char c : text)
    {
        // Each byte as a signed 8-bit value, as the profile texts were always compared.
        wide.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(c))));
    }
    return wide;
}
} // namespace

void CVerifyTIRuleContext::registerObjects()
{
    // The NIDs are process-wide, and call_once lets several threads build rules without
    // registering twice. Each OID is looked up first because it may already be known to OpenSSL.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       ms_infoNID = OBJ_txt2nid("1.3.6.1.4.1.311.21.7");
                       if (ms_infoNID <= 0)
                       {
                           ms_infoNID = OBJ_create("1.3.6.1.4.1.311.21.7", "TI", "Template Information");
                       }
                       ms_nameNID = OBJ_txt2nid("1.3.6.1.4.1.311.20.2");
                       if (ms_nameNID <= 0)
                       {
                           ms_nameNID = OBJ_create("1.3.6.1.4.1.311.20.2", "TN", "Template Name");
                       }
                       if (ms_infoNID < 1 || ms_nameNID < 1)
                       {
                           VQC_LOG_DEBUG('E',
                                         "NID values for template matching cannot be less than 0. Failed to create "
                                         "Object on internal table.");
                       }
                   });
}

CVerifyTIRuleContext::CVerifyTIRuleContext(long& status, const std::string& rule)
{
    registerObjects();
    if (rule.empty())
    {
        status = TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER;
        return;
    }
    status = parseRule(rule);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CVerifyTIRuleContext::parseRule", status, nullptr, nullptr);
    }
}

long CVerifyTIRuleContext::parseRule(const std::string& rule)
{
    if (rule.empty())
    {
        return TUNNELSCOPESTATUS_ERROR_NULL_POINTER;
    }
    std::size_t split = std::string::npos;
    for (unsigned int i = 0; i < sm_sFilterConditions.size(); ++i)
    {
        // The first condition in list order wins, not the leftmost in the text: "a!b=" splits at
        // "=" and gives the value "a!b". A rule of just "=" yields an empty value, which
        // AddRuleValue refuses.
        split = rule.find(sm_sFilterConditions[i]);
        if (split != std::string::npos)
        {
            m_condition = i;
            break;
        }
    }
    if (split == std::string::npos)
    {
        VQC_LOG_RETURN_CODE('E', "CTokenParser::NextToken", TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_ALREADY_OPERATIONAL,
                            nullptr, "Failed to parse: %s", rule.c_str());
        return TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_ALREADY_OPERATIONAL;
    }
    const long status = AddRuleValue(rule.substr(0, split));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('I', "CVerifyTIRuleContext::AddRuleValue", status, nullptr, nullptr);
    }
    return status;
}

long CVerifyTIRuleContext::AddRuleValue(const std::string& value)
{
    if (value.empty())
    {
        return TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER;
    }
    m_values.push_back(value);
    return 0;
}

bool CVerifyTIRuleContext::HasConditional(const std::string& token)
{
    return token.find_first_of("=!>") != std::string::npos;
}

long CVerifyTIRuleContext::CheckRule(const X509* cert) const
{
    if (cert == nullptr)
    {
        return TUNNELSCOPESTATUS_ERROR_BAD_PARAMETER;
    }
    for (const auto& value : m_values)
    {
        if (testRule(cert, value))
        {
            return 0;
        }
    }
    return TUNNELSCOPESTATUS_ERROR_TUNNEL_SCOPE_UNDEFINED;
}

bool CVerifyTIRuleContext::testRule(const X509* cert, const std::string& value) const
{
    // An empty value must not get further: find with an empty string returns 0, so kIncludes would
    // match every certificate.
    if (cert == nullptr || value.empty())
    {
        return false;
    }
    const std::u16string name = getDataFromExtension(getExtensionFromOID(cert, ms_nameNID));
    const std::u16string info = getDataFromExtension(getExtensionFromOID(cert, ms_infoNID));
    const std::u16string wanted = widen(value);
    switch (m_condition)
    {
    case kEquals:
        return (!name.empty() && name == wanted) || (!info.empty() && info == wanted);
    case kNotEquals:
        if (!name.empty() && name == wanted)
        {
            return false;
        }
        // Reached with both texts empty when the certificate has neither extension, and the rule
        // then passes.
        return info.empty() || info != wanted;
    case kIncludes:
        return name.find(wanted) != std::u16string::npos || info.find(wanted) != std::u16string::npos;
    default:
        VQC_LOG_DEBUG('E', "Invalid TITEST conditional");
        return false;
    }
}

X509_EXTENSION* CVerifyTIRuleContext::getExtensionFromOID(const X509* cert, int nid)
{
    if (cert == nullptr || nid <= 0)
    {
        return nullptr;
    }
    // The -1 starts the search at the first extension. The pointer returned below still belongs to
    // the certificate, so callers must not free it.
    const int index = X509_get_ext_by_NID(cert, nid, -1);
    return index < 0 ? nullptr : X509_get_ext(cert, index);
}

std::u16string CVerifyTIRuleContext::getDataFromExtension(X509_EXTENSION* ext)
{
    if (ext == nullptr)
    {
        VQC_LOG_DEBUG('I', "Extension cannot be a nullptr.");
        return {};
    }
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    if (data == nullptr || ASN1_STRING_get0_data(data) == nullptr)
    {
        VQC_LOG_DEBUG('E', "Extension data cannot be null");
        return {};
    }
    const unsigned char* cursor = ASN1_STRING_get0_data(data);
    const unsigned char* const end = cursor + ASN1_STRING_length(data);
    long length = 0;
    int tag = 0;
    int xclass = 0;
    // Moves cursor past the header and reports an error if the stated length runs beyond the data,
    // so the loops below can rely on length. Bit 0x80 of the result marks that error.
    const int ret = ASN1_get_object(&cursor, &length, &tag, &xclass, end - cursor);
    if ((ret & 0x80) != 0)
    {
        VQC_LOG_DEBUG('E',
                      "Failed to Parse Template Information (1.3.6.1.4.1.311.21.7). Tag=%i ,Ret=%i, Error Code:%lu",
                      tag, ret, ERR_peek_last_error());
        return {};
    }
    std::u16string text;
    if (tag == V_ASN1_BMPSTRING && (ret & V_ASN1_CONSTRUCTED) == 0)
    {
        // Two bytes make one unit, high byte first: 0x00 0x56 becomes 0x0056, "V". The bound i + 1
        // < length drops an odd last byte instead of reading past the end.
        for (long i = 0; i + 1 < length; i += 2)
        {
            text.push_back(static_cast<char16_t>((cursor[i] << 8) | cursor[i + 1]));
        }
        return text;
    }
    if (tag != V_ASN1_SEQUENCE || (ret & V_ASN1_CONSTRUCTED) == 0)
    {
        return {};
    }
    const unsigned char* const sequenceEnd = cursor + length;
    while (cursor < sequenceEnd)
    {
        // d2i_ASN1_OBJECT needs the element from its tag on, while cursor moves on to the
        // contents. With a 2-byte header and 9 content bytes, the size passed is 2 + 9 = 11.
        const unsigned char* element = cursor;
        long elementLength = 0;
        const int elementRet = ASN1_get_object(&cursor, &elementLength, &tag, &xclass, sequenceEnd - cursor);
        if ((elementRet & 0x80) != 0)
        {
            VQC_LOG_DEBUG('E', "Failed to Parse Template Information (1.3.6.1.4.1.311.21.7). Tag=%i, Error:%lu", tag,
                          ERR_peek_last_error());
            return {};
        }
        if (tag == V_ASN1_OBJECT)
        {
            ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &element, (cursor - element) + elementLength);
            if (object == nullptr)
            {
                VQC_LOG_DEBUG('E', "Failed to Parse Template Information (1.3.6.1.4.1.311.21.7). Tag=%i", tag);
                return {};
            }
            char buffer[1024] = {};
            // The final 0 asks for a name where OpenSSL knows one, so a registered OID yields that
            // name and others their dotted digits.
            OBJ_obj2txt(buffer, sizeof(buffer), object, 0);
            ASN1_OBJECT_free(object);
            VQC_LOG_DEBUG('I', "Template Information: %s", buffer);
            // A later object identifier replaces an earlier one; other elements are stepped over.
            text.clear();
            for (const char* c = buffer; *c != '\0'; ++c)
            {
                text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
            }
        }
        cursor += elementLength;
    }
    return text;
}
