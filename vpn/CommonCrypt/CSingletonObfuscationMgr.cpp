#include "CommonCrypt/CSingletonObfuscationMgr.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CSingletonObfuscationMgr::CSingletonObfuscationMgr(long& status) : CObfuscationMgr(status) {}

CSingletonObfuscationMgr::CSingletonObfuscationMgr(long& status, const unsigned char* keyDer, unsigned int keyLength)
    : CObfuscationMgr(status, keyDer, keyLength)
{
}

// The guard is released when the body ends, before m_instanceLock and then the base classes are
// destroyed. It therefore covers only calls already under way; callers must not start new ones.
CSingletonObfuscationMgr::~CSingletonObfuscationMgr()
{
    // Waits for a call still running on another thread.
    CAutoLock guard(m_instanceLock);
}

long CSingletonObfuscationMgr::createSingletonInstance(CSingletonObfuscationMgr*& instance, const unsigned char* keyDer,
                                                       unsigned int keyLength, bool)
{
    // Held from the check to the registration, so that two threads cannot both find no instance
    // and each create one.
    CAutoLock guard(instanceLock());
    instance = nullptr;
    if (hasInstance())
    {
        return OBFUSCATIONMGR_ERROR_ALREADY_INITIALIZED;
    }
    long status = 0;
    // Both parts are needed: a non-null keyDer with keyLength 0 takes the other branch and is
    // ignored.
    if (keyDer != nullptr && keyLength != 0)
    {
        instance = new CSingletonObfuscationMgr(status, keyDer, keyLength);
    }
    else
    {
        instance = new CSingletonObfuscationMgr(status);
    }
    // The status is known only after instance has been assigned, so the pointer is non-null on
    // this path too; callers must judge success by the return value.
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSingletonObfuscationMgr::CSingletonObfuscationMgr", status, nullptr, nullptr);
        return status;
    }
    registerInstance(instance);
    return 0;
}

long CSingletonObfuscationMgr::GenerateNewKeyPair()
{
    CAutoLock guard(m_instanceLock);
    // The qualifier is required: without it the name would resolve to this method, which would
    // call itself.
    return CObfuscationMgr::GenerateNewKeyPair();
}

long CSingletonObfuscationMgr::SetPublicKey(const unsigned char* keyDer, unsigned int keyLength)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::SetPublicKey(keyDer, keyLength);
}

long CSingletonObfuscationMgr::GetPublicKey(unsigned char* out, unsigned int& length)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::GetPublicKey(out, length);
}

long CSingletonObfuscationMgr::PublicEncrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                             unsigned int& outLength)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::PublicEncrypt(in, inLength, out, outLength);
}

long CSingletonObfuscationMgr::PrivateDecrypt(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                              unsigned int& outLength)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::PrivateDecrypt(in, inLength, out, outLength);
}

long CSingletonObfuscationMgr::GenerateSymmetricKey(unsigned int& keyRef)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::GenerateSymmetricKey(keyRef);
}

// The lock is dropped between calls, so another thread may have passed keyRef to
// RemoveSymmetricKey since the caller obtained it.
long CSingletonObfuscationMgr::GetEncrKeyData(unsigned char* out, unsigned int& length, unsigned int keyRef)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::GetEncrKeyData(out, length, keyRef);
}

long CSingletonObfuscationMgr::AddEncrSymmetricKey(unsigned char* record, unsigned int recordLength,
                                                   unsigned int& keyRef)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::AddEncrSymmetricKey(record, recordLength, keyRef);
}

long CSingletonObfuscationMgr::RemoveSymmetricKey(unsigned int keyRef)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::RemoveSymmetricKey(keyRef);
}

void CSingletonObfuscationMgr::DeleteSymmetricKeys()
{
    CAutoLock guard(m_instanceLock);
    CObfuscationMgr::DeleteSymmetricKeys();
}

// Covers this call alone: a caller that sets a key and then encrypts takes the lock twice, and
// another thread's call can run in between.
long CSingletonObfuscationMgr::SetActiveSymmetricKey(unsigned int keyRef)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::SetActiveSymmetricKey(keyRef);
}

long CSingletonObfuscationMgr::SymmetricEncrypt(const unsigned char* in, unsigned int length, ObfuscatedData*& record)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::SymmetricEncrypt(in, length, record);
}

long CSingletonObfuscationMgr::SymmetricDecrypt(const ObfuscatedData* record, unsigned char* out, unsigned int& length)
{
    CAutoLock guard(m_instanceLock);
    return CObfuscationMgr::SymmetricDecrypt(record, out, length);
}

// Takes no lock, so it can overlap the locked calls; the caller must keep record unchanged and
// alive until it returns.
long CSingletonObfuscationMgr::SerializeObfuscatedData(const ObfuscatedData* record, unsigned int& length,
                                                       unsigned char* out)
{
    return CObfuscationMgr::SerializeObfuscatedData(record, length, out);
}

long CSingletonObfuscationMgr::DeserializeToObfuscatedData(const unsigned char* in, unsigned int length,
                                                           ObfuscatedData*& record)
{
    return CObfuscationMgr::DeserializeToObfuscatedData(in, length, record);
}

// Does not wait for a SymmetricDecrypt that may be reading the same record on another thread; the
// caller must be its last user.
void CSingletonObfuscationMgr::FreeObfuscatedData(ObfuscatedData* record)
{
    CObfuscationMgr::FreeObfuscatedData(record);
}
