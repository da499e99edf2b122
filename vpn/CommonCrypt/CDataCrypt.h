#pragma once

#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "IDataCrypt.h"

// IDataCrypt over the process-wide obfuscation manager, which it keeps alive for
// as long as it lives. Alloc buffers are one allocation: a 32-bit length in host
// byte order, then the data; the pointer handed out points at the data.
class CDataCrypt : public IDataCrypt
{
public:
    // OBFUSCATIONMGR_ERROR_NULL_POINTER (logged, crypt null) when no manager exists.
    [[nodiscard]] static long CreateDataCrypt(IDataCrypt*& crypt);

    // status OBFUSCATIONMGR_ERROR_NULL_POINTER when no manager exists; such an
    // object is only destroyed, never used.
    explicit CDataCrypt(long& status);
    ~CDataCrypt() override = default;
    CDataCrypt(const CDataCrypt&) = delete;
    CDataCrypt& operator=(const CDataCrypt&) = delete;

    [[nodiscard]] long EncryptData(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                   unsigned int& outLength) override;
    [[nodiscard]] long EncryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                                        unsigned int& outLength) override;
    [[nodiscard]] long EncryptString(const char* text, unsigned char* out, unsigned int& outLength) override;
    [[nodiscard]] long EncryptString(const wchar_t* text, unsigned char* out, unsigned int& outLength) override;
    [[nodiscard]] long EncryptStringAlloc(const char* text, unsigned char*& out, unsigned int& outLength) override;
    [[nodiscard]] long EncryptStringAlloc(const wchar_t* text, unsigned char*& out, unsigned int& outLength) override;
    // Out must hold the record's data length + 16 bytes; a smaller outLength is
    // set to that and gives DATACRYPT_ERROR_INSUFFICIENT_BUFFER.
    [[nodiscard]] long DecryptData(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                   unsigned int& outLength) override;
    [[nodiscard]] long DecryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                                        unsigned int& outLength) override;
    [[nodiscard]] long DecryptString(const unsigned char* in, unsigned int inLength, char* out,
                                     unsigned int& outLength) override;
    [[nodiscard]] long DecryptString(const unsigned char* in, unsigned int inLength, wchar_t* out,
                                     unsigned int& outLength) override;
    [[nodiscard]] long DecryptStringAlloc(const unsigned char* in, unsigned int inLength, char*& out,
                                          unsigned int& outLength) override;
    [[nodiscard]] long DecryptStringAlloc(const unsigned char* in, unsigned int inLength, wchar_t*& out,
                                          unsigned int& outLength) override;
    [[nodiscard]] long CryptMemFree(void* buffer, bool wipe) override;
    void DestroyDataCrypt() override;

private:
    // One allocation of a length prefix and size data bytes, all zero; the
    // pointer returned points at the data.
    static unsigned char* allocBuffer(unsigned int size);

    CInstanceSmartPtr<CSingletonObfuscationMgr> m_pObfuscationMgr;
};
