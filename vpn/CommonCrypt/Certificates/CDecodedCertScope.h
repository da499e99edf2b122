#pragma once

#include <openssl/x509.h>

#include <vector>

// The certificates of one check, already decoded, offered to the decodes made
// while the check runs on this thread. A server certificate reaches the stores
// as DER and each layer of a check (the helper, the collective store, the file
// store, its trust list) opens it again; decoding one certificate costs as much
// as the rest of the check, so while a scope is alive Decode hands out another
// reference to the scope's certificate whose DER is the same bytes instead.
// Scopes nest; each belongs to the thread that made it.
class CDecodedCertScope
{
public:
    // Offers certs (the references stay the caller's; each must outlive the
    // scope). Null entries and certificates without an encoding are left out.
    explicit CDecodedCertScope(const std::vector<X509*>& certs);
    ~CDecodedCertScope();
    CDecodedCertScope(const CDecodedCertScope&) = delete;
    CDecodedCertScope& operator=(const CDecodedCertScope&) = delete;

    // The certificate of exactly these length bytes of DER, as d2i_X509 would
    // decode it: a new reference to an offered one when a scope on this thread
    // has it, else a fresh decode. Null when it does not decode; the caller
    // frees the result with X509_free.
    [[nodiscard]] static X509* Decode(const unsigned char* der, long length);

private:
    struct Offered
    {
        X509* cert = nullptr;
        std::vector<unsigned char> der;
    };

    std::vector<Offered> m_offered;
    CDecodedCertScope* m_pOuter;
};
