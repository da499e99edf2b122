#pragma once

// Certificates made in memory for the SCEP library's unit tests: CAs and RA or
// end-entity certificates with the key usages a test needs.

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <string>

#include "CommonCrypt/SCEP/libscep/ScepTypes.h"

namespace scep_test
{

struct TestCert
{
    ScepKeyPtr key;
    ScepX509Ptr cert;
};

inline ScepX509NamePtr nameOf(const std::string& commonName)
{
    ScepX509NamePtr name(X509_NAME_new());
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return name;
}

inline void addExtension(X509* certificate, X509* issuer, int nid, const char* text)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, text);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for commonName, signed by issuer (self-signed without one); a CA
// when ca is set; keyUsage is an OpenSSL configuration text or null for none.
inline TestCert makeCert(const std::string& commonName, const TestCert* issuer, bool ca, const char* keyUsage,
                         long serial = 1)
{
    TestCert made;
    made.key.reset(EVP_RSA_gen(1024));
    made.cert.reset(X509_new());
    X509* certificate = made.cert.get();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    ScepX509NamePtr subject = nameOf(commonName);
    X509_set_subject_name(certificate, subject.get());
    X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer->cert.get()) : subject.get());
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, made.key.get());
    X509* issuerCert = issuer != nullptr ? issuer->cert.get() : certificate;
    addExtension(certificate, issuerCert, NID_subject_key_identifier, "hash");
    addExtension(certificate, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (keyUsage != nullptr)
    {
        addExtension(certificate, issuerCert, NID_key_usage, keyUsage);
    }
    X509_sign(certificate, issuer != nullptr ? issuer->key.get() : made.key.get(), EVP_sha256());
    return made;
}

inline TestCert makeCa(const std::string& commonName, const TestCert* issuer = nullptr)
{
    return makeCert(commonName, issuer, true, "critical,keyCertSign,cRLSign");
}

} // namespace scep_test
