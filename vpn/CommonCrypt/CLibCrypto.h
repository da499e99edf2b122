#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

// The libcrypto functions this library calls, one X(name) each.
#define VQC_LIBCRYPTO_FUNCTIONS(X)                                                                                     \
    X(BN_free)                                                                                                         \
    X(BN_new)                                                                                                          \
    X(BN_set_word)                                                                                                     \
    X(ERR_error_string_n)                                                                                              \
    X(ERR_get_error)                                                                                                   \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_CIPHER_CTX_reset)                                                                                            \
    X(EVP_CIPHER_get_iv_length)                                                                                        \
    X(EVP_DecryptFinal_ex)                                                                                             \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_DigestFinal_ex)                                                                                              \
    X(EVP_DigestInit_ex)                                                                                               \
    X(EVP_DigestUpdate)                                                                                                \
    X(EVP_EncryptFinal_ex)                                                                                             \
    X(EVP_EncryptInit_ex)                                                                                              \
    X(EVP_EncryptUpdate)                                                                                               \
    X(EVP_MD_CTX_free)                                                                                                 \
    X(EVP_MD_CTX_new)                                                                                                  \
    X(EVP_MD_fetch)                                                                                                    \
    X(EVP_MD_free)                                                                                                     \
    X(EVP_MD_get_size)                                                                                                 \
    X(EVP_PKEY_CTX_free)                                                                                               \
    X(EVP_PKEY_CTX_new_from_name)                                                                                      \
    X(EVP_PKEY_CTX_new_from_pkey)                                                                                      \
    X(EVP_PKEY_CTX_set1_rsa_keygen_pubexp)                                                                             \
    X(EVP_PKEY_CTX_set_rsa_keygen_bits)                                                                                \
    X(EVP_PKEY_CTX_set_rsa_padding)                                                                                    \
    X(EVP_PKEY_decrypt)                                                                                                \
    X(EVP_PKEY_decrypt_init)                                                                                           \
    X(EVP_PKEY_encrypt)                                                                                                \
    X(EVP_PKEY_encrypt_init)                                                                                           \
    X(EVP_PKEY_free)                                                                                                   \
    X(EVP_PKEY_generate)                                                                                               \
    X(EVP_PKEY_get_size)                                                                                               \
    X(EVP_PKEY_keygen_init)                                                                                            \
    X(EVP_aes_256_ecb)                                                                                                 \
    X(EVP_default_properties_enable_fips)                                                                              \
    X(EVP_default_properties_is_fips_enabled)                                                                          \
    X(OPENSSL_init_crypto)                                                                                             \
    X(OSSL_PROVIDER_try_load)                                                                                          \
    X(OSSL_PROVIDER_unload)                                                                                            \
    X(RAND_bytes)                                                                                                      \
    X(d2i_PublicKey)                                                                                                   \
    X(i2d_PublicKey)

// libcrypto, opened by this library the first time it needs it rather than by the
// loader at start-up: most runs of the program (state, hosts, stats) never call it,
// and loading it costs half the start-up symbol bindings and about 2 MiB.
//
// Get opens the library (once per process, thread-safe), takes the address of each
// function above, and sets libcrypto up without its configuration file
// (OPENSSL_INIT_NO_LOAD_CONFIG) before any other call, so a later set-up by libssl
// or libcurl does not read it either. A library already loaded in the process (by
// the HTTP module, or a program linked with it) is the one used. A libcrypto that
// cannot be opened, or lacks a function, ends the process with the loader's text
// on standard error and status 127, as a missing library did at start-up.
// The library stays loaded until the process ends.
//
// Call a function as CLibCrypto::Get().EVP_DigestUpdate(...); the members have
// the functions' own names and types.
class CLibCrypto
{
public:
    static const CLibCrypto& Get();
    // Whether Get has opened libcrypto in this process.
    [[nodiscard]] static bool IsLoaded();

#define VQC_LIBCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    VQC_LIBCRYPTO_FUNCTIONS(VQC_LIBCRYPTO_MEMBER)
#undef VQC_LIBCRYPTO_MEMBER

private:
    CLibCrypto();
};
