#include "CommonCrypt/CDataCrypt.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/CLibCrypto.h"
#include "StatusCodes.h"

namespace
{
// Allocation and release both step over the prefix by this amount, so they must keep using the
// same constant.
constexpr unsigned int kPrefixSize = sizeof(std::uint32_t);

// The bytes of a NUL-terminated string, terminator included; false when the
// text is null or too long for a 32-bit length.
template <typename CharT> bool StringBytes(const CharT* text, unsigned int& length)
{
    if (text == nullptr)
    {
        return false;
    }
    // Counts characters plus the terminator: "abc" gives 4, which is 4 bytes as char and 16 as a
    // four-byte wchar_t.
    const std::size_t count = std::char_traits<CharT>::length(text) + 1;
    // Dividing the limit instead of multiplying the count keeps the check itself from overflowing.
    if (count > UINT_MAX / sizeof(CharT))
    {
        return false;
    }
    length = static_cast<unsigned int>(count * sizeof(CharT));
    return true;
}

// Writes into the bytes just before data, so data must be a pointer made by allocBuffer.
void WriteLengthPrefix(unsigned char* data, std::uint32_t length)
{
    std::memcpy(data - kPrefixSize, &length, kPrefixSize);
}
} // namespace

long CDataCrypt::CreateDataCrypt(IDataCrypt*& crypt)
{
    long status = 0;
    // A constructor has no return value, so it reports through status; on failure the unique_ptr
    // destroys the object when this function returns.
    auto dataCrypt = std::make_unique<CDataCrypt>(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt", status, nullptr, nullptr);
        crypt = nullptr;
        return status;
    }
    // From here the caller owns the object and ends its life with DestroyDataCrypt.
    crypt = dataCrypt.release();
    return 0;
}

CDataCrypt::CDataCrypt(long& status)
{
    status = 0;
    if (!m_pObfuscationMgr)
    {
        VQC_LOG_DEBUG('E', "CSingletonObfuscationMgr::acquireInstance returned NULL");
        status = OBFUSCATIONMGR_ERROR_NULL_POINTER;
    }
}

void CDataCrypt::DestroyDataCrypt()
{
    // The factory hands the object out as a raw IDataCrypt*; this is where that
    // ownership ends (holders keep it in a DataCryptPtr, whose deleter calls here).
    const std::unique_ptr<CDataCrypt> owned(this);
}

// Returns null both for a size that does not fit and for lack of memory. A size of 32 allocates 36
// bytes, stores 32 in the first four and returns the address of the fifth.
unsigned char* CDataCrypt::allocBuffer(unsigned int size)
{
    // Without this check the sum below would wrap: UINT_MAX plus 4 would allocate just 3 bytes.
    if (size > UINT_MAX - kPrefixSize)
    {
        return nullptr;
    }
    // The trailing parentheses zero the memory, which DecryptDataAlloc relies on; nothrow turns a
    // failed allocation into null.
    auto* memory = new (std::nothrow) unsigned char[size + kPrefixSize]();
    if (memory == nullptr)
    {
        return nullptr;
    }
    WriteLengthPrefix(memory + kPrefixSize, size);
    return memory + kPrefixSize;
}

// Accepts null or a pointer from one of the Alloc methods. Any other pointer would make the step
// back to the prefix read and free foreign memory.
long CDataCrypt::CryptMemFree(void* buffer, bool wipe)
{
    if (buffer == nullptr)
    {
        return 0;
    }
    auto* data = static_cast<unsigned char*>(buffer);
    if (wipe)
    {
        // The caller passes no size, so the number of bytes to wipe comes from the prefix.
        std::uint32_t length = 0;
        std::memcpy(&length, data - kPrefixSize, kPrefixSize);
        SecureWipe(data, length);
    }
    // The allocation began at the length prefix (allocBuffer).
    const std::unique_ptr<unsigned char[]> memory(data - kPrefixSize);
    return 0;
}

long CDataCrypt::EncryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                                  unsigned int& outLength)
{
    // Cleared before the first check, so every failure leaves the caller with null and zero.
    out = nullptr;
    outLength = 0;
    if (in == nullptr || inLength == 0)
    {
        return DATACRYPT_ERROR_BAD_PARAMETER;
    }
    if (!m_pObfuscationMgr)
    {
        return OBFUSCATIONMGR_ERROR_NULL_POINTER;
    }
    ObfuscatedData* record = nullptr;
    long status = m_pObfuscationMgr->SymmetricEncrypt(in, inLength, record);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSingletonObfuscationMgr::SymmetricEncrypt", status, nullptr, nullptr);
        m_pObfuscationMgr->FreeObfuscatedData(record);
        return status;
    }
    unsigned int size = 0;
    // Size query: with no buffer, the expected answer is "insufficient buffer" with size filled
    // in.
    status = m_pObfuscationMgr->SerializeObfuscatedData(record, size, nullptr);
    unsigned char* buffer = nullptr;
    if (status == OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER)
    {
        buffer = allocBuffer(size);
        status = buffer != nullptr ? m_pObfuscationMgr->SerializeObfuscatedData(record, size, buffer)
                                   : DATACRYPT_ERROR_MEMALLOC_FAILED;
    }
    else if (status == 0)
    {
        // Success without a buffer would mean nothing was written, so it becomes an error;
        // otherwise the caller would get status 0 with a null pointer.
        status = DATACRYPT_ERROR_UNEXPECTED;
    }
    // Released before the status is examined, so success and failure share this one call.
    m_pObfuscationMgr->FreeObfuscatedData(record);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSingletonObfuscationMgr::SerializeObfuscatedData", status, nullptr, nullptr);
        // Freeing a buffer the crypt handed out cannot fail.
        static_cast<void>(CryptMemFree(buffer, false));
        return status;
    }
    out = buffer;
    outLength = size;
    return 0;
}

// Enciphers into a temporary buffer and copies the result if it fits. On entry outLength is the
// capacity of out, on return the size needed. A query with a null out therefore performs the whole
// encryption, and the following call performs it again.
long CDataCrypt::EncryptData(const unsigned char* in, unsigned int inLength, unsigned char* out,
                             unsigned int& outLength)
{
    if (in == nullptr || inLength == 0)
    {
        return DATACRYPT_ERROR_BAD_PARAMETER;
    }
    if (out == nullptr)
    {
        outLength = 0;
    }
    unsigned char* enciphered = nullptr;
    unsigned int encipheredLength = 0;
    long status = EncryptDataAlloc(in, inLength, enciphered, encipheredLength);
    if (status != 0)
    {
        // EncryptDataAlloc zeroes its outputs on failure, so the caller sees length 0 here.
        outLength = encipheredLength;
        return status;
    }
    if (out != nullptr && outLength >= encipheredLength)
    {
        std::memcpy(out, enciphered, encipheredLength);
    }
    else
    {
        status = DATACRYPT_ERROR_INSUFFICIENT_BUFFER;
    }
    // Must follow the comparison above, since until now outLength held the caller's capacity.
    outLength = encipheredLength;
    // Freeing a buffer the crypt handed out cannot fail.
    static_cast<void>(CryptMemFree(enciphered, false));
    return status;
}

long CDataCrypt::EncryptString(const char* text, unsigned char* out, unsigned int& outLength)
{
    unsigned int length = 0;
    // The length includes the terminator, so it is encrypted too and the decrypted text comes back
    // terminated.
    if (!StringBytes(text, length))
    {
        return DATACRYPT_ERROR_BAD_PARAMETER;
    }
    return EncryptData(reinterpret_cast<const unsigned char*>(text), length, out, outLength);
}

// Encrypts the wide characters in their in-memory form, so the reader needs the same wchar_t width
// and byte order.
long CDataCrypt::EncryptString(const wchar_t* text, unsigned char* out, unsigned int& outLength)
{
    unsigned int length = 0;
    if (!StringBytes(text, length))
    {
        return DATACRYPT_ERROR_BAD_PARAMETER;
    }
    return EncryptData(reinterpret_cast<const unsigned char*>(text), length, out, outLength);
}

long CDataCrypt::EncryptStringAlloc(const char* text, unsigned char*& out, unsigned int& outLength)
{
    unsigned int length = 0;
    if (!StringBytes(text, length))
    {
        // EncryptDataAlloc is not reached on this path, so its clearing of the outputs is repeated
        // here.
        out = nullptr;
        outLength = 0;
        return DATACRYPT_ERROR_BAD_PARAMETER;
    }
    return EncryptDataAlloc(reinterpret_cast<const unsigned char*>(text), length, out, outLength);
}

long CDataCrypt::EncryptStringAlloc(const wchar_t* text, unsigned char*& out, unsigned int& outLength)
{
    unsigned int length = 0;
    if (!StringBytes(text, length))
    {
        out = nullptr;
        outLength = 0;
        return DATACRYPT_ERROR_BAD_PARAMETER;
    }
    return EncryptDataAlloc(reinterpret_cast<const unsigned char*>(text), length, out, outLength);
}

long CDataCrypt::DecryptData(const unsigned char* in, unsigned int inLength, unsigned char* out,
                             unsigned int& outLength)
{
    if (in == nullptr || inLength == 0)
    {
        return DATACRYPT_ERROR_BAD_PARAMETER;
    }
    if (!m_pObfuscationMgr)
    {
        return OBFUSCATIONMGR_ERROR_NULL_POINTER;
    }
    // A refused input leaves no record, which deciphering then refuses.
    ObfuscatedData* record = nullptr;
    // A refused input leaves no record, which deciphering then refuses.
    static_cast<void>(m_pObfuscationMgr->DeserializeToObfuscatedData(in, inLength, record));
    long status = m_pObfuscationMgr->SymmetricDecrypt(record, out, outLength);
    // Mapped to this class's own code, which DecryptDataAlloc tests for, and not logged because it
    // is the normal answer to a size query.
    if (status == OBFUSCATIONMGR_ERROR_INSUFFICIENT_BUFFER)
    {
        status = DATACRYPT_ERROR_INSUFFICIENT_BUFFER;
    }
    else if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSingletonObfuscationMgr::SymmetricDecrypt", status, nullptr, nullptr);
    }
    m_pObfuscationMgr->FreeObfuscatedData(record);
    return status;
}

// Deciphers in two passes: the first learns the room needed, the second fills the buffer. Unlike
// EncryptDataAlloc, it leaves out and outLength untouched on failure.
long CDataCrypt::DecryptDataAlloc(const unsigned char* in, unsigned int inLength, unsigned char*& out,
                                  unsigned int& outLength)
{
    unsigned int length = 0;
    long status = DecryptData(in, inLength, nullptr, length);
    // Only "insufficient buffer" is a good answer to the size query. Status 0 would mean no length
    // was asked for, so it is turned into an error.
    if (status != DATACRYPT_ERROR_INSUFFICIENT_BUFFER)
    {
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::DecryptData", status, nullptr, nullptr);
        return status != 0 ? status : DATACRYPT_ERROR_UNEXPECTED;
    }
    // Zero-filled, so the room behind the plaintext ends any string it holds.
    unsigned char* buffer = allocBuffer(length);
    if (buffer == nullptr)
    {
        return DATACRYPT_ERROR_MEMALLOC_FAILED;
    }
    // Length goes in as the capacity and comes back as the plaintext length. For a record with 32
    // data bytes the capacity is 48, while the plaintext may be shorter. On failure the buffer is
    // wiped, as it may already hold plaintext.
    status = DecryptData(in, inLength, buffer, length);
    if (status != 0)
    {
        // Freeing a buffer the crypt handed out cannot fail.
        static_cast<void>(CryptMemFree(buffer, true));
        VQC_LOG_RETURN_CODE('E', "CDataCrypt::DecryptData", status, nullptr, nullptr);
        return status;
    }
    // The prefix still holds the capacity; it is replaced so that it agrees with outLength, and
    // CryptMemFree later wipes that many bytes.
    WriteLengthPrefix(buffer, length);
    out = buffer;
    outLength = length;
    return 0;
}

long CDataCrypt::DecryptString(const unsigned char* in, unsigned int inLength, char* out, unsigned int& outLength)
{
    return DecryptData(in, inLength, reinterpret_cast<unsigned char*>(out), outLength);
}

// Capacity and result are counted in bytes, not wide characters: "ab" with its terminator takes 12
// bytes when wchar_t has four.
long CDataCrypt::DecryptString(const unsigned char* in, unsigned int inLength, wchar_t* out, unsigned int& outLength)
{
    return DecryptData(in, inLength, reinterpret_cast<unsigned char*>(out), outLength);
}

long CDataCrypt::DecryptStringAlloc(const unsigned char* in, unsigned int inLength, char*& out, unsigned int& outLength)
{
    unsigned char* data = nullptr;
    const long status = DecryptDataAlloc(in, inLength, data, outLength);
    if (status == 0)
    {
        // The cast keeps the address, so the caller can free the text through CryptMemFree like
        // any Alloc buffer.
        out = reinterpret_cast<char*>(data);
    }
    return status;
}

long CDataCrypt::DecryptStringAlloc(const unsigned char* in, unsigned int inLength, wchar_t*& out,
                                    unsigned int& outLength)
{
    unsigned char* data = nullptr;
    const long status = DecryptDataAlloc(in, inLength, data, outLength);
    if (status == 0)
    {
        out = reinterpret_cast<wchar_t*>(data);
    }
    return status;
}
