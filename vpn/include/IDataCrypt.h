#pragma once

#include <memory>

// Enciphers secrets before they are kept or sent and deciphers them only for the
// moment they are needed. The enciphered form is one serialized record of the
// process-wide obfuscation manager, under the key agreed with the agent, so the
// same bytes serve secrets held in memory and values carried in IPC messages.
//
// Sizes: an output that is null or too small gives the family's
// INSUFFICIENT_BUFFER code with outLength set to the size needed. Strings travel
// with their terminating NUL; wide strings as 4-byte units. Buffers handed out by
// the Alloc operations are released only with CryptMemFree.
class IDataCrypt
{
public:
    // The factory that IPC message classes and other holders are given.
    using PFDataCryptCreate = long (*)(IDataCrypt*& crypt);

    virtual ~IDataCrypt() = default;

    [[nodiscard]] virtual long EncryptData(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                           unsigned int& outLength) = 0;
    [[nodiscard]] virtual long EncryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                                                unsigned int& outLength) = 0;
    [[nodiscard]] virtual long EncryptString(const char* text, unsigned char* out, unsigned int& outLength) = 0;
    [[nodiscard]] virtual long EncryptString(const wchar_t* text, unsigned char* out, unsigned int& outLength) = 0;
    [[nodiscard]] virtual long EncryptStringAlloc(const char* text, unsigned char*& out, unsigned int& outLength) = 0;
    [[nodiscard]] virtual long EncryptStringAlloc(const wchar_t* text, unsigned char*& out,
                                                  unsigned int& outLength) = 0;
    [[nodiscard]] virtual long DecryptData(const unsigned char* in, unsigned int inLength, unsigned char* out,
                                           unsigned int& outLength) = 0;
    [[nodiscard]] virtual long DecryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                                                unsigned int& outLength) = 0;
    [[nodiscard]] virtual long DecryptString(const unsigned char* in, unsigned int inLength, char* out,
                                             unsigned int& outLength) = 0;
    [[nodiscard]] virtual long DecryptString(const unsigned char* in, unsigned int inLength, wchar_t* out,
                                             unsigned int& outLength) = 0;
    [[nodiscard]] virtual long DecryptStringAlloc(const unsigned char* in, unsigned int inLength, char*& out,
                                                  unsigned int& outLength) = 0;
    [[nodiscard]] virtual long DecryptStringAlloc(const unsigned char* in, unsigned int inLength, wchar_t*& out,
                                                  unsigned int& outLength) = 0;
    // Releases an Alloc buffer, zero-filling its data first when wipe is set;
    // null is accepted. Always 0.
    [[nodiscard]] virtual long CryptMemFree(void* buffer, bool wipe) = 0;
    // Deletes the object and gives back its hold on the obfuscation manager.
    virtual void DestroyDataCrypt() = 0;
};

// The deleter of DataCryptPtr: an IDataCrypt ends through DestroyDataCrypt.
struct DataCryptDestroyer
{
    void operator()(IDataCrypt* crypt) const { crypt->DestroyDataCrypt(); }
};

// The owner of an IDataCrypt made by a PFDataCryptCreate factory.
using DataCryptPtr = std::unique_ptr<IDataCrypt, DataCryptDestroyer>;
