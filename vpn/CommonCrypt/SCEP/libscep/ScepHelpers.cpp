/*
 * Maps numeric selectors to OpenSSL digests and ciphers, giving null for unknown ones, and passes
 * seeding and random-byte requests on to OpenSSL.
 */
#include "CommonCrypt/SCEP/libscep/ScepHelpers.h"

#include <openssl/rand.h>

#include "CommonCrypt/SCEP/libscep/ScepTypes.h"

const EVP_MD* scep_hashalg(int selector)
{
    switch (selector)
    {
    case SCEP_HASH_MD5:
        return EVP_md5();
    case SCEP_HASH_SHA1:
        return EVP_sha1();
    case SCEP_HASH_SHA256:
        return EVP_sha256();
    case SCEP_HASH_SHA224:
        return EVP_sha224();
    case SCEP_HASH_SHA512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

const EVP_CIPHER* scep_encalg(int selector)
{
    switch (selector)
    {
    case SCEP_CIPHER_DES:
        return EVP_des_cbc();
    case SCEP_CIPHER_DES3:
        return EVP_des_ede3_cbc();
    default:
        return nullptr;
    }
}

const char* scep_hashalg_str(int)
{
    return nullptr;
}

int scep_init_rand()
{
    unsigned char seed[1024] = {};
    // The estimate of 0.0 credits no entropy, so OpenSSL still relies on its own seeding.
    RAND_add(seed, sizeof(seed), 0.0);
    return 3;
}

int scep_rand_bytes(unsigned char* buffer, std::size_t count)
{
    if (buffer == nullptr)
    {
        return 0;
    }
    // RAND_bytes reports success only with 1; its 0 and -1 both become 0.
    return RAND_bytes(buffer, static_cast<int>(count)) == 1 ? 3 : 0;
}
