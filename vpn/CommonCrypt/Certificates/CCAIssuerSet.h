#pragma once

#include <openssl/x509.h>

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The CA certificates of a set of PEM files, decoded only as far as one chain
// needs them. Adding a file reads its certificate blocks and the subject name of
// each; Select decodes in full only the certificates whose subject is the subject
// or issuer of a certificate on the chain, so a verification against a large
// system CA directory does not decode every CA in it (nor each one twice when a
// bundle file repeats the single files). The same certificate read from several
// files is kept once, from the first file that has it.
class CCAIssuerSet
{
public:
    CCAIssuerSet() = default;
    ~CCAIssuerSet();
    CCAIssuerSet(const CCAIssuerSet&) = delete;
    CCAIssuerSet& operator=(const CCAIssuerSet&) = delete;

    // Reads every certificate block of one PEM file ("CERTIFICATE", "X509
    // CERTIFICATE", "TRUSTED CERTIFICATE"; other blocks are passed over).
    // CERTSTORE_ERROR_CERT_NOT_FOUND when the file cannot be opened or a
    // certificate block does not parse; the file then adds nothing.
    [[nodiscard]] long AddFile(const std::string& path);

    // Pushes onto trusted (which takes the references) every certificate whose
    // subject is the subject or the issuer of a certificate in chain, or the
    // issuer of one pushed before, each certificate once. CERTSTORE_ERROR_CERT_NOT_FOUND
    // when a selected certificate does not decode; CERTSTORE_ERROR_PROVIDER_ERROR
    // when OpenSSL cannot add to the stack.
    [[nodiscard]] long Select(const std::vector<X509*>& chain, STACK_OF(X509) * trusted);

private:
    struct Entry
    {
        std::vector<unsigned char> der;
        X509_NAME* subject = nullptr;
        bool trustedForm = false;
        bool taken = false;
    };

    void release(std::vector<Entry>& entries);

    std::vector<Entry> m_entries;
    // The DER of every entry; the views stay valid as entries move, their
    // buffers do not.
    std::unordered_set<std::string_view> m_known;
    // The text of every certificate block read, so that a later file's copy
    // of it is not decoded at all.
    std::set<std::string, std::less<>> m_knownBlocks;
};
