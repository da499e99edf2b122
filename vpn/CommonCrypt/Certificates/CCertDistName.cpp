/*
 * Fills and reads back the DER bytes of one name. Each constructor reports through its status
 * argument and leaves the object empty on failure; the X509_NAME one encodes with OpenSSL, while
 * GetName decodes a fresh X509_NAME from the stored bytes on each call. Because equality compares
 * encodings, two names that X509_NAME_cmp finds equal, such as ones that differ only in letter
 * case, can be unequal here.
 */
#include "CommonCrypt/Certificates/CCertDistName.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CCertDistName::CCertDistName(long& status, const unsigned char* der, unsigned int len)
{
    status = setName(der, len);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertDistName::setName", status, nullptr, nullptr);
    }
}

CCertDistName::CCertDistName(long& status, const std::vector<unsigned char>& der)
    : CCertDistName(status, der.data(), static_cast<unsigned int>(der.size()))
{
}

CCertDistName::CCertDistName(long& status, const X509_NAME* name)
{
    if (name == nullptr)
    {
        status = CERTSTORE_ERROR_BAD_PARAMETER;
        return;
    }
    // A null der makes i2d_X509_NAME allocate the buffer itself, which is why OPENSSL_free
    // releases it once the bytes are copied.
    unsigned char* der = nullptr;
    const int len = i2d_X509_NAME(name, &der);
    if (len <= 0)
    {
        VQC_LOG_DEBUG('E', "i2d_X509_NAME");
        status = CERTSTORE_ERROR_NULL_POINTER;
        return;
    }
    m_der.assign(der, der + len);
    OPENSSL_free(der);
    status = 0;
}

long CCertDistName::setName(const unsigned char* der, unsigned int len)
{
    if (der == nullptr || len == 0)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    m_der.assign(der, der + len);
    return 0;
}

long CCertDistName::GetDER(std::vector<unsigned char>& der) const
{
    if (m_der.empty())
    {
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    der = m_der;
    return 0;
}

long CCertDistName::GetName(X509_NAME*& name) const
{
    if (m_der.empty())
    {
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    const unsigned char* cursor = m_der.data();
    name = d2i_X509_NAME(nullptr, &cursor, static_cast<long>(m_der.size()));
    if (name == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509_NAME_new failed");
        return CERTSTORE_ERROR_MEMALLOC_FAILED;
    }
    return 0;
}

bool CCertDistName::operator==(const CCertDistName& other) const
{
    return !m_der.empty() && m_der == other.m_der;
}
