#pragma once

#include "Common/Foundation/Utility/CAcquiredInstance.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "CommonCrypt/CObfuscationMgr.h"

// The process-wide obfuscation manager: created once by the API's IPC endpoint,
// reached through acquire and release counts. Every operation that touches the
// key table, the RSA key or the cipher context holds the instance's own lock.
class CSingletonObfuscationMgr : public CAcquiredInstance<CSingletonObfuscationMgr>, private CObfuscationMgr
{
public:
    // Creates the instance from the peer's public key when keyDer and keyLength
    // are given, else for an own key pair made on first use (CObfuscationMgr); the
    // flag has no effect.
    // OBFUSCATIONMGR_ERROR_ALREADY_INITIALIZED (instance null) while one exists.
    // When construction fails the object is still handed back, unregistered, and
    // the caller disposes of it with releaseInstance.
    [[nodiscard]] static long createSingletonInstance(CSingletonObfuscationMgr*& instance, const unsigned char* keyDer,
                                                      unsigned int keyLength, bool unused);

    [[nodiscard]] long GenerateNewKeyPair();
    [[nodiscard]] long SetPublicKey(const unsigned char* keyDer, unsigned int keyLength);
    [[nodiscard]] long GetPublicKey(unsigned char* out, unsigned int& length);
    [[nodiscard]] long PublicEncrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                     unsigned int& outLength);
    [[nodiscard]] long PrivateDecrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                      unsigned int& outLength);
    [[nodiscard]] long GenerateSymmetricKey(unsigned int& keyRef);
    [[nodiscard]] long GetEncrKeyData(unsigned char* out, unsigned int& length, unsigned int keyRef);
    [[nodiscard]] long AddEncrSymmetricKey(unsigned char* record, unsigned int recordLength, unsigned int& keyRef);
    [[nodiscard]] long RemoveSymmetricKey(unsigned int keyRef);
    void DeleteSymmetricKeys();
    [[nodiscard]] long SetActiveSymmetricKey(unsigned int keyRef);
    [[nodiscard]] long SymmetricEncrypt(const unsigned char* in, unsigned int length, ObfuscatedData*& record);
    [[nodiscard]] long SymmetricDecrypt(const ObfuscatedData* record, unsigned char* out, unsigned int& length);
    [[nodiscard]] long SerializeObfuscatedData(const ObfuscatedData* record, unsigned int& length, unsigned char* out);
    [[nodiscard]] long DeserializeToObfuscatedData(const unsigned char* in, unsigned int length,
                                                   ObfuscatedData*& record);
    void FreeObfuscatedData(ObfuscatedData* record);

private:
    friend class CAcquiredInstance<CSingletonObfuscationMgr>;

    explicit CSingletonObfuscationMgr(long& status);
    CSingletonObfuscationMgr(long& status, const unsigned char* keyDer, unsigned int keyLength);
    ~CSingletonObfuscationMgr() override;

    CManualLock m_instanceLock;
};
