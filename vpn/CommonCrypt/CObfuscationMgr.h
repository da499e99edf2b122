#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <list>
#include <vector>

#include "CommonCrypt/ObfuscatedData.h"

// The key exchange with the agent and the records that carry enciphered values.
//
// Holds one RSA key (an own 2048-bit key pair, or the peer's public key), a table
// of AES-256 keys each named by a 32-bit reference, and one cipher context. The
// key-exchange record is a KeyData (reference in host byte order, then the 32 key
// bytes) encrypted with the peer's RSA public key under PKCS#1 v1.5 padding.
// Values are enciphered with AES-256-ECB and PKCS#7 padding: that is the mode the
// agent reads, so it stays.
//
// The own key pair is made on first use: the first GetPublicKey, PublicEncrypt,
// PrivateDecrypt, GetEncrKeyData or AddEncrSymmetricKey of a manager built
// without a peer key generates it (and returns the failure, logged, when that
// fails). The API side sets the agent's key with SetPublicKey before any of them,
// which drops the pending pair, so it never pays for one. The cipher context is
// made by the first SymmetricEncrypt or SymmetricDecrypt, which reports its
// failure. So a manager that is built and never used does not load libcrypto
// (CLibCrypto).
//
// Reference 0xFFFFFFFF in a lookup means the key added last. No lock: the
// process-wide CSingletonObfuscationMgr serialises every call.
class CObfuscationMgr
{
public:
    static constexpr std::uint32_t kLastKey = 0xFFFFFFFF;

    // Own key pair and cipher context, both made on first use; status is 0.
    explicit CObfuscationMgr(long& status);
    // Takes the peer's public key (DER of a PKCS#1 RSAPublicKey).
    CObfuscationMgr(long& status, const unsigned char* keyDer, unsigned int keyLength);
    virtual ~CObfuscationMgr();
    CObfuscationMgr(const CObfuscationMgr&) = delete;
    CObfuscationMgr& operator=(const CObfuscationMgr&) = delete;

    // Makes the own key pair now (a pending one is no longer pending).
    [[nodiscard]] long GenerateNewKeyPair();
    // Replaces the held key by the peer's; a pending own pair is dropped, not made.
    [[nodiscard]] long SetPublicKey(const unsigned char* keyDer, unsigned int keyLength);
    // DER of the held key's RSAPublicKey; a null out or short length asks for the size.
    [[nodiscard]] long GetPublicKey(unsigned char* out, unsigned int& length);
    // outLength must equal the modulus size (it is set to it otherwise).
    [[nodiscard]] long PublicEncrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                     unsigned int& outLength);
    // outLength must equal inLength; it receives the plaintext length.
    [[nodiscard]] long PrivateDecrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                      unsigned int& outLength);

    [[nodiscard]] long GenerateSymmetricKey(unsigned int& keyRef);
    // The key-exchange record of key keyRef; length must equal the modulus size.
    [[nodiscard]] long GetEncrKeyData(unsigned char* out, unsigned int& length, unsigned int keyRef);
    // Accepts a key-exchange record with the own private key; keyRef is
    // 0xFFFFFFFF on any failure.
    [[nodiscard]] long AddEncrSymmetricKey(unsigned char* record, unsigned int recordLength, unsigned int& keyRef);
    [[nodiscard]] long RemoveSymmetricKey(unsigned int keyRef);
    void DeleteSymmetricKeys();
    [[nodiscard]] long SetActiveSymmetricKey(unsigned int keyRef);

    // A new record under the active key (the last key when none is chosen); the
    // caller frees it with FreeObfuscatedData, also when a later step failed.
    [[nodiscard]] long SymmetricEncrypt(const unsigned char* in, unsigned int length, ObfuscatedData*& record);
    // Deciphers with the key the record names; length must be at least
    // dataLength + 16 and receives the plaintext length.
    [[nodiscard]] long SymmetricDecrypt(const ObfuscatedData* record, unsigned char* out, unsigned int& length);

    [[nodiscard]] long SerializeObfuscatedData(const ObfuscatedData* record, unsigned int& length, unsigned char* out);
    // Reads a record received from outside: its header must be complete, its sizes
    // consistent and its bytes all present.
    [[nodiscard]] long DeserializeToObfuscatedData(const unsigned char* in, unsigned int length,
                                                   ObfuscatedData*& record);
    void FreeObfuscatedData(ObfuscatedData* record);

private:
    struct KeyData
    {
        std::uint32_t keyRef;
        unsigned char key[32];
    };
    static_assert(sizeof(KeyData) == 36, "a key-exchange plaintext is 36 bytes");

    // Generates the own key pair when it is still pending.
    [[nodiscard]] long ensureKeyPair();
    // Makes the cipher context when it is still pending; OBFUSCATIONMGR_ERROR_NOT_INITIALIZED
    // when it could not be made before (or the peer key was refused).
    [[nodiscard]] long ensureCipherContext();
    [[nodiscard]] long generateUniqueKeyRef(unsigned int& keyRef);
    const KeyData* findKey(unsigned int keyRef) const;
    // Wipes one key and removes it from m_keys.
    void freeSymmetricKey(std::list<KeyData>::iterator key);
    [[nodiscard]] long decodePublicKey(const unsigned char* keyDer, unsigned int keyLength);
    unsigned int modulusSize() const;
    [[nodiscard]] long rsaEncrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                  const char* function);
    [[nodiscard]] long rsaDecrypt(const unsigned char* in, unsigned int inLength, std::vector<unsigned char>& plain,
                                  size_t& plainLength, const char* function);
    void resetCipherContext(const char* function);

    EVP_PKEY* m_pRsaKey = nullptr;
    EVP_CIPHER_CTX* m_pCipherContext = nullptr;
    bool m_bHasPrivateKey = false;
    bool m_bKeyPairPending = false;
    bool m_bCipherContextPending = false;
    // Nodes never move, so a key's bytes exist in one place until they are wiped.
    std::list<KeyData> m_keys;
    std::uint32_t m_activeKeyRef = kLastKey;
};
