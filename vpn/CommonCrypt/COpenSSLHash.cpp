/*
 * Computes one message digest per object through libcrypto. The constructor sets up the library,
 * creates the context, fetches the algorithm and starts it; Update then feeds bytes and GetHash
 * finishes. A failed step is reported in status before m_bInitialized is set, and the other
 * methods check that flag. Once GetHash succeeds, m_bFinished makes further Update and GetHash
 * calls return HASH_ERROR_NOT_INITIALIZED.
 */
#include "CommonCrypt/COpenSSLHash.h"

#include "CommonCrypt/CLibCrypto.h"
#include "CommonCrypt/COpensslUtility.h"
#include "StatusCodes.h"

COpenSSLHash::COpenSSLHash(long& status, const char* digestName)
{
    status = HASH_ERROR_UNKNOWN;
    if (digestName == nullptr)
    {
        status = HASH_ERROR_NULL_POINTER;
        return;
    }
    // Must precede the other libcrypto calls: OpenSSL would otherwise initialise itself on first
    // use and read its configuration file.
    COpensslUtility::InitOpenSSL(true);
    m_pContext = CLibCrypto::Get().EVP_MD_CTX_new();
    if (m_pContext == nullptr)
    {
        status = HASH_ERROR_MEMALLOC_FAILED;
        return;
    }
    // Fetched rather than looked up so that the FIPS property, when on, decides.
    m_pDigest = CLibCrypto::Get().EVP_MD_fetch(nullptr, digestName, nullptr);
    if (m_pDigest == nullptr)
    {
        status = HASH_ERROR_GET_DIGEST;
        return;
    }
    // On failure the context and digest stay set; the destructor frees both, since the constructor
    // still returns normally.
    if (CLibCrypto::Get().EVP_DigestInit_ex(m_pContext, m_pDigest, nullptr) != 1)
    {
        status = HASH_ERROR_INIT;
        return;
    }
    m_bInitialized = true;
    status = 0;
}

COpenSSLHash::~COpenSSLHash()
{
    // A null digest name leaves both unset, and libcrypto possibly unloaded.
    if (m_pContext != nullptr)
    {
        CLibCrypto::Get().EVP_MD_CTX_free(m_pContext);
    }
    if (m_pDigest != nullptr)
    {
        CLibCrypto::Get().EVP_MD_free(m_pDigest);
    }
}

long COpenSSLHash::Update(unsigned char* data, const unsigned int& length)
{
    if (!m_bInitialized || m_bFinished)
    {
        return HASH_ERROR_NOT_INITIALIZED;
    }
    // Null data with length 0 passes as an empty update.
    if (data == nullptr && length != 0)
    {
        return HASH_ERROR_NULL_POINTER;
    }
    if (CLibCrypto::Get().EVP_DigestUpdate(m_pContext, data, length) != 1)
    {
        return HASH_ERROR_UPDATE;
    }
    return 0;
}

long COpenSSLHash::GetHash(unsigned char* digest, unsigned int& length)
{
    if (!m_bInitialized || m_bFinished)
    {
        return HASH_ERROR_NOT_INITIALIZED;
    }
    const auto size = static_cast<unsigned int>(CLibCrypto::Get().EVP_MD_get_size(m_pDigest));
    // Tested before the null check, so a null digest with length 0 asks for the size: for "sha256"
    // length becomes 32. The context is not finalised, so a second call with 32 bytes still gets
    // the hash.
    if (length < size)
    {
        length = size;
        return HASH_ERROR_INSUFFICIENT_BUFFER;
    }
    if (digest == nullptr)
    {
        return HASH_ERROR_NULL_POINTER;
    }
    unsigned int written = 0;
    if (CLibCrypto::Get().EVP_DigestFinal_ex(m_pContext, digest, &written) != 1)
    {
        return HASH_ERROR_GET_HASH;
    }
    length = written;
    m_bFinished = true;
    return 0;
}

long COpenSSLHash::GetHash(std::string& hex)
{
    return CHash::GetHash(hex);
}
