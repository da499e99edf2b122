#pragma once

#include <string>

// A message digest used once: construct, Update any number of times, read the
// digest once; afterwards Update and GetHash return HASH_ERROR_NOT_INITIALIZED.
// The static GetHash functions make a digest in one call.
class CHash
{
public:
    enum HashProvider : int
    {
        HASH_PROVIDER_OPENSSL = 0,
        HASH_PROVIDER_NOT_IMPLEMENTED = 1,
    };

    // The digests known by number; each stands for a digest name.
    enum CommonHashAlgorithm : int
    {
        HASH_ALG_SHA1 = 0,
        HASH_ALG_MD5 = 1,
        HASH_ALG_SHA256 = 2,
        HASH_ALG_SHA384 = 3,
        HASH_ALG_SHA512 = 4,
    };

    CHash() = default;
    virtual ~CHash() = default;
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    [[nodiscard]] virtual long Update(unsigned char* data, const unsigned int& length) = 0;
    // The digest bytes. A length below the digest size is a size query: length
    // gets the size, HASH_ERROR_INSUFFICIENT_BUFFER, and the digest stays open.
    [[nodiscard]] virtual long GetHash(unsigned char* digest, unsigned int& length) = 0;
    // The digest as upper-case hexadecimal text; hex is unchanged on failure.
    [[nodiscard]] virtual long GetHash(std::string& hex);

    // Digest of a file's bytes, read in blocks, as hexadecimal text.
    [[nodiscard]] long HashFile(const std::string& path, std::string& hex);
    // Digest of the string's characters (without terminator) as hexadecimal text.
    [[nodiscard]] long HashString(const std::string& text, std::string& hex);

    // One-shot digests. The byte forms return HASH_ERROR_INSUFFICIENT_BUFFER
    // without a log line and with digestLength set, so a short buffer asks for
    // the size.
    [[nodiscard]] static long GetHash(HashProvider provider, const char* digestName, unsigned char* data,
                                      const unsigned int& length, unsigned char* digest, unsigned int& digestLength);
    [[nodiscard]] static long GetHash(HashProvider provider, CommonHashAlgorithm algorithm, unsigned char* data,
                                      const unsigned int& length, unsigned char* digest, unsigned int& digestLength);
    [[nodiscard]] static long GetHash(HashProvider provider, const char* digestName, unsigned char* data,
                                      const unsigned int& length, std::string& hex);

protected:
    bool m_bInitialized = false;
    bool m_bFinished = false;

private:
    // Checks the provider and makes the digest object; null with the status on failure.
    static CHash* createHash(HashProvider provider, const char* digestName, long& status);
};
