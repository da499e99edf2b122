/*
 * Keeps one OpenSSL PKCS7 structure and moves certificates into and out of it as DER, X509 or
 * CCertificate. A constructor fills m_pPKCS7 by parsing DER or through initPKCS7, and the
 * destructor frees it. The add methods narrow down to one: a list goes item by item to the
 * CCertificate form, that one to the DER form, and that one to the X509 form, which calls OpenSSL.
 * Methods that read certificates go through certificates(), which finds the stack for the bundle's
 * type. Constructors report through rc, so callers must test it before they use the object.
 */
#include "CommonCrypt/Certificates/CCertPKCS7.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

CCertPKCS7::CCertPKCS7(long& rc)
{
    rc = initPKCS7();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "initPKCS7", rc, nullptr, nullptr);
    }
}

CCertPKCS7::CCertPKCS7(long& rc, const std::vector<unsigned char>& der)
{
    if (der.empty())
    {
        rc = CERTPKCS7_ERROR_BAD_PARAMETER;
        return;
    }
    const unsigned char* cursor = der.data();
    // d2i_PKCS7 moves the pointer it is given, hence the separate cursor. Other PKCS#7 types parse
    // here as well; one that is neither signed nor signed-and-enveloped is refused later, by
    // certificates().
    m_pPKCS7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
    if (m_pPKCS7 == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_PKCS7 %s", COpensslUtility::GetLastOpenSSLError().c_str());
        rc = CERTPKCS7_ERROR_OPENSSL_LIB;
        return;
    }
    rc = 0;
}

CCertPKCS7::CCertPKCS7(long& rc, const std::list<CCertificate*>& certs)
{
    if (certs.empty())
    {
        rc = CERTPKCS7_ERROR_BAD_PARAMETER;
        return;
    }
    rc = initPKCS7();
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "initPKCS7", rc, nullptr, nullptr);
        return;
    }
    rc = AddCertListToPKCS7(certs);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::AddCertListToPKCS7", rc, nullptr, nullptr);
    }
}

CCertPKCS7::~CCertPKCS7()
{
    PKCS7_free(m_pPKCS7);
}

// Drops the content and starts an empty bundle. A stack borrowed through GetX509Stack belongs to
// the old structure and must not be used after this call.
long CCertPKCS7::Reset()
{
    return initPKCS7();
}

// Frees what is held, then builds empty signed-data. The type has to be set before
// PKCS7_content_new, which places the inner data content in the part that the type selects. If
// PKCS7_new fails, the member is left null, and later calls that test it give
// CERTPKCS7_ERROR_NULL_POINTER.
long CCertPKCS7::initPKCS7()
{
    PKCS7_free(m_pPKCS7);
    m_pPKCS7 = PKCS7_new();
    if (m_pPKCS7 == nullptr)
    {
        VQC_LOG_DEBUG('E', "PKCS7_new %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    if (PKCS7_set_type(m_pPKCS7, NID_pkcs7_signed) != 1)
    {
        VQC_LOG_DEBUG('E', "PKCS7_set_type %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    if (PKCS7_content_new(m_pPKCS7, NID_pkcs7_data) != 1)
    {
        VQC_LOG_DEBUG('E', "PKCS7_content_new %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    return 0;
}

long CCertPKCS7::GetPKCS7(std::vector<unsigned char>& der) const
{
    if (m_pPKCS7 == nullptr)
    {
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    // Without a buffer this only measures the encoding. The second call writes it and advances the
    // pointer it is given, so it gets a copy; a length that differs from the first counts as a
    // failure.
    const int length = i2d_PKCS7(m_pPKCS7, nullptr);
    if (length <= 0)
    {
        VQC_LOG_DEBUG('E', "i2d_PKCS7 %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    der.assign(static_cast<std::size_t>(length), 0);
    unsigned char* cursor = der.data();
    if (i2d_PKCS7(m_pPKCS7, &cursor) != length)
    {
        VQC_LOG_DEBUG('E', "i2d_PKCS7 %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    return 0;
}

// Points certs at the bundle's own stack without copying. Callers must have tested m_pPKCS7 for
// null first, as it is dereferenced at once. A result of 0 can still come with null certs, because
// OpenSSL creates the stack only when the first certificate is added.
long CCertPKCS7::certificates(STACK_OF(X509) * &certs) const
{
    certs = nullptr;
    // The member d is a union, so the type decides which of its pointers may be read.
    const int type = OBJ_obj2nid(m_pPKCS7->type);
    if (type == NID_pkcs7_signed && m_pPKCS7->d.sign != nullptr)
    {
        certs = m_pPKCS7->d.sign->cert;
        return 0;
    }
    if (type == NID_pkcs7_signedAndEnveloped && m_pPKCS7->d.signed_and_enveloped != nullptr)
    {
        certs = m_pPKCS7->d.signed_and_enveloped->cert;
        return 0;
    }
    VQC_LOG_DEBUG('E', "Unexpected PKCS7 type (%d)", type);
    return CERTPKCS7_ERROR_UNSUPPORTED_PKCS7_TYPE;
}

long CCertPKCS7::GetDERCertList(std::list<std::vector<unsigned char>>& ders) const
{
    if (m_pPKCS7 == nullptr)
    {
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    // Emptied before the stack is looked up, so no older entries survive a failure there. A
    // failure inside the loop leaves the certificates converted so far in the list.
    ders.clear();
    STACK_OF(X509)* certs = nullptr;
    const long status = certificates(certs);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::GetX509Stack", status, nullptr, nullptr);
        return status;
    }
    if (certs == nullptr)
    {
        VQC_LOG_DEBUG('E', "PKCS7 certificate chain is empty");
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    for (int i = 0; i < sk_X509_num(certs); ++i)
    {
        X509* cert = sk_X509_value(certs, i);
        if (cert == nullptr)
        {
            VQC_LOG_DEBUG('E', "sk_X509_value returned NULL");
            return CERTPKCS7_ERROR_OPENSSL_LIB;
        }
        // A null pointer makes i2d_X509 allocate the buffer and leave der at its start. That
        // buffer comes from OpenSSL and goes back through OPENSSL_free once its bytes are copied.
        unsigned char* der = nullptr;
        const int length = i2d_X509(cert, &der);
        if (length <= 0)
        {
            VQC_LOG_DEBUG('E', "i2d_X509 %s", COpensslUtility::GetLastOpenSSLError().c_str());
            return CERTPKCS7_ERROR_OPENSSL_LIB;
        }
        ders.emplace_back(der, der + length);
        OPENSSL_free(der);
    }
    return 0;
}

// For a bundle without certificates this gives 0 and a null stack, where GetDERCertList and
// GetX509StackAlloc give an error.
long CCertPKCS7::GetX509Stack(STACK_OF(X509) * &stack) const
{
    if (stack != nullptr)
    {
        return CERTPKCS7_ERROR_BAD_PARAMETER;
    }
    if (m_pPKCS7 == nullptr)
    {
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    return certificates(stack);
}

long CCertPKCS7::GetX509StackAlloc(STACK_OF(X509) * &stack) const
{
    stack = nullptr;
    if (m_pPKCS7 == nullptr)
    {
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    STACK_OF(X509)* certs = nullptr;
    const long status = certificates(certs);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::GetX509Stack", status, nullptr, nullptr);
        return status;
    }
    if (certs == nullptr)
    {
        VQC_LOG_DEBUG('E', "PKCS7 certificate chain is empty");
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    STACK_OF(X509)* copies = sk_X509_new_null();
    if (copies == nullptr)
    {
        VQC_LOG_DEBUG('E', "sk_new_null %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    for (int i = 0; i < sk_X509_num(certs); ++i)
    {
        // X509_dup makes an independent certificate, so the result can outlive the bundle. A null
        // element takes the same error path as a failed copy.
        X509* copy = sk_X509_value(certs, i) != nullptr ? X509_dup(sk_X509_value(certs, i)) : nullptr;
        if (copy == nullptr)
        {
            VQC_LOG_DEBUG('E', "X509_dup returned NULL");
            COpenSSLCertUtils::FreeX509Stack(copies);
            return CERTPKCS7_ERROR_UNEXPECTED;
        }
        // A failed push does not take the copy over, so it is freed apart from the stack.
        if (sk_X509_push(copies, copy) <= 0)
        {
            VQC_LOG_DEBUG('E', "sk_X509_push %s", COpensslUtility::GetLastOpenSSLError().c_str());
            X509_free(copy);
            COpenSSLCertUtils::FreeX509Stack(copies);
            return CERTPKCS7_ERROR_OPENSSL_LIB;
        }
    }
    stack = copies;
    return 0;
}

// OpenSSL refuses this for a parsed bundle whose type has no certificate list, which shows as
// CERTPKCS7_ERROR_OPENSSL_LIB.
long CCertPKCS7::AddCertToPKCS7(X509* cert)
{
    if (m_pPKCS7 == nullptr || cert == nullptr)
    {
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    if (PKCS7_add_certificate(m_pPKCS7, cert) != 1)
    {
        VQC_LOG_DEBUG('E', "PKCS7_add_certificate %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    return 0;
}

long CCertPKCS7::AddCertToPKCS7(unsigned int length, const unsigned char* der)
{
    if (length == 0 || der == nullptr)
    {
        return CERTPKCS7_ERROR_BAD_PARAMETER;
    }
    X509* x = X509_new();
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "X509_new %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS7_ERROR_OPENSSL_LIB;
    }
    long status = COpenSSLCertUtils::GetX509FromDER(length, der, x);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetX509FromDER", status, nullptr, nullptr);
    }
    else
    {
        status = AddCertToPKCS7(x);
    }
    // Needed after success too: PKCS7_add_certificate takes its own reference, and this one is
    // still ours.
    X509_free(x);
    return status;
}

long CCertPKCS7::AddCertToPKCS7(CCertificate* cert)
{
    if (cert == nullptr)
    {
        return CERTPKCS7_ERROR_BAD_PARAMETER;
    }
    if (m_pPKCS7 == nullptr)
    {
        return CERTPKCS7_ERROR_NULL_POINTER;
    }
    unsigned int length = 0;
    unsigned char* der = nullptr;
    long status = cert->GetCertDERAlloc(length, der);
    // Takes charge of the buffer before the status is tested, so the early return releases it as
    // well.
    const AllocatedBytes owned(der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetCertDERAlloc", status, nullptr, nullptr);
        return status;
    }
    status = AddCertToPKCS7(length, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::AddCertToPKCS7", status, nullptr, nullptr);
    }
    return status;
}

// Stops at the first certificate that cannot be added, and those before it stay in the bundle: if
// the second of three fails, the first remains. Null elements are skipped, so a list of nothing
// but nulls gives 0 and adds nothing.
long CCertPKCS7::AddCertListToPKCS7(const std::list<CCertificate*>& certs)
{
    if (certs.empty())
    {
        return CERTPKCS7_ERROR_BAD_PARAMETER;
    }
    for (CCertificate* cert : certs)
    {
        if (cert == nullptr)
        {
            VQC_LOG_DEBUG('W', "Unexpected NULL element in certificate list");
            continue;
        }
        const long status = AddCertToPKCS7(cert);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertPKCS7::AddCertToPKCS7", status, nullptr, nullptr);
            return status;
        }
    }
    return 0;
}
