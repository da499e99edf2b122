/*
 * Implements the PKCS#12 container on an OpenSSL PKCS12 object, which m_pPKCS12 owns. Opening from
 * DER only parses the outer structure and stores the password; decryption waits until
 * GetPKCS12Cracked, which checks the ciphers, then the password, then parses and sorts the
 * contents into leaf, key, CA certificates and roots. Opening from parts goes the other way and
 * encrypts a new container. The base class's StripRoot joins the two, cracking the container and
 * rebuilding it, so the DER that one produces has to be readable by the other.
 */
#include "CommonCrypt/Certificates/CCertPKCS12OpenSSL.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>

#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/CDataCrypt.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/CPKCS12CipherCheck.h"
#include "StatusCodes.h"

namespace
{
// Turns an OpenSSL object into DER with the i2d function given as a template argument. The first
// call, with a null output, only reports the size; the second writes into a buffer of exactly that
// size.
template <class T, int (*Encode)(const T*, unsigned char**)>
long encode(const T* object, std::vector<unsigned char>& out, const char* name)
{
    const int size = Encode(object, nullptr);
    if (size < 1)
    {
        VQC_LOG_DEBUG('E', "%s returned %d: %s", name, size, COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS12_ERROR_OPENSSL_LIB;
    }
    out.assign(static_cast<std::size_t>(size), 0);
    // The i2d call advances the pointer it is given past the written bytes, so it gets a copy and
    // not the vector's own start.
    unsigned char* cursor = out.data();
    if (Encode(object, &cursor) != size)
    {
        VQC_LOG_DEBUG('E', "%s copy failed: %s", name, COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS12_ERROR_OPENSSL_LIB;
    }
    return 0;
}

// Whether the password opens the container's integrity check (an empty password
// also as the absent one, as the parser takes it); true without a check.
bool macAccepts(PKCS12* container, const std::string& password)
{
    // A length of -1 makes OpenSSL measure the null-terminated password itself.
    if (PKCS12_mac_present(container) != 1 || PKCS12_verify_mac(container, password.c_str(), -1) == 1)
    {
        return true;
    }
    // PKCS#12 derives different keys from an empty password and from none, so a container made
    // without a password fails the first check and passes this one.
    return password.empty() && PKCS12_verify_mac(container, nullptr, 0) == 1;
}

// Containers written by OpenSSL 1.x or with "-legacy" keep their certificates
// under 40-bit RC2, which OpenSSL 3 has only in its legacy provider: outside FIPS
// mode that provider is loaded to read them; in FIPS mode they are refused.
long allowLegacyCiphers(const PKCS12* container)
{
    // Outside FIPS mode this step never refuses a container; the parse decides whether it can be
    // read.
    if (!COpenSSLCertificate::InFipsMode())
    {
        // Without the module a legacy container fails to open, as it would anyway;
        // the provider's absence is logged where it is found.
        static_cast<void>(COpensslUtility::LoadLegacyProvider());
        return 0;
    }
    const std::string cipher = CPKCS12CipherCheck::FindLegacyCipher(container);
    if (cipher.empty())
    {
        return 0;
    }
    VQC_LOG_DEBUG_AS("GetPKCS12Cracked", 'E',
                     "The PKCS#12 container is protected with %s, a legacy cipher that FIPS mode does not allow. "
                     "Export it again with AES (without -legacy) to import it.",
                     cipher.c_str());
    return CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED;
}
} // namespace

CCertPKCS12OpenSSL::CCertPKCS12OpenSSL(long& rc, const std::vector<unsigned char>& der, const std::string& password)
    : CCertPKCS12Base(rc, CDataCrypt::CreateDataCrypt)
{
    // Has to return here, since the OpenPKCS12 call below would overwrite the base class's error
    // in rc.
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base", rc, nullptr, nullptr);
        return;
    }
    COpensslUtility::InitOpenSSL(false);
    // Succeeds even with a wrong password, because nothing is decrypted yet; GetPKCS12Cracked
    // reports that error.
    rc = OpenPKCS12(password, der);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::OpenPKCS12", rc, nullptr, nullptr);
    }
}

CCertPKCS12OpenSSL::~CCertPKCS12OpenSSL()
{
    // Accepts null, as after a failed open. The base destructor then clears the password.
    PKCS12_free(m_pPKCS12);
}

long CCertPKCS12OpenSSL::Create(CCertPKCS12Base*& container, const std::vector<unsigned char>& der,
                                const std::string& password)
{
    // The caller's pointer has to be null or a container it owns. The old one is released before
    // the new one is built, so after a failure container is null.
    if (container != nullptr)
    {
        container->Release();
        container = nullptr;
    }
    long rc = 0;
    auto created = std::make_unique<CCertPKCS12OpenSSL>(rc, der, password);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12OpenSSL", rc, nullptr, nullptr);
        return rc;
    }
    container = created.release();
    return 0;
}

long CCertPKCS12OpenSSL::OpenPKCS12(const std::string& password, const std::vector<unsigned char>& der)
{
    if (der.empty())
    {
        VQC_LOG_DEBUG('E', "PKCS12 is empty");
        return CERTPKCS12_ERROR_BAD_PARAMETER;
    }
    // The BIO reads der in place without copying it, so der has to stay unchanged until BIO_free.
    BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    if (bio == nullptr)
    {
        VQC_LOG_DEBUG('E', "BIO is NULL");
        return CERTPKCS12_ERROR_NULL_POINTER;
    }
    PKCS12* parsed = d2i_PKCS12_bio(bio, nullptr);
    BIO_free(bio);
    if (parsed == nullptr)
    {
        VQC_LOG_DEBUG('E', "d2i_PKCS12_bio %s", COpensslUtility::GetLastOpenSSLError().c_str());
        return CERTPKCS12_ERROR_OPENSSL_LIB;
    }
    // Replaced only now that parsing has succeeded: malformed DER leaves the earlier container and
    // its password in place.
    PKCS12_free(m_pPKCS12);
    m_pPKCS12 = parsed;
    const long status = SetPassword(password);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::SetPassword", status, nullptr, nullptr);
    }
    return status;
}

long CCertPKCS12OpenSSL::GetPKCS12Der(std::vector<unsigned char>& der)
{
    der.clear();
    if (m_pPKCS12 == nullptr)
    {
        VQC_LOG_DEBUG('E', "PKCS12 is NULL");
        return CERTPKCS12_ERROR_NOT_INITIALIZED;
    }
    return encode<PKCS12, i2d_PKCS12>(m_pPKCS12, der, "i2d_PKCS12");
}

long CCertPKCS12OpenSSL::GetPKCS12Cracked(std::vector<unsigned char>& certDer, std::vector<unsigned char>& keyDer,
                                          std::list<std::vector<unsigned char>>& caDers,
                                          std::list<std::vector<unsigned char>>& rootDers)
{
    certDer.clear();
    // The caller may pass in a buffer that still holds an earlier key; clear alone would leave its
    // bytes in memory.
    SecureWipe(keyDer.data(), keyDer.size());
    keyDer.clear();
    caDers.clear();
    rootDers.clear();
    if (m_pPKCS12 == nullptr)
    {
        return CERTPKCS12_ERROR_NOT_INITIALIZED;
    }
    // Comes before the password check and the parse, so a FIPS refusal is reported as an
    // unsupported operation and not as a general OpenSSL error.
    long status = allowLegacyCiphers(m_pPKCS12);
    if (status != 0)
    {
        return status;
    }
    std::string password;
    status = GetPassword(password);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::GetPassword", status, nullptr, nullptr);
        return status;
    }
    // Checked apart from the parse so that a wrong password gets its own status, which callers can
    // tell from a damaged container.
    if (!macAccepts(m_pPKCS12, password))
    {
        SecureWipe(password.data(), password.size());
        VQC_LOG_DEBUG('E', "The PKCS12 password is wrong or missing.");
        return CERTSTORE_ERROR_BAD_PKCS12_PASSWORD;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // The parse can succeed on a container that lacks a key or a certificate; both are required
    // here, so that counts as a failure too.
    if (PKCS12_parse(m_pPKCS12, password.c_str(), &key, &cert, &chain) != 1 || key == nullptr || cert == nullptr)
    {
        VQC_LOG_DEBUG('E', "PKCS12_parse %s", COpensslUtility::GetLastOpenSSLError().c_str());
        status = CERTPKCS12_ERROR_OPENSSL_LIB;
    }
    SecureWipe(password.data(), password.size());
    if (status == 0)
    {
        status = encode<EVP_PKEY, i2d_PrivateKey>(key, keyDer, "i2d_PrivateKey");
    }
    if (status == 0)
    {
        status = encode<X509, i2d_X509>(cert, certDer, "i2d_X509");
    }
    // Runs only while status is 0, so the first certificate that fails to encode or classify ends
    // the loop. A chain of one intermediate and one self-signed root gives one entry in caDers and
    // one in rootDers.
    for (int i = 0; status == 0 && chain != nullptr && i < sk_X509_num(chain); ++i)
    {
        std::vector<unsigned char> der;
        status = encode<X509, i2d_X509>(sk_X509_value(chain, i), der, "i2d_X509");
        bool root = false;
        if (status == 0)
        {
            status = IsRootCert(der, root);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::IsRootCert", status, nullptr, nullptr);
            }
        }
        if (status == 0)
        {
            (root ? rootDers : caDers).push_back(der);
        }
    }
    // After a failure no key bytes reach the caller, though certDer and the lists may already be
    // partly filled.
    if (status != 0)
    {
        SecureWipe(keyDer.data(), keyDer.size());
        keyDer.clear();
    }
    // Every path from the parse onwards ends here, including those where key or cert stayed null,
    // which these free functions accept.
    EVP_PKEY_free(key);
    X509_free(cert);
    COpenSSLCertUtils::FreeX509Stack(chain);
    return status;
}

long CCertPKCS12OpenSSL::OpenPKCS12(const std::string& password, const std::vector<unsigned char>& certDer,
                                    const std::vector<unsigned char>& keyDer,
                                    const std::list<std::vector<unsigned char>>& caDers,
                                    const std::list<std::vector<unsigned char>>& rootDers)
{
    // The old container goes before the parts are checked, so if a part is rejected the object is
    // empty and GetPKCS12Der answers CERTPKCS12_ERROR_NOT_INITIALIZED.
    PKCS12_free(m_pPKCS12);
    m_pPKCS12 = nullptr;
    if (certDer.empty())
    {
        VQC_LOG_DEBUG('E', "Leaf cert DER is empty");
        return CERTPKCS12_ERROR_BAD_PARAMETER;
    }
    if (keyDer.empty())
    {
        VQC_LOG_DEBUG('E', "Leaf cert private key DER is empty");
        return CERTPKCS12_ERROR_BAD_PARAMETER;
    }
    // The d2i functions advance this pointer, so it is a separate variable, set anew for the
    // certificate below.
    const unsigned char* cursor = keyDer.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(keyDer.size()));
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "Private key is NULL");
        return CERTPKCS12_ERROR_NULL_POINTER;
    }
    cursor = certDer.data();
    X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(certDer.size()));
    if (cert == nullptr)
    {
        VQC_LOG_DEBUG('E', "Leaf cert is NULL");
        EVP_PKEY_free(key);
        return CERTPKCS12_ERROR_NULL_POINTER;
    }
    STACK_OF(X509)* stack = nullptr;
    long status = COpenSSLCertUtils::CreateX509Stack(stack);
    if (status == 0)
    {
        status = COpenSSLCertUtils::AddToX509Stack(caDers, stack);
    }
    if (status == 0)
    {
        status = COpenSSLCertUtils::AddToX509Stack(rootDers, stack);
    }
    if (status == 0)
    {
        // The zeros for the key cipher, the iteration counts and the key type select OpenSSL's
        // defaults; only the certificate cipher is named. The container takes encoded copies, so
        // key, cert and stack are still freed below.
        m_pPKCS12 = PKCS12_create(password.c_str(), nullptr, key, cert, stack, 0,
                                  NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 0, 0, 0);
        if (m_pPKCS12 == nullptr)
        {
            VQC_LOG_DEBUG('E', "PKCS12_create %s", COpensslUtility::GetLastOpenSSLError().c_str());
            status = CERTPKCS12_ERROR_OPENSSL_LIB;
        }
    }
    if (status == 0)
    {
        // The stored password has to match the one the container was just encrypted with, or the
        // next GetPKCS12Cracked would fail its check.
        status = SetPassword(password);
    }
    EVP_PKEY_free(key);
    X509_free(cert);
    COpenSSLCertUtils::FreeX509Stack(stack);
    return status;
}

long CCertPKCS12OpenSSL::CreateCertificate(CCertificate*& cert) const
{
    // A certificate passed in is deleted first, so callers start with null or with one they own;
    // after a failure cert is null.
    if (cert != nullptr)
    {
        // Releasing only deletes; it cannot fail.
        (void)ReleaseCertificate(cert);
    }
    long rc = 0;
    auto created = std::make_unique<COpenSSLCertificate>(rc);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate", rc, nullptr, nullptr);
        return rc;
    }
    cert = created.release();
    return rc;
}

long CCertPKCS12OpenSSL::ReleaseCertificate(CCertificate*& cert) const
{
    // The release of a certificate that CreateCertificate handed out.
    const std::unique_ptr<CCertificate> owned(cert);
    cert = nullptr;
    return 0;
}
