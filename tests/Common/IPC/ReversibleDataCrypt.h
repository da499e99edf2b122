/*
 * Gives IPC tests an IDataCrypt whose output can be predicted byte by byte. Create hands out a
 * heap object and CreateFails reports an error through the same signature, so either can serve as
 * the creating function. Buffers from EncryptDataAlloc and DecryptDataAlloc belong to the caller,
 * who returns them through CryptMemFree and ends the object with DestroyDataCrypt. The remaining
 * operations report that they are not implemented.
 */
#pragma once

// A stand-in for the value encryption used by IPC messages: "enciphers" by adding
// a one-byte marker and flipping every bit, so tests can see that stored bytes are
// not the plain ones and that reads give the plain ones back. Empty input is
// refused as the real one refuses it.

#include <cstring>

#include "IDataCrypt.h"
#include "StatusCodes.h"

namespace vqc_test
{

class ReversibleDataCrypt : public IDataCrypt
{
public:
    // Decryption requires this first byte, so data that was never enciphered is refused unless it
    // happens to start with it.
    static constexpr unsigned char MARKER = 0xC5;

    static long Create(IDataCrypt*& crypt)
    {
        crypt = new ReversibleDataCrypt;
        return 0;
    }
    static long CreateFails(IDataCrypt*& crypt)
    {
        // Cleared so that the caller is not left with an old pointer after the failure.
        crypt = nullptr;
        return OBFUSCATIONMGR_ERROR_NULL_POINTER;
    }

    long EncryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                          unsigned int& outLength) override
    {
        // Set before the checks, so a refused call leaves a null buffer; outLength is then
        // unchanged.
        out = nullptr;
        if (in == nullptr || inLength == 0)
        {
            return DATACRYPT_ERROR_BAD_PARAMETER;
        }
        // One byte more for the marker: 61 62 63 becomes C5 9E 9D 9C, length 4.
        out = new unsigned char[inLength + 1];
        out[0] = MARKER;
        for (unsigned i = 0; i < inLength; ++i)
        {
            out[i + 1] = static_cast<unsigned char>(~in[i]);
        }
        outLength = inLength + 1;
        return 0;
    }
    long DecryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                          unsigned int& outLength) override
    {
        out = nullptr;
        // Enciphered data has the marker and at least one byte, so anything shorter than 2 is
        // refused.
        if (in == nullptr || inLength < 2 || in[0] != MARKER)
        {
            return DATACRYPT_ERROR_BAD_PARAMETER;
        }
        outLength = inLength - 1;
        out = new unsigned char[outLength];
        for (unsigned i = 0; i < outLength; ++i)
        {
            out[i] = static_cast<unsigned char>(~in[i + 1]);
        }
        return 0;
    }
    long CryptMemFree(void* buffer, bool) override
    {
        // Must stay delete[] to match the new[] in both allocating methods.
        delete[] static_cast<unsigned char*>(buffer);
        return 0;
    }
    // Valid only for objects made with new, as Create does; the pointer is dead afterwards.
    void DestroyDataCrypt() override { delete this; }

    long EncryptData(const unsigned char*, unsigned int, unsigned char*, unsigned int&) override { return unused(); }
    long EncryptString(const char*, unsigned char*, unsigned int&) override { return unused(); }
    long EncryptString(const wchar_t*, unsigned char*, unsigned int&) override { return unused(); }
    long EncryptStringAlloc(const char*, unsigned char*&, unsigned int&) override { return unused(); }
    long EncryptStringAlloc(const wchar_t*, unsigned char*&, unsigned int&) override { return unused(); }
    long DecryptData(const unsigned char*, unsigned int, unsigned char*, unsigned int&) override { return unused(); }
    long DecryptString(const unsigned char*, unsigned int, char*, unsigned int&) override { return unused(); }
    long DecryptString(const unsigned char*, unsigned int, wchar_t*, unsigned int&) override { return unused(); }
    long DecryptStringAlloc(const unsigned char*, unsigned int, char*&, unsigned int&) override { return unused(); }
    long DecryptStringAlloc(const unsigned char*, unsigned int, wchar_t*&, unsigned int&) override { return unused(); }

private:
    static long unused() { return DATACRYPT_ERROR_NOT_IMPLEMENTED; }
};

} // namespace vqc_test
