/*
 * Wraps one store certificate behind status-returning calls: dates, thumbprint, smart-card origin,
 * PIN, signing and the TLV description for the agent. A constructor fills m_pCertificate through
 * the helper or borrows the caller's pointer, and the methods check that pointer before using it.
 * Date questions pass through readValidity and then the static ...At functions, which take the
 * time as an argument. Lookup, import, date and fingerprint calls share m_status, so getStatus
 * must be read before the next of them runs.
 */
#include "Api/Certificates/CertObj.h"

#include <cstdio>
#include <sstream>

#include "Api/Certificates/ApiCert.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Conversion/lBase64.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Http/Loader/CCertHelperFactory.h"
#include "Common/TLV/CCertificateInfoTlv.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

namespace
{
// All bits are set, so the thumbprint lookup itself leaves no store out; the local policy's
// exclusions are given to the helper when it is created.
constexpr unsigned int kAllStores = 0xFFFFFFFF;
constexpr long kSecondsPerDay = 86400;

// The stores the local policy leaves usable; every store when it cannot be read.
unsigned int allowedStores()
{
    LocalKLPolicyInfo policy;
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
    }
    else if (const long status = preferences->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
    }
    // The policy names stores to exclude, so the complement is what stays usable: an exclusion
    // mask of 0x5 gives 0xFFFFFFFA. When both branches above only logged, the default-built policy
    // is used.
    return ~policy.ExcludeCertStores();
}

// Two upper-case digits per byte, so the bytes 0A FF become "0AFF". The second loop bound keeps a
// hashLen larger than the array from reading past its end.
std::string hexText(const CERT_HASH& hash)
{
    std::string text;
    // Two digits plus the terminator that snprintf writes.
    char digits[3];
    for (unsigned i = 0; i < hash.hashLen && i < sizeof(hash.hash); ++i)
    {
        std::snprintf(digits, sizeof(digits), "%02X", hash.hash[i]);
        text += digits;
    }
    return text;
}
} // namespace

// A type other than CertType_Thumbprint leaves m_pCertificate null and m_status 0, so a zero
// status alone does not prove that a certificate is held.
CertObj::CertObj(std::string thumbprint, CertType type, bool flag) : m_type(type), m_flag(flag)
{
    if (m_type == CertType_Thumbprint)
    {
        ICertHelper* helper = getCertHelperInstance();
        m_status = helper != nullptr ? helper->OpenClientCertificate(thumbprint, m_pCertificate, kAllStores)
                                     : CERTIFICATE_ERROR_NOT_INITIALIZED;
        // Ownership is taken before the status is looked at, so a certificate handed out together
        // with an error is still deleted. The raw pointer must then be nulled too, or it would
        // point at the deleted object.
        m_pOwnedCertificate.reset(m_pCertificate);
        if (m_status != 0)
        {
            m_pOwnedCertificate.reset();
            m_pCertificate = nullptr;
            VQC_LOG_RETURN_CODE('E', "CCertHelper::OpenClientCertificate", m_status, nullptr,
                                "Failed lookup of client certificate.");
        }
    }
    // The parameter is this object's own copy of the text; it is wiped whether or not the lookup
    // worked.
    SecureString<std::string>::Reset(thumbprint);
}

// m_pOwnedCertificate stays empty, so the destructor leaves the certificate alone. The caller must
// keep it alive for as long as this object is used.
CertObj::CertObj(CCertificate* certificate, CertType type, bool flag)
    : m_type(type), m_flag(flag), m_pCertificate(certificate)
{
}

CertObj::CertObj(unsigned char* data, unsigned int length, std::string& password, std::string& storePassword,
                 unsigned int storeMask)
    : m_type(CertType_Thumbprint), m_flag(false)
{
    // Same pattern as the thumbprint lookup: helper, status, ownership, and a null pointer on
    // failure. The reason for a failure, such as a refused password, is found only in getStatus().
    ICertHelper* helper = getCertHelperInstance();
    m_status = helper != nullptr
                   ? helper->ImportPKCS12(length, data, password, storePassword, m_pCertificate, storeMask)
                   : CERTIFICATE_ERROR_NOT_INITIALIZED;
    m_pOwnedCertificate.reset(m_pCertificate);
    if (m_status != 0)
    {
        m_pOwnedCertificate.reset();
        m_pCertificate = nullptr;
        VQC_LOG_RETURN_CODE('E', "CCertHelper::ImportPKCS12", m_status, nullptr, nullptr);
    }
}

// Defined here because the header only forward-declares the types that the unique_ptr members
// delete. Members go in reverse order of declaration, so an owned certificate is destroyed before
// the helper it came from.
CertObj::~CertObj() = default;

// A null helper is not remembered as a failure: the next call tries to create it again. A non-zero
// status is logged and kept, yet callers decide by the pointer alone.
ICertHelper* CertObj::getCertHelperInstance()
{
    if (m_pHelper == nullptr)
    {
        long status = 0;
        m_pHelper = CCertHelperFactory::Create(status, allowedStores(), ApiCert::getUserName());
        if (status != 0)
        {
            m_status = status;
            VQC_LOG_RETURN_CODE('E', "CCertHelper::CCertHelper", status, nullptr, nullptr);
        }
    }
    return m_pHelper.get();
}

// The text is computed once and cached; a failed attempt leaves the cache empty, so the next call
// tries again. A SHA-1 hash of 20 bytes gives 40 characters.
std::string CertObj::getCertThumbprint()
{
    if (m_thumbprint.length() == 0 && m_pCertificate != nullptr)
    {
        CERT_HASH hash;
        m_status = m_pCertificate->GetFingerprint(hash, HASH_ALG_SHA1);
        if (m_status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CertObj::GetFingerprint", m_status, nullptr, nullptr);
        }
        else
        {
            m_thumbprint = SecureString<std::string>(hexText(hash));
        }
    }
    return m_thumbprint;
}

unsigned int CertObj::GetStoreType() const
{
    return m_pCertificate != nullptr ? m_pCertificate->GetStoreType() : 0;
}

std::string CertObj::getStoreText()
{
    return m_pCertificate != nullptr ? m_pCertificate->GetStoreTypeText() : "";
}

// Needs a non-null m_pCertificate, which the callers check first. The two outputs are written only
// on success.
long CertObj::readValidity(std::int64_t& notBefore, std::int64_t& notAfter)
{
    CERT_PROPERTIES* properties = nullptr;
    m_status = m_pCertificate->GetProperties(properties);
    if (m_status != 0 || properties == nullptr)
    {
        // A zero status without properties is turned into an error, so that a return of 0
        // guarantees both dates were set.
        m_status = m_status != 0 ? m_status : CERTIFICATE_ERROR_NULL_POINTER;
        VQC_LOG_RETURN_CODE('W', "CCertificate::GetProperties", m_status, nullptr, nullptr);
        return m_status;
    }
    notBefore = properties->notBefore;
    notAfter = properties->notAfter;
    // The dates are copied out above because the properties must not be touched once they are
    // freed.
    static_cast<void>(m_pCertificate->FreeProperties(properties));
    return 0;
}

// With notAfter 1000, the time 999 is valid and 1000 is not.
bool CertObj::isValidAt(std::int64_t notAfter, std::time_t now)
{
    return now < notAfter;
}

// The division drops the part day: 90000 seconds left give 1, and 86399 give 0. Zero therefore
// means "expires within a day", while -1 is kept for expired.
long CertObj::daysUntilExpiredAt(std::int64_t notAfter, std::time_t now)
{
    return now < notAfter ? static_cast<long>((notAfter - now) / kSecondsPerDay) : -1;
}

// Both ends count as inside the period: for 100 to 200, the time 99 gives kCertErrorNotYetValid,
// 100 and 200 give kCertErrorNone, and 201 gives kCertErrorExpired.
unsigned CertObj::certificateErrorAt(std::int64_t notBefore, std::int64_t notAfter, std::time_t now)
{
    if (now < notBefore)
    {
        return kCertErrorNotYetValid;
    }
    return now > notAfter ? kCertErrorExpired : kCertErrorNone;
}

void CertObj::clearCachedPinUnlessKept()
{
    // Clearing is the default, so a missing preference manager, an unknown preference or a failed
    // read all end in the PIN being forgotten. The comparison below is exact: another text than
    // "true" keeps the PIN.
    std::string clear = "true";
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences && PreferenceBase::isValidPreference(ClearSmartcardPin))
    {
        std::string value;
        if (const long status = preferences->getPreferenceValue(ClearSmartcardPin, value); status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getPreferenceValue", status, nullptr, "ClearSmartcardPin");
        }
        else
        {
            clear = value;
        }
    }
    if (clear == "true")
    {
        // Only the certificate's cached password goes; m_pin and hasCertPin() keep what setCertPin
        // stored. Needs a non-null certificate, which isCertificateValid has checked.
        static_cast<void>(m_pCertificate->SetPassword(nullptr));
    }
}

// More than a query: a true answer may clear the cached PIN, and reading the dates replaces
// m_status. Dates that cannot be read give false.
bool CertObj::isCertificateValid()
{
    if (m_pCertificate == nullptr)
    {
        return false;
    }
    std::int64_t notBefore = 0;
    std::int64_t notAfter = 0;
    if (readValidity(notBefore, notAfter) == 0 && isValidAt(notAfter, std::time(nullptr)))
    {
        clearCachedPinUnlessKept();
        return true;
    }
    // toString reads the certificate's properties again, so it is called only when the verbose
    // message will be written.
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_CERTIFICATE, 3);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 3, "Certificate is expired. Details: %s", toString().c_str());
    }
    return false;
}

long CertObj::getDaysUntilExpired()
{
    std::int64_t notBefore = 0;
    std::int64_t notAfter = 0;
    // The null test must come first, because readValidity uses the pointer unchecked.
    if (m_pCertificate == nullptr || readValidity(notBefore, notAfter) != 0)
    {
        return -1;
    }
    return daysUntilExpiredAt(notAfter, std::time(nullptr));
}

unsigned CertObj::getCertificateError()
{
    std::int64_t notBefore = 0;
    std::int64_t notAfter = 0;
    if (m_pCertificate == nullptr || readValidity(notBefore, notAfter) != 0)
    {
        return kCertErrorUnreadable;
    }
    return certificateErrorAt(notBefore, notAfter, std::time(nullptr));
}

// Keeps its status to itself, so logging a certificate does not disturb getStatus().
std::string CertObj::toString()
{
    if (m_pCertificate == nullptr)
    {
        return "";
    }
    CERT_PROPERTIES* properties = nullptr;
    if (m_pCertificate->GetProperties(properties) != 0 || properties == nullptr)
    {
        return "Failed getting properties";
    }
    std::string text = "Subject Name: " + properties->subject + "\nIssuer Name : " + properties->issuer +
                       "\nStore : " + m_pCertificate->GetStoreTypeText();
    // The strings belong to the properties, so the text is complete before they are freed.
    static_cast<void>(m_pCertificate->FreeProperties(properties));
    return text;
}

// Without a certificate the answer is false with status 0, the same as for a certificate that is
// not from a smart card.
long CertObj::isSmartCardCert(bool& fromSmartcard)
{
    fromSmartcard = false;
    if (m_pCertificate == nullptr)
    {
        return 0;
    }
    const long status = m_pCertificate->FromSmartcard(fromSmartcard);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::FromSmartcard", status, nullptr, nullptr);
    }
    return status;
}

void CertObj::setCertPin(std::string pin)
{
    // The PIN is copied before the parameter is wiped. Without a certificate it is only stored,
    // and nothing here passes it on later.
    m_pin = SecureString<std::string>(pin);
    m_pinGiven = true;
    SecureString<std::string>::Reset(pin);
    if (m_pCertificate != nullptr)
    {
        static_cast<void>(m_pCertificate->SetPassword(m_pin.c_str()));
    }
}

long CertObj::HashAndSignData(const std::vector<unsigned char>& data, std::vector<unsigned char>& signature,
                              eHashAlg alg)
{
    if (m_pCertificate == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::HashAndSignData", CERTIFICATE_ERROR_NULL_POINTER, nullptr, nullptr);
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    // The first call has no buffer and serves to learn the size. The only good answer is
    // CERTIFICATE_ERROR_INSUFFICIENT_BUFFER with length filled in, for example 256 for a 2048-bit
    // RSA key.
    unsigned int length = 0;
    long status = m_pCertificate->HashAndSignData(data.data(), static_cast<unsigned int>(data.size()), nullptr, length,
                                                  alg, RSA_PADDING_PKCS1);
    if (status != CERTIFICATE_ERROR_INSUFFICIENT_BUFFER)
    {
        // Success without a buffer means that no signature was delivered, so 0 must not reach the
        // caller.
        status = status != 0 ? status : CERTIFICATE_ERROR_UNEXPECTED;
        VQC_LOG_RETURN_CODE('E', "CCertificate::SignHash", status, nullptr, nullptr);
        return status;
    }
    signature.assign(length, 0);
    status = m_pCertificate->HashAndSignData(data.data(), static_cast<unsigned int>(data.size()), signature.data(),
                                             length, alg, RSA_PADDING_PKCS1);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::SignHash", status, nullptr, nullptr);
        return status;
    }
    // The second call may report fewer bytes than the first asked for; the padding zeros are cut
    // off so that they are not taken as part of the signature.
    if (length < signature.size())
    {
        signature.resize(length);
    }
    return 0;
}

long CertObj::GetCertificateInfo(CCertificateInfoTlv& info, bool includePkcs7)
{
    if (m_pCertificate == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::GetCertificateInfo", CERTIFICATE_ERROR_NOT_INITIALIZED, nullptr,
                            "CCertificate is NULL");
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    long status = m_pCertificate->GetCertificateInfo(info);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetCertificateInfo", status, nullptr, nullptr);
        return status;
    }
    if (!includePkcs7)
    {
        return 0;
    }
    // Each step runs only if the one before it succeeded, and the first failure becomes the
    // result. By then info already holds the basic description, so callers must go by the status
    // and not by its content.
    std::string thumbprint;
    std::vector<unsigned char> pkcs7;
    ICertHelper* helper = nullptr;
    if ((status = info.GetThumbprint(thumbprint)) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::GetThumbprint", status, nullptr, nullptr);
    }
    else if ((helper = getCertHelperInstance()) == nullptr)
    {
        status = CERTIFICATE_ERROR_NOT_INITIALIZED;
        VQC_LOG_RETURN_CODE('E', "CertObj::getCertHelperInstance", status, nullptr, nullptr);
    }
    else if ((status = helper->GetCertPKCS7(thumbprint, pkcs7)) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetCertPKCS7", status, nullptr, nullptr);
    }
    else if ((status = info.SetCertPKCS7(pkcs7)) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::SetCertPKCS7", status, nullptr, nullptr);
    }
    return status;
}

long CertObj::GetCertificateInfo(CCertificateInfoTlv& info, const std::string& storeName,
                                 const std::string& hashAlgName, const std::string& signatureBase64, bool includePkcs7)
{
    if (m_pCertificate == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "CertObj::GetCertificateInfo", CERTIFICATE_ERROR_NOT_INITIALIZED, nullptr,
                            "CCertificate is NULL");
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    long status = GetCertificateInfo(info, includePkcs7);
    if (status != 0)
    {
        return status;
    }
    // The function name is passed explicitly, since inside a lambda the language's own name for
    // the function is operator().
    const auto fail = [](const char* setter, long code)
    {
        VQC_LOG_RETURN_CODE_AS("GetCertificateInfo", 'E', setter, code, nullptr, nullptr);
        return code;
    };
    if ((status = info.SetCertAuthSignatureHashAlg(hashAlgName)) != 0)
    {
        return fail("CCertificateInfoTlv::SetCertAuthSignatureHashAlg", status);
    }
    if ((status = info.SetCertStoreMultiCertAuth(storeName)) != 0)
    {
        return fail("CCertificateInfoTlv::SetCertStoreMultiCertAuth", status);
    }
    if ((status = info.SetCertAuthSignatureBase64(signatureBase64)) != 0)
    {
        return fail("CCertificateInfoTlv::SetCertAuthSignatureBase64", status);
    }
    if ((status = info.SetCertFormat("pkcs7")) != 0)
    {
        return fail("CCertificateInfoTlv::SetCertFormat", status);
    }
    // The chain is read back from info, where the call above stored it when includePkcs7 was set,
    // and is added a second time as Base64 text.
    std::vector<unsigned char> pkcs7;
    if ((status = info.GetCertPKCS7(pkcs7)) != 0)
    {
        return fail("CCertificateInfoTlv::GetCertPKCS7", status);
    }
    // Building the string from a range keeps zero bytes, which binary PKCS#7 data may contain.
    std::istringstream in(std::string(pkcs7.begin(), pkcs7.end()));
    std::ostringstream out;
    lBase64::Encode(in, out, 64);
    if ((status = info.SetCertBase64(out.str())) != 0)
    {
        return fail("CCertificateInfoTlv::SetCertBase64", status);
    }
    return 0;
}
