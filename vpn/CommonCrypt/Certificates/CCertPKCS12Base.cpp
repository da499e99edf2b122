/*
 * Keeps a container's password between calls and does the container work that can be expressed
 * through the derived class. The password enters through SetPassword, stays in m_password with its
 * byte count in m_passwordLength, and leaves as a temporary copy from GetPassword; m_pDataCrypt
 * decides both the form of those bytes and how they are freed. Stripping and testing for roots run
 * on the virtual methods, which crack, rebuild and create certificates.
 */
#include "CommonCrypt/Certificates/CCertPKCS12Base.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

CCertPKCS12Base::CCertPKCS12Base(long& rc, IDataCrypt::PFDataCryptCreate factory)
{
    rc = 0;
    if (factory != nullptr)
    {
        IDataCrypt* made = nullptr;
        rc = factory(made);
        // Taken over before rc is tested, so an object the factory made is owned even when it
        // reports a failure.
        m_pDataCrypt.reset(made);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IDataCrypt::PFDataCryptCreate", rc, nullptr, nullptr);
        }
    }
}

CCertPKCS12Base::~CCertPKCS12Base()
{
    // Has to happen in the destructor's body: m_pDataCrypt, which frees an enciphered password, is
    // destroyed only after it.
    ClearPassword();
}

void CCertPKCS12Base::Release()
{
    // Create hands containers out as raw pointers; this is where one's ownership ends.
    const std::unique_ptr<CCertPKCS12Base> owned(this);
}

void CCertPKCS12Base::ClearPassword()
{
    if (m_password == nullptr)
    {
        return;
    }
    if (m_pDataCrypt != nullptr)
    {
        // Clean-up: a failure leaves nothing to undo.
        (void)m_pDataCrypt->CryptMemFree(m_password, true);
    }
    else
    {
        // Frees the array at the end of this block, after the wipe below has overwritten it.
        const std::unique_ptr<unsigned char[]> plain(m_password);
        SecureWipe(m_password, m_passwordLength);
    }
    m_password = nullptr;
    m_passwordLength = 0;
}

long CCertPKCS12Base::SetPassword(const std::string& password)
{
    // The stored password goes first, because both branches below overwrite the only pointer to
    // it.
    ClearPassword();
    if (m_pDataCrypt != nullptr)
    {
        const long status = m_pDataCrypt->EncryptStringAlloc(password.c_str(), m_password, m_passwordLength);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "IDataCrypt::EncryptStringAlloc", status, nullptr, nullptr);
            // With both fields reset, a later ClearPassword finds null and frees nothing.
            m_password = nullptr;
            m_passwordLength = 0;
        }
        return status;
    }
    // The terminating null is stored too, so that GetPassword can read the bytes as a C string:
    // "abc" takes 4 bytes.
    m_passwordLength = static_cast<unsigned int>(password.size() + 1);
    m_password = new unsigned char[m_passwordLength];
    std::memcpy(m_password, password.c_str(), m_passwordLength);
    return 0;
}

long CCertPKCS12Base::GetPassword(std::string& out) const
{
    SecureWipe(out.data(), out.size());
    out.clear();
    if (m_pDataCrypt == nullptr)
    {
        if (m_password != nullptr)
        {
            out.assign(reinterpret_cast<const char*>(m_password));
        }
        return 0;
    }
    char* plain = nullptr;
    unsigned int plainLength = 0;
    long status = m_pDataCrypt->DecryptStringAlloc(m_password, m_passwordLength, plain, plainLength);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IDataCrypt::DecryptStringAlloc", status, nullptr, nullptr);
        return status;
    }
    // The copy ends at the first null and never reads past plainLength, so the plain text need not
    // be terminated.
    out.assign(plain, strnlen(plain, plainLength));
    // The cipher object allocated plain and takes it back. If that fails, its status is returned
    // although out already holds the password.
    status = m_pDataCrypt->CryptMemFree(plain, true);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "IDataCrypt::CryptMemFree", status, nullptr, nullptr);
    }
    return status;
}

long CCertPKCS12Base::StripRoot()
{
    std::vector<unsigned char> certDer;
    std::vector<unsigned char> keyDer;
    std::list<std::vector<unsigned char>> caDers;
    std::list<std::vector<unsigned char>> rootDers;
    long status = GetPKCS12Cracked(certDer, keyDer, caDers, rootDers);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::GetPKCS12Cracked", status, nullptr, nullptr);
        return status;
    }
    std::string password;
    status = GetPassword(password);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::GetPassword", status, nullptr, nullptr);
    }
    else
    {
        // The empty last list is what drops the roots: a leaf with one intermediate and one
        // self-signed root comes back as the leaf and the intermediate.
        status = OpenPKCS12(password, certDer, keyDer, caDers, {});
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::OpenPKCS12", status, nullptr, nullptr);
        }
    }
    // Both hold plain secrets, so they are wiped whether or not the rebuild succeeded.
    SecureWipe(password.data(), password.size());
    SecureWipe(keyDer.data(), keyDer.size());
    return status;
}

long CCertPKCS12Base::IsRootCert(const std::vector<unsigned char>& der, bool& isRoot) const
{
    CCertificate* cert = nullptr;
    long status = CreateCertificate(cert);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::CreateCertificate", status, nullptr, nullptr);
        return status;
    }
    status = isRootCert(der, cert, isRoot);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12Base::isRootCert", status, nullptr, nullptr);
    }
    // Releasing only deletes; it cannot fail.
    (void)ReleaseCertificate(cert);
    return status;
}

long CCertPKCS12Base::isRootCert(const std::vector<unsigned char>& der, CCertificate* cert, bool& isRoot)
{
    // Set before the checks, so after a failed check or parse isRoot reads true and says nothing;
    // test the status first.
    isRoot = true;
    if (cert == nullptr)
    {
        VQC_LOG_DEBUG('E', "CCertificate is NULL");
        return CERTPKCS12_ERROR_BAD_PARAMETER;
    }
    if (der.empty())
    {
        VQC_LOG_DEBUG('E', "Cert DER is empty");
        return CERTPKCS12_ERROR_BAD_PARAMETER;
    }
    long status = cert->Open(static_cast<unsigned int>(der.size()), der.data());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::Open", status, nullptr, nullptr);
        return status;
    }
    eCertType type = CERT_TYPE_UNKNOWN;
    status = cert->GetCertType(type);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetCertType", status, nullptr, nullptr);
        return status;
    }
    isRoot = type == CERT_TYPE_SELF_SIGNED;
    return 0;
}
