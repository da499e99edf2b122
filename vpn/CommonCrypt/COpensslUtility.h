#pragma once

#include <string>

class CManualLock;

// OpenSSL helpers shared by the certificate and cryptographic classes: the
// one-time library set-up and its legacy ciphers, the text of the library's last
// error and random keys written as hexadecimal text.
class COpensslUtility
{
public:
    // Initialises libcrypto without the configuration file; its error strings
    // are loaded by LoadErrorStrings, which every use of an error text calls
    // first. For libssl (cryptoOnly false) nothing more is needed: libssl sets
    // itself up with its error strings when it is first used (SSL_CTX_new), and
    // the configuration stays unread because libcrypto was set up first. So this
    // library does not link libssl, and a program that never speaks TLS never
    // loads it. Repeated calls are harmless; the lock keeps two threads from
    // initialising at once.
    static void InitOpenSSL(bool cryptoOnly);

    // Adds OpenSSL's legacy provider (RC2, RC4, single DES and the like) beside the
    // default one, once per process, for reading files that older software wrote
    // with those ciphers. Never in FIPS mode. False when it is not loaded: in FIPS
    // mode, or when the module is missing (logged once).
    static bool LoadLegacyProvider();

    // Loads libcrypto's error strings (once), so that ERR_error_string and the
    // like put codes into words. Call it before reading an error's text.
    static void LoadErrorStrings();

    // Empties OpenSSL's error queue; code and text (size bytes, NUL-terminated)
    // get the newest error, or 0 and "unknown" when the queue was empty.
    // OPENSSLUTILITY_ERROR_BAD_PARAMETER for a null text or a size of 0.
    [[nodiscard]] static long GetLastOpenSSLError(unsigned long& code, char* text, unsigned long size);

    // The text of the oldest queued error, which is taken off the queue.
    static std::string GetLastOpenSSLError();

    // keyBytes random bytes as upper-case hexadecimal text with a NUL; hexSize
    // must be above 2 * keyBytes. OPENSSLUTILITY_ERROR_OPENSSL_LIBRARY when the
    // generator fails. The random bytes are wiped.
    [[nodiscard]] static long GenerateKey(char* hex, unsigned int hexSize, unsigned int keyBytes);

private:
    static CManualLock& getOpenSSLLock();
};
