#include "CommonCrypt/Certificates/CPKCS12CipherCheck.h"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
bool isWeak(const X509_ALGOR* algorithm)
{
    if (algorithm == nullptr)
    {
        return false;
    }
    switch (OBJ_obj2nid(algorithm->algorithm))
    {
    case NID_pbe_WithSHA1And40BitRC2_CBC:
    case NID_pbe_WithSHA1And40BitRC4:
    case NID_pbeWithMD2AndDES_CBC:
    case NID_pbeWithMD5AndDES_CBC:
    case NID_pbeWithSHA1AndDES_CBC:
        return true;
    case NID_pbes2:
    {
        auto* params =
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
        const bool weak = params != nullptr && params->encryption != nullptr &&
                          OBJ_obj2nid(params->encryption->algorithm) == NID_des_cbc;
        PBE2PARAM_free(params);
        return weak;
    }
    default:
        return false;
    }
}

bool hasWeakBag(const STACK_OF(PKCS12_SAFEBAG) * bags)
{
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
    {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag))
        {
        case NID_pkcs8ShroudedKeyBag:
        {
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
            if (isWeak(algorithm))
            {
                return true;
            }
            break;
        }
        case NID_safeContentsBag:
            if (hasWeakBag(PKCS12_SAFEBAG_get0_safes(bag)))
            {
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

bool hasWeakSafe(PKCS7* safe, const std::string& password)
{
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    switch (OBJ_obj2nid(safe->type))
    {
    case NID_pkcs7_data:
        bags = PKCS12_unpack_p7data(safe);
        break;
    case NID_pkcs7_encrypted:
        if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr)
        {
            return false;
        }
        if (isWeak(safe->d.encrypted->enc_data->algorithm))
        {
            return true;
        }
        bags = PKCS12_unpack_p7encdata(safe, password.c_str(), static_cast<int>(password.size()));
        break;
    default:
        return false;
    }
    const bool weak = hasWeakBag(bags);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    return weak;
}
} // namespace

long CPKCS12CipherCheck::CheckCiphers(const unsigned char* der, unsigned int length, const std::string& password)
{
    if (der == nullptr || length == 0 || length > INT_MAX || password.size() > INT_MAX)
    {
        return 0;
    }
    const unsigned char* cursor = der;
    PKCS12* container = d2i_PKCS12(nullptr, &cursor, static_cast<long>(length));
    STACK_OF(PKCS7)* safes = container != nullptr ? PKCS12_unpack_authsafes(container) : nullptr;
    bool weak = false;
    for (int i = 0; !weak && i < sk_PKCS7_num(safes); ++i)
    {
        weak = hasWeakSafe(sk_PKCS7_value(safes, i), password);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(container);
    if (weak)
    {
        VQC_LOG_DEBUG('E', "The PKCS#12 container is protected by a weak cipher (40-bit RC2 or RC4, or single DES)");
        return CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED;
    }
    return 0;
}
