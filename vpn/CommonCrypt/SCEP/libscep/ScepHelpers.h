#pragma once

// Algorithm selectors and random bytes of the SCEP library.

#include <openssl/evp.h>

#include <cstddef>

// The digest of a hash selector (1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-224, 5 SHA-512);
// none for any other value.
const EVP_MD* scep_hashalg(int selector);
// The cipher of a cipher selector (2 DES-CBC, 3 DES-EDE3-CBC); none otherwise.
const EVP_CIPHER* scep_encalg(int selector);
// No text for any selector.
const char* scep_hashalg_str(int selector);
// Adds a buffer to OpenSSL's random seed (which seeds itself); 3.
int scep_init_rand();
// count random bytes; 3, or 0.
int scep_rand_bytes(unsigned char* buffer, std::size_t count);
