/*
 * Computes message digests of memory blocks, strings and files, as raw bytes or hexadecimal text.
 * The base class handles file reading, text conversion and logging, while a COpenSSLHash made by
 * createHash does the digest work behind the virtual Update and GetHash. Data goes through Update
 * first, and reading the digest ends the object's use. The static functions run that whole
 * sequence on a temporary object, which is destroyed on return.
 */
#include "CommonCrypt/CHash.h"

#include <fstream>
#include <memory>

#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/COpenSSLHash.h"
#include "StatusCodes.h"

namespace
{
// Fits the longest digest in the enumeration: SHA-512 has 512 bits, which is 64 bytes.
constexpr unsigned int kMaxDigestSize = 64;
constexpr std::streamsize kFileBlockSize = 1024;

const char* AlgorithmName(CHash::CommonHashAlgorithm algorithm)
{
    switch (algorithm)
    {
    case CHash::HASH_ALG_SHA1:
        return "sha1";
    case CHash::HASH_ALG_MD5:
        return "md5";
    case CHash::HASH_ALG_SHA256:
        return "sha256";
    case CHash::HASH_ALG_SHA384:
        return "sha384";
    case CHash::HASH_ALG_SHA512:
        return "sha512";
    }
    // Reached when a number outside the enumeration was cast to it; the caller turns null into
    // HASH_ERROR_BAD_PARAMETER.
    return nullptr;
}
} // namespace

long CHash::GetHash(std::string& hex)
{
    unsigned char digest[kMaxDigestSize];
    unsigned int length = sizeof(digest);
    // Calls the byte form that the derived class implements; length goes in as the capacity and
    // comes back as the digest size.
    long status = GetHash(digest, length);
    if (status != 0)
    {
        return status;
    }
    // Set before the conversion, because the digest has been read by now even if turning it into
    // text fails.
    m_bFinished = true;
    // Two characters per byte plus the terminator, 129 in all; a SHA-256 digest uses 65 of them.
    char text[2 * kMaxDigestSize + 1];
    unsigned int textSize = sizeof(text);
    status = CBinHex::bin2hex(digest, length, text, textSize);
    if (status != 0)
    {
        return status;
    }
    hex = text;
    return 0;
}

long CHash::HashFile(const std::string& path, std::string& hex)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        VQC_LOG_RETURN_CODE('E', "std::ifstream::open", HASH_ERROR_IO, nullptr, "%s", path.c_str());
        return HASH_ERROR_IO;
    }
    unsigned char block[kFileBlockSize];
    bool atEnd = false;
    while (!atEnd)
    {
        file.read(reinterpret_cast<char*>(block), kFileBlockSize);
        // A short last block sets both the end and the fail flag, so only a failure without end of
        // file is a read error. A file of 2500 bytes arrives as 1024, 1024 and 452. One of 2048
        // bytes needs a third read, which yields 0 bytes, and an empty file makes a single Update
        // with length 0.
        atEnd = file.eof();
        if (file.fail() && !atEnd)
        {
            VQC_LOG_RETURN_CODE('E', "std::ifstream::read", HASH_ERROR_IO, nullptr, "%s", path.c_str());
            return HASH_ERROR_IO;
        }
        const auto count = static_cast<unsigned int>(file.gcount());
        const long status = Update(block, count);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CHash::Update", status, nullptr, nullptr);
            return status;
        }
    }
    file.close();
    const long status = GetHash(hex);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::GetHash", status, nullptr, nullptr);
    }
    return status;
}

long CHash::HashString(const std::string& text, std::string& hex)
{
    const auto length = static_cast<unsigned int>(text.size());
    // The const_cast is needed only because Update takes a pointer to non-const data.
    long status = Update(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), length);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::Update", status, nullptr, nullptr);
        return status;
    }
    status = GetHash(hex);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::GetHash", status, nullptr, nullptr);
    }
    return status;
}

// The caller owns the returned object; both callers put it straight into a unique_ptr. Null always
// comes with a nonzero status.
CHash* CHash::createHash(HashProvider provider, const char* digestName, long& status)
{
    if (provider == HASH_PROVIDER_NOT_IMPLEMENTED)
    {
        status = HASH_ERROR_NOT_IMPLEMENTED;
        return nullptr;
    }
    if (provider != HASH_PROVIDER_OPENSSL)
    {
        status = HASH_ERROR_BAD_PARAMETER;
        return nullptr;
    }
    // The constructor reports through status, and a digest that failed to set up is destroyed on
    // the early return.
    auto hash = std::make_unique<COpenSSLHash>(status, digestName);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("GetHash", 'E', "CHash", status, nullptr, "provider = %d", static_cast<int>(provider));
        return nullptr;
    }
    return hash.release();
}

long CHash::GetHash(HashProvider provider, const char* digestName, unsigned char* data, const unsigned int& length,
                    unsigned char* digest, unsigned int& digestLength)
{
    long status = 0;
    const std::unique_ptr<CHash> hash(createHash(provider, digestName, status));
    if (!hash)
    {
        return status;
    }
    // The data is hashed before the buffer size is looked at, so asking for the size costs a full
    // pass, and the next call starts again with a new object.
    status = hash->Update(data, length);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::UpdateHash", status, nullptr, nullptr);
        return status;
    }
    status = hash->GetHash(digest, digestLength);
    // A short buffer is an answer to a size query, so it is returned without being logged as an
    // error.
    if (status != 0 && status != HASH_ERROR_INSUFFICIENT_BUFFER)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::GetHash", status, nullptr, nullptr);
    }
    return status;
}

long CHash::GetHash(HashProvider provider, CommonHashAlgorithm algorithm, unsigned char* data,
                    const unsigned int& length, unsigned char* digest, unsigned int& digestLength)
{
    // Translates the number into a name, so both byte forms share one implementation.
    const char* name = AlgorithmName(algorithm);
    if (name == nullptr)
    {
        return HASH_ERROR_BAD_PARAMETER;
    }
    return GetHash(provider, name, data, length, digest, digestLength);
}

long CHash::GetHash(HashProvider provider, const char* digestName, unsigned char* data, const unsigned int& length,
                    std::string& hex)
{
    long status = 0;
    const std::unique_ptr<CHash> hash(createHash(provider, digestName, status));
    if (!hash)
    {
        return status;
    }
    status = hash->Update(data, length);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::UpdateHash", status, nullptr, nullptr);
        return status;
    }
    // Uses the base class's text form, which sizes its own buffers, so no "insufficient buffer"
    // exception is needed in the logging below.
    status = hash->GetHash(hex);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHash::GetHash", status, nullptr, nullptr);
    }
    return status;
}
