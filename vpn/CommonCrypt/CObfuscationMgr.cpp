/*
 * Wraps AES-256 keys under RSA for a peer and enciphers values with them, reaching libcrypto
 * through CLibCrypto. A generated key enters the table, is sent out as an RSA-encrypted record,
 * and an incoming record is decrypted into the same table. Enciphering stamps the key's reference
 * into the record; the record is then flattened to bytes, and on the way back its sizes are
 * checked before the reference selects the key again. Two pending flags delay the RSA pair and the
 * cipher context until a method needs them, so those methods call the matching ensure step before
 * touching either. A status of 0 means success.
 */
#include "CommonCrypt/CObfuscationMgr.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/CLibCrypto.h"
#include "CommonCrypt/COpensslUtility.h"
#include "StatusCodes.h"

namespace
{
// 2048 bits give a 256-byte modulus, which is the size of each RSA ciphertext made with the own
// key. PKCS#1 v1.5 padding takes at least 11 of those bytes, leaving room for 245; the 36-byte
// KeyData fits.
constexpr int kRsaBits = 2048;
constexpr unsigned long kRsaExponent = 65537;
// The AES block size. PKCS#7 padding adds 1 to 16 bytes, a whole block when the plaintext is
// already a multiple of 16, so the output buffers are sized with one extra block.
constexpr unsigned int kBlockSize = 16;
// Plaintexts whose record would not fit the 32-bit sizes, or OpenSSL's int lengths.
constexpr unsigned int kMaxPlaintext = INT_MAX - ObfuscatedData::kHeaderSize - kBlockSize;

// Lets a unique_ptr release the context on each early return of the RSA methods.
struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX* context) const { CLibCrypto::Get().EVP_PKEY_CTX_free(context); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// Frees the exponent of key generation, which stays owned by the caller because
// EVP_PKEY_CTX_set1_rsa_keygen_pubexp takes its own copy.
struct BignumDeleter
{
    void operator()(BIGNUM* number) const { CLibCrypto::Get().BN_free(number); }
};

// Logs a failed OpenSSL call with the library's newest error code and text.
void LogOpenSSLError(const char* function, unsigned line, const char* calledFunction)
{
    unsigned long code = 0;
    char text[512];
    // The error text is for the log line only; without one it stays empty.
    static_cast<void>(COpensslUtility::GetLastOpenSSLError(code, text, sizeof(text)));
    // The function name and line come from the caller, so the entry points at the failing call and
    // not at this helper.
    CAppLog::LogReturnCode(function, VQC_LOG_FILE, line, 'E', calledFunction, OBFUSCATIONMGR_ERROR_OPENSSL_LIB, nullptr,
                           "OpenSSL error %lXh, '%s'", code, text);
}

// Both directions take the cipher from here, so they cannot drift apart. The returned object
// belongs to libcrypto and is not freed.
const EVP_CIPHER* Cipher()
{
    return CLibCrypto::Get().EVP_aes_256_ecb();
}
} // namespace

// Sets only the two flags and makes no libcrypto call; a failure to make the key pair or the
// context therefore shows up in a later call and not in status.
CObfuscationMgr::CObfuscationMgr(long& status) : m_bKeyPairPending(true), m_bCipherContextPending(true)
{
    status = 0;
}

// The key-pair flag keeps its default of false, so a refused peer key is not silently replaced by
// an own pair: later RSA calls find no key and fail.
CObfuscationMgr::CObfuscationMgr(long& status, const unsigned char* keyDer, unsigned int keyLength)
{
    COpensslUtility::InitOpenSSL(true);
    status = decodePublicKey(keyDer, keyLength);
    m_bCipherContextPending = status == 0;
}

CObfuscationMgr::~CObfuscationMgr()
{
    // Nothing made means libcrypto may never have been loaded: leave it so.
    if (m_pRsaKey != nullptr)
    {
        CLibCrypto::Get().EVP_PKEY_free(m_pRsaKey);
    }
    if (m_pCipherContext != nullptr)
    {
        CLibCrypto::Get().EVP_CIPHER_CTX_free(m_pCipherContext);
    }
    // Clearing the list alone would release the nodes with the key bytes still in them; this wipes
    // each one first.
    DeleteSymmetricKeys();
}

// On success m_pCipherContext is not null, which the encipher, decipher and reset steps rely on.
long CObfuscationMgr::ensureCipherContext()
{
    if (!m_bCipherContextPending)
    {
        return m_pCipherContext != nullptr ? 0 : OBFUSCATIONMGR_ERROR_NOT_INITIALIZED;
    }
    m_bCipherContextPending = false;
    m_pCipherContext = CLibCrypto::Get().EVP_CIPHER_CTX_new();
    if (m_pCipherContext == nullptr)
    {
        LogOpenSSLError("CObfuscationMgr::ensureCipherContext", __LINE__, "EVP_CIPHER_CTX_new");
        return OBFUSCATIONMGR_ERROR_MEMALLOC_FAILED;
    }
    return 0;
}

// A result of 0 means only that nothing is pending, not that a key exists: an earlier generation
// may have failed or a peer key may have been refused. Callers therefore still test m_pRsaKey.
long CObfuscationMgr::ensureKeyPair()
{
    if (!m_bKeyPairPending)
    {
        return 0;
    }
    const long status = GenerateNewKeyPair();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CObfuscationMgr::GenerateNewKeyPair", status, nullptr, nullptr);
    }
    return status;
}

// The new pair is stored only after the last step succeeds. A failure leaves no key at all,
// neither the old one nor a half-made one.
long CObfuscationMgr::GenerateNewKeyPair()
{
    // Cleared first, so a failed generation is not repeated by each later ensureKeyPair; only an
    // explicit call to this method tries again.
    m_bKeyPairPending = false;
    // EVP_PKEY_free accepts null, which is the normal case on first use.
    CLibCrypto::Get().EVP_PKEY_free(m_pRsaKey);
    m_pRsaKey = nullptr;
    m_bHasPrivateKey = false;

    const PkeyCtxPtr context(CLibCrypto::Get().EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context)
    {
        LogOpenSSLError("CObfuscationMgr::GenerateNewKeyPair", __LINE__, "EVP_PKEY_CTX_new_from_name");
        return OBFUSCATIONMGR_ERROR_MEMALLOC_FAILED;
    }
    const std::unique_ptr<BIGNUM, BignumDeleter> exponent(CLibCrypto::Get().BN_new());
    if (!exponent)
    {
        LogOpenSSLError("CObfuscationMgr::GenerateNewKeyPair", __LINE__, "BN_new");
        return OBFUSCATIONMGR_ERROR_MEMALLOC_FAILED;
    }
    if (CLibCrypto::Get().BN_set_word(exponent.get(), kRsaExponent) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::GenerateNewKeyPair", __LINE__, "BN_set_word");
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    EVP_PKEY* key = nullptr;
    // The order matters: the size and exponent can be set only on a context already initialised
    // for key generation, and the && chain stops at the first step that fails.
    if (CLibCrypto::Get().EVP_PKEY_keygen_init(context.get()) != 1 ||
        CLibCrypto::Get().EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kRsaBits) != 1 ||
        CLibCrypto::Get().EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1 ||
        CLibCrypto::Get().EVP_PKEY_generate(context.get(), &key) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::GenerateNewKeyPair", __LINE__, "EVP_PKEY_generate");
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    m_pRsaKey = key;
    m_bHasPrivateKey = true;
    return 0;
}

// The old key is released before the new bytes are decoded, so a refused key leaves the manager
// without any RSA key.
long CObfuscationMgr::SetPublicKey(const unsigned char* keyDer, unsigned int keyLength)
{
    m_bKeyPairPending = false;
    CLibCrypto::Get().EVP_PKEY_free(m_pRsaKey);
    m_pRsaKey = nullptr;
    return decodePublicKey(keyDer, keyLength);
}

// Overwrites m_pRsaKey without freeing it, so the caller must have released the old key before.
// Both callers arrive with it null.
long CObfuscationMgr::decodePublicKey(const unsigned char* keyDer, unsigned int keyLength)
{
    if (keyDer == nullptr || keyLength == 0)
    {
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    // d2i_PublicKey advances the pointer it is given, so it works on a copy.
    const unsigned char* cursor = keyDer;
    m_pRsaKey = CLibCrypto::Get().d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(keyLength));
    if (m_pRsaKey == nullptr)
    {
        LogOpenSSLError("CObfuscationMgr::SetPublicKey", __LINE__, "d2i_PublicKey");
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    return 0;
}

// The size of an RSA ciphertext in bytes, 256 for the own 2048-bit pair; a peer key may have
// another size. The callers check that m_pRsaKey is set first.
unsigned int CObfuscationMgr::modulusSize() const
{
    return static_cast<unsigned int>(CLibCrypto::Get().EVP_PKEY_get_size(m_pRsaKey));
}

long CObfuscationMgr::GetPublicKey(unsigned char* out, unsigned int& length)
{
    if (const long status = ensureKeyPair(); status != 0)
    {
        return status;
    }
    if (m_pRsaKey == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_NOT_INITIALIZED;
    }
    const int size = CLibCrypto::Get().i2d_PublicKey(m_pRsaKey, nullptr);
    if (size < 1)
    {
        LogOpenSSLError("CObfuscationMgr::GetPublicKey", __LINE__, "i2d_PublicKey");
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    if (out == nullptr || length < static_cast<unsigned int>(size))
    {
        length = static_cast<unsigned int>(size);
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    // i2d_PublicKey moves this pointer past the bytes it wrote; out itself stays at the start.
    unsigned char* cursor = out;
    const int written = CLibCrypto::Get().i2d_PublicKey(m_pRsaKey, &cursor);
    if (written < 1)
    {
        LogOpenSSLError("CObfuscationMgr::GetPublicKey", __LINE__, "i2d_PublicKey");
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    length = static_cast<unsigned int>(written);
    return 0;
}

// The out buffer must hold modulusSize() bytes; both callers insist on exactly that length. The
// function name is passed in so the log names the public method that failed.
long CObfuscationMgr::rsaEncrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                 const char* function)
{
    const PkeyCtxPtr context(CLibCrypto::Get().EVP_PKEY_CTX_new_from_pkey(nullptr, m_pRsaKey, nullptr));
    // Goes in as the capacity of out and comes back as the number of bytes written, which for RSA
    // must again be the full modulus.
    size_t written = modulusSize();
    if (!context || CLibCrypto::Get().EVP_PKEY_encrypt_init(context.get()) != 1 ||
        CLibCrypto::Get().EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        CLibCrypto::Get().EVP_PKEY_encrypt(context.get(), out, &written, in, inLength) != 1 || written != modulusSize())
    {
        LogOpenSSLError(function, __LINE__, "EVP_PKEY_encrypt");
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    return 0;
}

// The caller must wipe plain afterwards on success and on failure, since it can hold key material.
// An empty plaintext counts as a failure.
long CObfuscationMgr::rsaDecrypt(const unsigned char* in, unsigned int inLength, std::vector<unsigned char>& plain,
                                 size_t& plainLength, const char* function)
{
    plain.assign(modulusSize(), 0);
    const PkeyCtxPtr context(CLibCrypto::Get().EVP_PKEY_CTX_new_from_pkey(nullptr, m_pRsaKey, nullptr));
    // In: the room in plain. Out: the plaintext length, usually far below plain.size(), which
    // stays at the modulus size.
    plainLength = plain.size();
    if (!context || CLibCrypto::Get().EVP_PKEY_decrypt_init(context.get()) != 1 ||
        CLibCrypto::Get().EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        CLibCrypto::Get().EVP_PKEY_decrypt(context.get(), plain.data(), &plainLength, in, inLength) != 1 ||
        plainLength < 1)
    {
        LogOpenSSLError(function, __LINE__, "EVP_PKEY_decrypt");
        plainLength = 0;
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    return 0;
}

long CObfuscationMgr::PublicEncrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                    unsigned int& outLength)
{
    if (const long status = ensureKeyPair(); status != 0)
    {
        return status;
    }
    if (m_pRsaKey == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_NOT_INITIALIZED;
    }
    // Tested before the input, so a caller can ask for the size with a null out and no data yet.
    if (out == nullptr || outLength != modulusSize())
    {
        outLength = modulusSize();
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    if (in == nullptr || inLength == 0)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    return rsaEncrypt(in, inLength, out, "CObfuscationMgr::PublicEncrypt");
}

long CObfuscationMgr::PrivateDecrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                     unsigned int& outLength)
{
    if (const long status = ensureKeyPair(); status != 0)
    {
        return status;
    }
    if (m_pRsaKey == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_NOT_INITIALIZED;
    }
    if (!m_bHasPrivateKey)
    {
        return OBFUSCATIONMGR_ERROR_NO_PRIVATE_KEY;
    }
    // The plaintext is shorter than the ciphertext, so a buffer as long as the input is enough.
    // Unlike PublicEncrypt, this does not report the wanted length.
    if (out == nullptr || outLength != inLength)
    {
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    if (in == nullptr || inLength == 0)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    // Decrypted into a buffer of the modulus size, so a short input cannot make
    // OpenSSL write past the caller's buffer.
    std::vector<unsigned char> plain;
    size_t plainLength = 0;
    long status = rsaDecrypt(in, inLength, plain, plainLength, "CObfuscationMgr::PrivateDecrypt");
    if (status == 0 && plainLength > outLength)
    {
        status = OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    else if (status == 0)
    {
        std::memcpy(out, plain.data(), plainLength);
        outLength = static_cast<unsigned int>(plainLength);
    }
    // Runs on each path after the decryption, so the temporary plaintext is not left in freed
    // memory.
    SecureWipe(plain.data(), plain.size());
    return status;
}

// Draws random 32-bit values until one is neither 0xFFFFFFFF, which would be read as "last key",
// nor already in the table. Uniqueness holds only within this table.
long CObfuscationMgr::generateUniqueKeyRef(unsigned int& keyRef)
{
    do
    {
        if (CLibCrypto::Get().RAND_bytes(reinterpret_cast<unsigned char*>(&keyRef), sizeof(keyRef)) != 1)
        {
            LogOpenSSLError("CObfuscationMgr::GenerateSymmetricKey", __LINE__, "RAND_bytes");
            return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
        }
    } while (keyRef == kLastKey || (!m_keys.empty() && findKey(keyRef) != nullptr));
    return 0;
}

long CObfuscationMgr::GenerateSymmetricKey(unsigned int& keyRef)
{
    unsigned int reference = 0;
    const long status = generateUniqueKeyRef(reference);
    if (status != 0)
    {
        return status;
    }
    // The random bytes go straight into the list node, so no second copy of the key needs wiping.
    KeyData& key = m_keys.emplace_back();
    key.keyRef = reference;
    if (CLibCrypto::Get().RAND_bytes(key.key, sizeof(key.key)) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::GenerateSymmetricKey", __LINE__, "RAND_bytes");
        // Removes the entry whose key was not filled; otherwise it would be the last key and be
        // picked by the default lookup.
        freeSymmetricKey(std::prev(m_keys.end()));
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    keyRef = reference;
    return 0;
}

// The key is looked up first, so an unknown reference fails without generating an RSA pair. Asking
// with 0xFFFFFFFF sends the last key under its real reference, because the whole KeyData is
// encrypted.
long CObfuscationMgr::GetEncrKeyData(unsigned char* out, unsigned int& length, unsigned int keyRef)
{
    const KeyData* key = findKey(keyRef);
    if (key == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND;
    }
    if (const long status = ensureKeyPair(); status != 0)
    {
        return status;
    }
    if (m_pRsaKey == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_NOT_INITIALIZED;
    }
    if (out == nullptr || length != modulusSize())
    {
        length = modulusSize();
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    return rsaEncrypt(reinterpret_cast<const unsigned char*>(key), sizeof(KeyData), out,
                      "CObfuscationMgr::GetEncrKeyData");
}

long CObfuscationMgr::AddEncrSymmetricKey(unsigned char* record, unsigned int recordLength, unsigned int& keyRef)
{
    // Set before any check, so each failing return leaves the documented value in keyRef.
    keyRef = kLastKey;
    if (record == nullptr || recordLength == 0)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    if (const long status = ensureKeyPair(); status != 0)
    {
        return status;
    }
    // After a failed generation this is the test that answers, as the flag is false along with the
    // null key.
    if (!m_bHasPrivateKey)
    {
        return OBFUSCATIONMGR_ERROR_NO_PRIVATE_KEY;
    }
    if (m_pRsaKey == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_NOT_INITIALIZED;
    }
    std::vector<unsigned char> plain;
    size_t plainLength = 0;
    long status = rsaDecrypt(record, recordLength, plain, plainLength, "CObfuscationMgr::AddEncrSymmetricKey");
    // A KeyData needs 36 bytes; a shorter plaintext would make the copies below take in bytes that
    // were never decrypted. Bytes beyond 36 are ignored.
    if (status == 0 && plainLength < sizeof(KeyData))
    {
        VQC_LOG_RETURN_CODE('E', "CObfuscationMgr::PrivateDecrypt", OBFUSCATIONMGR_ERROR_OPENSSL_LIB, nullptr,
                            "key record holds %zu bytes", plainLength);
        status = OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    if (status == 0)
    {
        std::uint32_t reference = 0;
        // Copied out with memcpy because the byte vector gives no promise of a suitably typed
        // object to read through.
        std::memcpy(&reference, plain.data(), sizeof(reference));
        // 0xFFFFFFFF names the last key in every lookup, so it is never a key's own reference.
        if (reference == kLastKey || findKey(reference) != nullptr)
        {
            status = OBFUSCATIONMGR_ERROR_DUPLICATE_SYMMETRIC_KEY;
        }
        else
        {
            KeyData& key = m_keys.emplace_back();
            std::memcpy(&key, plain.data(), sizeof(KeyData));
            keyRef = key.keyRef;
        }
    }
    SecureWipe(plain.data(), plain.size());
    return status;
}

// Returns a pointer into the list. It stays valid while other keys are added or removed, until
// this key itself is freed.
const CObfuscationMgr::KeyData* CObfuscationMgr::findKey(unsigned int keyRef) const
{
    if (m_keys.empty())
    {
        return nullptr;
    }
    if (keyRef == kLastKey)
    {
        return &m_keys.back();
    }
    const auto found =
        std::find_if(m_keys.begin(), m_keys.end(), [keyRef](const KeyData& key) { return key.keyRef == keyRef; });
    return found != m_keys.end() ? &*found : nullptr;
}

void CObfuscationMgr::freeSymmetricKey(std::list<KeyData>::iterator key)
{
    // Must come before the erase, after which the node's memory is no longer ours to write.
    SecureWipe(&*key, sizeof(KeyData));
    m_keys.erase(key);
}

long CObfuscationMgr::RemoveSymmetricKey(unsigned int keyRef)
{
    const KeyData* key = findKey(keyRef);
    if (key == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND;
    }
    // Both tests are needed. With active key 5 also being the last key, removing 0xFFFFFFFF
    // matches only through the key's own reference. The active choice then falls back to the last
    // remaining key.
    if (keyRef == m_activeKeyRef || key->keyRef == m_activeKeyRef)
    {
        m_activeKeyRef = kLastKey;
    }
    // findKey gives a const pointer but erase needs an iterator, so the node is found again by its
    // address.
    freeSymmetricKey(std::find_if(m_keys.begin(), m_keys.end(), [key](const KeyData& held) { return &held == key; }));
    return 0;
}

void CObfuscationMgr::DeleteSymmetricKeys()
{
    while (!m_keys.empty())
    {
        freeSymmetricKey(m_keys.begin());
    }
    m_activeKeyRef = kLastKey;
}

// Passing 0xFFFFFFFF is accepted when the table has a key, and makes the choice follow whichever
// key is last at the time of each encryption.
long CObfuscationMgr::SetActiveSymmetricKey(unsigned int keyRef)
{
    if (findKey(keyRef) == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND;
    }
    m_activeKeyRef = keyRef;
    return 0;
}

// Clears the key schedule from the shared context and readies it for the next call. A failure is
// only logged as a warning and does not change the result of the operation.
void CObfuscationMgr::resetCipherContext(const char* function)
{
    if (CLibCrypto::Get().EVP_CIPHER_CTX_reset(m_pCipherContext) != 1)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'W', "EVP_CIPHER_CTX_reset", OBFUSCATIONMGR_ERROR_OPENSSL_LIB, nullptr,
                               nullptr);
    }
}

// Twenty bytes of input get a 36-byte buffer: the update writes 16, the final step writes the
// padded 16, and dataLength becomes 32. Failures before the allocation leave record untouched;
// after it, record is set even if the status is an error.
long CObfuscationMgr::SymmetricEncrypt(const unsigned char* in, unsigned int length, ObfuscatedData*& record)
{
    if (in == nullptr || length == 0 || length > kMaxPlaintext)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    if (const long status = ensureCipherContext(); status != 0)
    {
        return status;
    }
    const KeyData* key = findKey(m_activeKeyRef);
    if (key == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND;
    }
    record = ObfuscatedData::Allocate(length + kBlockSize);
    if (record == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_MEMALLOC_FAILED;
    }
    // ECB has no IV, so the length is 0 and no random bytes are drawn; the call to
    // EVP_EncryptInit_ex ignores record->iv.
    const int ivLength = CLibCrypto::Get().EVP_CIPHER_get_iv_length(Cipher());
    if (ivLength > 0 &&
        CLibCrypto::Get().RAND_bytes(record->iv, std::min(ivLength, static_cast<int>(sizeof(record->iv)))) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::SymmetricEncrypt", __LINE__, "RAND_bytes");
        return OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    long status = 0;
    int written = 0;
    int finalWritten = 0;
    if (CLibCrypto::Get().EVP_EncryptInit_ex(m_pCipherContext, Cipher(), nullptr, key->key, record->iv) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::SymmetricEncrypt", __LINE__, "EVP_EncryptInit_ex");
        status = OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    else if (CLibCrypto::Get().EVP_EncryptUpdate(m_pCipherContext, record->Data(), &written, in,
                                                 static_cast<int>(length)) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::SymmetricEncrypt", __LINE__, "EVP_EncryptUpdate");
        status = OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    else if (CLibCrypto::Get().EVP_EncryptFinal_ex(m_pCipherContext, record->Data() + written, &finalWritten) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::SymmetricEncrypt", __LINE__, "EVP_EncryptFinal_ex");
        status = OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    else
    {
        record->dataLength = static_cast<std::uint32_t>(written + finalWritten);
        // Stores the key's own reference and not m_activeKeyRef, which may be 0xFFFFFFFF. That
        // value would select whichever key is last when the record is deciphered.
        record->keyRef = key->keyRef;
    }
    resetCipherContext("CObfuscationMgr::SymmetricEncrypt");
    return status;
}

// For a dataLength of 32 the buffer must hold 48 bytes. If 20 bytes were enciphered, the update
// yields 16 and holds back the last block, the final step yields 4 after removing the padding, and
// length becomes 20.
long CObfuscationMgr::SymmetricDecrypt(const ObfuscatedData* record, unsigned char* out, unsigned int& length)
{
    // The first bound keeps the read inside the record's buffer; the second keeps the length
    // within an int and the addition of a block from wrapping.
    if (record == nullptr || record->dataLength > record->bufferSize || record->dataLength > kMaxPlaintext)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    if (const long status = ensureCipherContext(); status != 0)
    {
        return status;
    }
    const unsigned int needed = record->dataLength + kBlockSize;
    if (out == nullptr || length < needed)
    {
        length = needed;
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    const KeyData* key = findKey(record->keyRef);
    if (key == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_SYMMETRIC_KEY_NOT_FOUND;
    }
    long status = 0;
    int written = 0;
    int finalWritten = 0;
    if (CLibCrypto::Get().EVP_DecryptInit_ex(m_pCipherContext, Cipher(), nullptr, key->key, record->iv) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::SymmetricDecrypt", __LINE__, "EVP_DecryptInit_ex");
        status = OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    else if (CLibCrypto::Get().EVP_DecryptUpdate(m_pCipherContext, out, &written, record->Data(),
                                                 static_cast<int>(record->dataLength)) != 1)
    {
        LogOpenSSLError("CObfuscationMgr::SymmetricDecrypt", __LINE__, "EVP_DecryptUpdate");
        status = OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    else if (CLibCrypto::Get().EVP_DecryptFinal_ex(m_pCipherContext, out + written, &finalWritten) != 1)
    {
        // A wrong key or damaged data fails here, on the padding. What was
        // deciphered so far is not left in the caller's buffer.
        SecureWipe(out, static_cast<size_t>(written));
        LogOpenSSLError("CObfuscationMgr::SymmetricDecrypt", __LINE__, "EVP_DecryptFinal_ex");
        status = OBFUSCATIONMGR_ERROR_OPENSSL_LIB;
    }
    else
    {
        length = static_cast<unsigned int>(written + finalWritten);
    }
    resetCipherContext("CObfuscationMgr::SymmetricDecrypt");
    return status;
}

// Copies the record as it lies in memory, header and buffer together, so the integers keep the
// host byte order. On success length is not changed, even when the buffer was larger.
long CObfuscationMgr::SerializeObfuscatedData(const ObfuscatedData* record, unsigned int& length, unsigned char* out)
{
    if (record == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    if (out == nullptr || length < record->TotalSize())
    {
        length = record->TotalSize();
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(out, record, record->TotalSize());
    return 0;
}

long CObfuscationMgr::DeserializeToObfuscatedData(const unsigned char* in, unsigned int length, ObfuscatedData*& record)
{
    if (in == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    if (length < ObfuscatedData::kHeaderSize)
    {
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    // The header is copied to a local one, so its sizes can be checked before anything is
    // allocated and in needs no particular alignment.
    ObfuscatedData header{};
    std::memcpy(&header, in, ObfuscatedData::kHeaderSize);
    // Header and buffer together must fit in 32 bits, or the total size would wrap to a small
    // number and pass the length test below.
    if (header.bufferSize > UINT32_MAX - ObfuscatedData::kHeaderSize || header.dataLength > header.bufferSize)
    {
        return OBFUSCATIONMGR_ERROR_BAD_PARAMETER;
    }
    if (length < header.TotalSize())
    {
        return OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER;
    }
    record = ObfuscatedData::Allocate(header.bufferSize);
    if (record == nullptr)
    {
        return OBFUSCATIONMGR_ERROR_MEMALLOC_FAILED;
    }
    // Copies only the record's own total; extra input bytes are ignored. The copied header carries
    // the same bufferSize the allocation was made for.
    std::memcpy(record, in, header.TotalSize());
    return 0;
}

// Uses no state of the manager, so a record can be freed after its key has been removed.
void CObfuscationMgr::FreeObfuscatedData(ObfuscatedData* record)
{
    ObfuscatedData::Free(record);
}
