// The signing method is put in place through the EVP_PKEY method calls and the keys'
// extra data, which OpenSSL 3 marks as deprecated but still honours for the key
// types they register.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "Common/Http/CClientCertSigner.h"

#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "StatusCodes.h"

// Slots for the signer pointer in the extra data of RSA and EC keys. -1 means not reserved yet;
// attachTo reserves each on first need and then keeps using it, because a tagged key can be read
// only through the same slot.
int CClientCertSigner::sm_iRSA_KEY_idx = -1;
int CClientCertSigner::sm_iEC_KEY_idx = -1;
// The method now registered with OpenSSL, or null. It is static because OpenSSL picks a method by
// key type, not by key.
EVP_PKEY_METHOD* CClientCertSigner::sm_pPKeyMethod = nullptr;
// The sign functions of the method that was copied, kept so that the hooks can pass on keys that
// carry no signer.
CClientCertSigner::SignInitHook CClientCertSigner::sm_pfEVPSignInitOrig = nullptr;
CClientCertSigner::SignHook CClientCertSigner::sm_pfEVPSignOrig = nullptr;

namespace
{
// The offer's lines and the sign hook's, under the names of the operations they serve.
constexpr const char* kOffer = "ClientCertRequestCB";
constexpr const char* kSign = "EVPSignCB";
} // namespace

CClientCertSigner::~CClientCertSigner()
{
    RemoveSigningMethod();
}

// On failure, or when no algorithm is reported, the caller gets an empty list, not a partial one.
// The digest format recorded here later decides in rsaPadding who applies the padding.
void CClientCertSigner::ReadCapabilities(CCertificate& certificate, std::string& clientSignatureAlgorithms)
{
    clientSignatureAlgorithms.clear();
    bool tls13Capable = false;
    eRSADigestFormat format = RSA_DIGEST_FORMAT_NONE;
    const long status = certificate.GetClientSignCapabilities(clientSignatureAlgorithms, tls13Capable, format);
    m_rsaDigestFormat = format;
    if (status != 0 || clientSignatureAlgorithms.empty())
    {
        VQC_LOG_RETURN_CODE_AS("SslCtxFun", 'E', "CCertificate::GetClientSignCapabilities", status, nullptr, nullptr);
        clientSignatureAlgorithms.clear();
    }
    m_tls13Signing = tls13Capable;
}

// Signing sets these flags and does not reset them, so without this call an earlier failure would
// still be read as the current one.
void CClientCertSigner::ClearErrors()
{
    m_signHashError = false;
    m_certPasswordError = false;
}

// Tags the key with this signer, then installs the hooks. The certificate is remembered only once
// both have worked; it is not owned and must outlive the signing.
bool CClientCertSigner::Attach(EVP_PKEY* publicKey, CCertificate& certificate, SignInitHook init, SignHook sign)
{
    const int keyType = EVP_PKEY_get_base_id(publicKey);
    if (keyType != EVP_PKEY_RSA && keyType != EVP_PKEY_EC)
    {
        VQC_LOG_DEBUG_AS(kOffer, 'E', "Unsupported key type");
        return false;
    }
    if (!attachTo(publicKey, keyType, this) || !installMethod(keyType, init, sign))
    {
        return false;
    }
    m_pCertificate = &certificate;
    return true;
}

// Stores a plain pointer to the signer in the key, which is how signerOf finds it later from the
// key alone. No free function is registered, so the key does not delete the signer, which must
// outlive the key's use.
bool CClientCertSigner::attachTo(EVP_PKEY* key, int keyType, CClientCertSigner* signer)
{
    if (keyType == EVP_PKEY_RSA)
    {
        // The reservation runs only while the slot is -1; a failed one leaves -1, so the next call
        // tries again.
        if (sm_iRSA_KEY_idx == -1 &&
            (sm_iRSA_KEY_idx = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr)) == -1)
        {
            VQC_LOG_DEBUG_AS(kOffer, 'E', "RSA_get_ex_new_index failed");
            return false;
        }
        // The object is borrowed, so nothing is freed here. The cast is needed because setting
        // extra data takes a non-const pointer.
        RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(key));
        if (rsa == nullptr)
        {
            VQC_LOG_DEBUG_AS(kOffer, 'E', "EVP_PKEY_get0_RSA failed");
            return false;
        }
        if (RSA_set_ex_data(rsa, sm_iRSA_KEY_idx, signer) != 1)
        {
            VQC_LOG_DEBUG_AS(kOffer, 'E', "RSA_set_ex_data failed");
            return false;
        }
        return true;
    }
    if (sm_iEC_KEY_idx == -1 && (sm_iEC_KEY_idx = EC_KEY_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr)) == -1)
    {
        VQC_LOG_DEBUG_AS(kOffer, 'E', "EC_KEY_get_ex_new_index failed");
        return false;
    }
    EC_KEY* ecKey = const_cast<EC_KEY*>(EVP_PKEY_get0_EC_KEY(key));
    if (ecKey == nullptr)
    {
        VQC_LOG_DEBUG_AS(kOffer, 'E', "EVP_PKEY_get0_EC_KEY failed");
        return false;
    }
    if (EC_KEY_set_ex_data(ecKey, sm_iEC_KEY_idx, signer) != 1)
    {
        VQC_LOG_DEBUG_AS(kOffer, 'E', "EC_KEY_set_ex_data failed");
        return false;
    }
    return true;
}

bool CClientCertSigner::installMethod(int keyType, SignInitHook init, SignHook sign)
{
    EVP_PKEY_METHOD* method = EVP_PKEY_meth_new(keyType, EVP_PKEY_FLAG_AUTOARGLEN);
    const EVP_PKEY_METHOD* defaults = EVP_PKEY_meth_find(keyType);
    if (method == nullptr || defaults == nullptr)
    {
        EVP_PKEY_meth_free(method);
        VQC_LOG_DEBUG_AS(kOffer, 'E', "EVP_PKEY_meth_new failed");
        return false;
    }
    // The copy comes before the hooks are set, as it would overwrite them. It leaves everything
    // but signing as in the method found for the key type.
    EVP_PKEY_meth_copy(method, defaults);
    EVP_PKEY_meth_get_sign(defaults, &sm_pfEVPSignInitOrig, &sm_pfEVPSignOrig);
    EVP_PKEY_meth_set_sign(method, init, sign);
    // Once added, the method is in OpenSSL's list and may be freed only after its removal from
    // there. When adding fails it is freed at once, and the saved originals are dropped.
    if (EVP_PKEY_meth_add0(method) != 1)
    {
        EVP_PKEY_meth_free(method);
        VQC_LOG_DEBUG_AS(kOffer, 'E', "EVP_PKEY_meth_add0 failed");
        RemoveSigningMethod();
        return false;
    }
    sm_pPKeyMethod = method;
    return true;
}

// Removal comes before freeing, or OpenSSL's list would keep a pointer to freed memory. With no
// method installed, only the saved functions are cleared, so repeated calls are allowed.
void CClientCertSigner::RemoveSigningMethod()
{
    if (sm_pPKeyMethod != nullptr)
    {
        EVP_PKEY_meth_remove(sm_pPKeyMethod);
        EVP_PKEY_meth_free(sm_pPKeyMethod);
        sm_pPKeyMethod = nullptr;
    }
    sm_pfEVPSignInitOrig = nullptr;
    sm_pfEVPSignOrig = nullptr;
}

// Null means that the key was not attached, is of another type or has no slot reserved. The hooks
// depend on this answer, since the installed method can also be used for keys that have nothing to
// do with a signer.
CClientCertSigner* CClientCertSigner::signerOf(EVP_PKEY* key, int keyType)
{
    if (keyType == EVP_PKEY_RSA && sm_iRSA_KEY_idx != -1 && EVP_PKEY_get0_RSA(key) != nullptr)
    {
        return static_cast<CClientCertSigner*>(RSA_get_ex_data(EVP_PKEY_get0_RSA(key), sm_iRSA_KEY_idx));
    }
    if (keyType == EVP_PKEY_EC && sm_iEC_KEY_idx != -1 && EVP_PKEY_get0_EC_KEY(key) != nullptr)
    {
        return static_cast<CClientCertSigner*>(EC_KEY_get_ex_data(EVP_PKEY_get0_EC_KEY(key), sm_iEC_KEY_idx));
    }
    return nullptr;
}

// An attached key needs no preparation, because the certificate does the whole operation in the
// sign hook. Other keys, and contexts without a key, go to the original function; having none
// counts as success, as a method's init step is optional.
int CClientCertSigner::EVPSignInitCB(EVP_PKEY_CTX* keyContext) noexcept
{
    if (keyContext == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL parameter");
        return 0;
    }
    if (EVP_PKEY* key = EVP_PKEY_CTX_get0_pkey(keyContext); key != nullptr)
    {
        const int keyType = EVP_PKEY_get_base_id(key);
        if (keyType != EVP_PKEY_RSA && keyType != EVP_PKEY_EC)
        {
            VQC_LOG_DEBUG('E', "Unsupported key type");
            return 0;
        }
        if (signerOf(key, keyType) != nullptr)
        {
            return 1;
        }
    }
    return sm_pfEVPSignInitOrig != nullptr ? sm_pfEVPSignInitOrig(keyContext) : 1;
}

// Sorts the call by key: an attached one goes to its signer's sign(), with the certificate doing
// the private-key work. It is noexcept because OpenSSL's C code calls it and no exception may pass
// through that.
int CClientCertSigner::EVPSignCB(EVP_PKEY_CTX* keyContext, unsigned char* signature, size_t* signatureLength,
                                 const unsigned char* digest, size_t digestLength) noexcept
{
    if (keyContext == nullptr)
    {
        VQC_LOG_DEBUG('E', "Unexpected NULL parameter");
        return 0;
    }
    EVP_PKEY* key = EVP_PKEY_CTX_get0_pkey(keyContext);
    const int keyType = key != nullptr ? EVP_PKEY_get_base_id(key) : EVP_PKEY_NONE;
    if (key != nullptr && keyType != EVP_PKEY_RSA && keyType != EVP_PKEY_EC)
    {
        VQC_LOG_DEBUG('E', "Unsupported key type");
        return 0;
    }
    CClientCertSigner* signer = key != nullptr ? signerOf(key, keyType) : nullptr;
    if (signer == nullptr)
    {
        return sm_pfEVPSignOrig != nullptr
                   ? sm_pfEVPSignOrig(keyContext, signature, signatureLength, digest, digestLength)
                   : 1;
    }
    return signer->sign(keyContext, key, keyType, signature, signatureLength, digest, digestLength);
}

int CClientCertSigner::sign(EVP_PKEY_CTX* keyContext, EVP_PKEY* key, int keyType, unsigned char* signature,
                            size_t* signatureLength, const unsigned char* digest, size_t digestLength)
{
    if (signatureLength == nullptr)
    {
        VQC_LOG_DEBUG_AS(kSign, 'E', "Unexpected NULL parameter");
        return 0;
    }
    // For RSA this is the exact signature length, 256 bytes with a 2048-bit key. For EC it is the
    // upper limit of the DER form, 72 bytes on P-256, so the real signature may be shorter.
    const auto keySize = static_cast<size_t>(EVP_PKEY_get_size(key));
    if (signature == nullptr)
    {
        // A question for the size of the signature buffer.
        *signatureLength = keySize;
        return 1;
    }
    if (*signatureLength < keySize)
    {
        VQC_LOG_DEBUG_AS(kSign, 'E', "Signature buffer is too small");
        return 0;
    }
    if (digest == nullptr)
    {
        VQC_LOG_DEBUG_AS(kSign, 'E', "Unexpected NULL parameter");
        return 0;
    }
    if (m_pCertificate == nullptr)
    {
        VQC_LOG_DEBUG_AS(kSign, 'E', "Unable to retrieve certificate data");
        return 0;
    }
    eHashAlg algorithm = HASH_ALG_NONE;
    if (!digestAlgorithm(keyContext, keyType, digestLength, algorithm))
    {
        return 0;
    }
    // A copy, because rsaPadding may turn the digest into a padded block. EC keys skip that step
    // and keep RSA_PADDING_NONE.
    std::vector<unsigned char> toSign(digest, digest + digestLength);
    eRSAPaddingType padding = RSA_PADDING_NONE;
    if (keyType == EVP_PKEY_RSA && !rsaPadding(keyContext, key, algorithm, toSign, padding))
    {
        return 0;
    }
    return signDigest(key, keyType, toSign, algorithm, padding, signature, signatureLength);
}

// Derives the hash from the digest length, then demands that it match the digest type set in the
// context. 32 bytes give HASH_ALG_SHA256; a context set to SHA3-256 has the same length but
// another type and is refused. A 28-byte digest has no case and is logged as 224 bits.
bool CClientCertSigner::digestAlgorithm(EVP_PKEY_CTX* keyContext, int keyType, size_t digestLength, eHashAlg& algorithm)
{
    const EVP_MD* digestType = nullptr;
    if (EVP_PKEY_CTX_get_signature_md(keyContext, &digestType) != 1 || digestType == nullptr)
    {
        VQC_LOG_DEBUG_AS(kSign, 'E', "Unable to retrieve digest type");
        return false;
    }
    switch (digestLength)
    {
    case 16:
        algorithm = HASH_ALG_MD5;
        break;
    case 20:
        algorithm = HASH_ALG_SHA1;
        break;
    case 32:
        algorithm = HASH_ALG_SHA256;
        break;
    case 36:
        // The TLS 1.0 and 1.1 signature hash.
        algorithm = HASH_ALG_MD5_SHA1;
        break;
    case 48:
        algorithm = HASH_ALG_SHA384;
        break;
    case 64:
        algorithm = HASH_ALG_SHA512;
        break;
    default:
        VQC_LOG_DEBUG_AS(kSign, 'E', "Unsupported digest length %d bits", static_cast<int>(digestLength * 8));
        return false;
    }
    const eCertKeyType certKeyType = keyType == EVP_PKEY_RSA ? CERT_KEY_RSA : CERT_KEY_ECDSA;
    const EVP_MD* expected = COpenSSLCertUtils::HashEnumToOpenSSLMD(algorithm, certKeyType);
    if (expected == nullptr || EVP_MD_get_type(expected) != EVP_MD_get_type(digestType))
    {
        VQC_LOG_DEBUG_AS(kSign, 'E', "Digest type does not match");
        return false;
    }
    return true;
}

bool CClientCertSigner::rsaPadding(EVP_PKEY_CTX* keyContext, EVP_PKEY* key, eHashAlg algorithm,
                                   std::vector<unsigned char>& toSign, eRSAPaddingType& padding) const
{
    // 0 is neither of the accepted paddings, so a value that the call leaves unset ends in the
    // refusal below.
    int rsaPadding = 0;
    EVP_PKEY_CTX_get_rsa_padding(keyContext, &rsaPadding);
    if (rsaPadding == RSA_PKCS1_PADDING)
    {
        padding = RSA_PADDING_PKCS1;
    }
    else if (rsaPadding == RSA_PKCS1_PSS_PADDING)
    {
        padding = RSA_PADDING_PSS;
    }
    else
    {
        VQC_LOG_DEBUG_AS(kSign, 'E', "Unexpected RSA padding type");
        return false;
    }
    // In this format the padding is applied before the certificate sees the data: toSign becomes
    // the padded block, and padding goes back to none so that it is not padded a second time.
    if (m_rsaDigestFormat == RSA_DIGEST_FORMAT_PADDED_BLOCK)
    {
        if (const long status = COpenSSLCertUtils::AddRSAPaddingToDigest(toSign, key, algorithm, padding); status != 0)
        {
            VQC_LOG_RETURN_CODE_AS(kSign, 'E', "COpenSSLCertUtils::AddRSAPaddingToDigest", status, nullptr, nullptr);
            return false;
        }
        padding = RSA_PADDING_NONE;
    }
    return true;
}

// Relies on sign() having checked that m_pCertificate is set and that the output buffer holds at
// least keySize bytes.
int CClientCertSigner::signDigest(EVP_PKEY* key, int keyType, const std::vector<unsigned char>& toSign,
                                  eHashAlg algorithm, eRSAPaddingType padding, unsigned char* signature,
                                  size_t* signatureLength)
{
    const auto keySize = static_cast<size_t>(EVP_PKEY_get_size(key));
    std::vector<unsigned char> produced(keySize);
    auto producedLength = static_cast<unsigned int>(keySize);
    const long status = m_pCertificate->SignHash(toSign.data(), static_cast<unsigned int>(toSign.size()),
                                                 produced.data(), producedLength, algorithm, padding);
    if (status != 0)
    {
        // These failures are also kept in flags that outlast the call, because OpenSSL gets
        // nothing but 0 back; other statuses are just logged.
        if (status == CERTIFICATE_ERROR_PROVIDER_ERROR || status == CERTIFICATE_ERROR_SIGN_FAILED)
        {
            VQC_LOG_DEBUG_AS(kSign, 'E', "SignHash failed");
            m_signHashError = true;
        }
        else if (status == CERTIFICATE_ERROR_BAD_PASSWORD)
        {
            VQC_LOG_DEBUG_AS(kSign, 'E', "Bad password");
            m_certPasswordError = true;
        }
        VQC_LOG_RETURN_CODE_AS(kSign, 'E', "CCertificate::SignHash", status, nullptr, nullptr);
        return 0;
    }
    if (keyType == EVP_PKEY_EC)
    {
        // Cutting the buffer to the length SignHash reported keeps unused trailing bytes out of
        // the conversion: on P-256 a raw signature takes 64 of the 72 bytes allocated. The DER
        // length varies with the values of the two numbers, so it is checked before copying.
        produced.resize(producedLength);
        std::vector<unsigned char> derSignature;
        const long converted = COpenSSLCertUtils::GetECDSASigFromRawSig(produced, derSignature);
        if (converted != 0 || derSignature.size() > *signatureLength)
        {
            VQC_LOG_RETURN_CODE_AS(kSign, 'E', "COpenSSLCertUtils::GetECDSASigFromRawSig", converted, nullptr, nullptr);
            return 0;
        }
        std::copy(derSignature.begin(), derSignature.end(), signature);
        *signatureLength = derSignature.size();
        return 1;
    }
    // An RSA signature is as long as the modulus, so the whole buffer is copied, and the caller's
    // length, which may have been larger, is set to that size.
    std::copy(produced.begin(), produced.end(), signature);
    *signatureLength = keySize;
    return 1;
}
