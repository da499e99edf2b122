/*
 * Walks the layers of a PKCS#12 container and reports the first cipher that passes a given test.
 * Both public methods share the walk from findCipher through findSafeCipher to findKeyCipher and
 * differ in the test and in whether a password is supplied. NID_undef stands for "nothing found"
 * throughout, so a test must not accept it. Each level frees what it unpacked before returning a
 * plain cipher number.
 */
#include "CommonCrypt/Certificates/CPKCS12CipherCheck.h"

#include <openssl/x509.h>

#include <climits>

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
using CipherTest = bool (*)(int cipher);

// The cipher of a password-based encryption: the scheme's own (PKCS#12 and
// PKCS#5 v1 schemes) or the one PBES2 names; NID_undef when unknown.
int cipherOf(const X509_ALGOR* algorithm)
{
    if (algorithm == nullptr)
    {
        return NID_undef;
    }
    const int scheme = OBJ_obj2nid(algorithm->algorithm);
    if (scheme == NID_pbes2)
    {
        // PBES2 names its cipher in the parameters, next to the key derivation. The unpacked
        // structure is a new object that must be freed; it is null for malformed parameters, which
        // gives NID_undef.
        auto* params =
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
        const int cipher =
            params != nullptr && params->encryption != nullptr ? OBJ_obj2nid(params->encryption->algorithm) : NID_undef;
        PBE2PARAM_free(params);
        return cipher;
    }
    // In these older schemes the identifier alone fixes the cipher, so the parameters need not be
    // read.
    switch (scheme)
    {
    case NID_pbe_WithSHA1And128BitRC4:
        return NID_rc4;
    case NID_pbe_WithSHA1And40BitRC4:
        return NID_rc4_40;
    case NID_pbe_WithSHA1And3_Key_TripleDES_CBC:
        return NID_des_ede3_cbc;
    case NID_pbe_WithSHA1And2_Key_TripleDES_CBC:
        return NID_des_ede_cbc;
    case NID_pbe_WithSHA1And128BitRC2_CBC:
        return NID_rc2_cbc;
    case NID_pbe_WithSHA1And40BitRC2_CBC:
        return NID_rc2_40_cbc;
    case NID_pbeWithMD2AndDES_CBC:
    case NID_pbeWithMD5AndDES_CBC:
    case NID_pbeWithSHA1AndDES_CBC:
        return NID_des_cbc;
    case NID_pbeWithMD2AndRC2_CBC:
    case NID_pbeWithMD5AndRC2_CBC:
    case NID_pbeWithSHA1AndRC2_CBC:
        return NID_rc2_64_cbc;
    default:
        return NID_undef;
    }
}

bool isWeak(int cipher)
{
    return cipher == NID_rc2_40_cbc || cipher == NID_rc4_40 || cipher == NID_des_cbc;
}

bool isLegacy(int cipher)
{
    // This covers all that isWeak accepts and more. An unknown cipher falls to the default and is
    // not reported.
    switch (cipher)
    {
    case NID_rc2_cbc:
    case NID_rc2_40_cbc:
    case NID_rc2_64_cbc:
    case NID_rc4:
    case NID_rc4_40:
    case NID_des_cbc:
    case NID_desx_cbc:
    case NID_bf_cbc:
    case NID_cast5_cbc:
    case NID_idea_cbc:
    case NID_seed_cbc:
        return true;
    default:
        return false;
    }
}

// The first cipher of the shrouded keys among bags (nested safes included) that
// passes the test; NID_undef when none does.
int findKeyCipher(const STACK_OF(PKCS12_SAFEBAG) * bags, CipherTest test)
{
    // The count of a null stack is -1, so a safe that could not be unpacked simply yields
    // NID_undef.
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
    {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        int found = NID_undef;
        switch (PKCS12_SAFEBAG_get_nid(bag))
        {
        case NID_pkcs8ShroudedKeyBag:
        {
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
            const int cipher = cipherOf(algorithm);
            found = test(cipher) ? cipher : NID_undef;
            break;
        }
        case NID_safeContentsBag:
            found = findKeyCipher(PKCS12_SAFEBAG_get0_safes(bag), test);
            break;
        default:
            break;
        }
        if (found != NID_undef)
        {
            return found;
        }
    }
    return NID_undef;
}

// The first cipher of one safe that passes the test; encrypted safes are opened
// with the password when one is given.
int findSafeCipher(PKCS7* safe, CipherTest test, const std::string* password)
{
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    switch (OBJ_obj2nid(safe->type))
    {
    case NID_pkcs7_data:
        bags = PKCS12_unpack_p7data(safe);
        break;
    case NID_pkcs7_encrypted:
    {
        if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr)
        {
            return NID_undef;
        }
        // The algorithm of the encrypted layer is readable without the password, so it is tested
        // before any decryption. For an AES safe holding a key under 40-bit RC2, this test fails,
        // the safe is opened and findKeyCipher finds the RC2; without a password the search ends
        // at the outer layer.
        const int cipher = cipherOf(safe->d.encrypted->enc_data->algorithm);
        if (test(cipher))
        {
            return cipher;
        }
        if (password == nullptr)
        {
            return NID_undef;
        }
        bags = PKCS12_unpack_p7encdata(safe, password->c_str(), static_cast<int>(password->size()));
        break;
    }
    default:
        return NID_undef;
    }
    const int found = findKeyCipher(bags, test);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    return found;
}

// The first cipher of the container's safes that passes the test.
int findCipher(const PKCS12* container, CipherTest test, const std::string* password)
{
    STACK_OF(PKCS7)* safes = container != nullptr ? PKCS12_unpack_authsafes(container) : nullptr;
    int found = NID_undef;
    // The search stops at the first match, and an unreadable container gives a null stack and no
    // rounds.
    for (int i = 0; found == NID_undef && i < sk_PKCS7_num(safes); ++i)
    {
        found = findSafeCipher(sk_PKCS7_value(safes, i), test, password);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return found;
}
} // namespace

long CPKCS12CipherCheck::CheckCiphers(const unsigned char* der, unsigned int length, const std::string& password)
{
    // Input that cannot be examined gives 0, which therefore means "no weak cipher seen" and not
    // "valid container". The INT_MAX limits keep the later casts of both lengths from overflowing.
    if (der == nullptr || length == 0 || length > INT_MAX || password.size() > INT_MAX)
    {
        return 0;
    }
    // d2i_PKCS12 advances the pointer it is given, so it works on a copy.
    const unsigned char* cursor = der;
    PKCS12* container = d2i_PKCS12(nullptr, &cursor, static_cast<long>(length));
    const bool weak = findCipher(container, isWeak, &password) != NID_undef;
    PKCS12_free(container);
    if (weak)
    {
        VQC_LOG_DEBUG('E', "The PKCS#12 container is protected by a weak cipher (40-bit RC2 or RC4, or single DES)");
        return CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED;
    }
    return 0;
}

std::string CPKCS12CipherCheck::FindLegacyCipher(const PKCS12* container)
{
    // Without a password, keys inside encrypted safes are not looked at.
    const int cipher = findCipher(container, isLegacy, nullptr);
    return cipher != NID_undef ? OBJ_nid2sn(cipher) : "";
}
