#pragma once

#include <openssl/x509.h>

#include <set>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CHashedCADirectory.h"

// The CA certificates of a set of PEM files, decoded only as far as one chain
// needs them. Adding a file reads its certificate blocks and finds the encoded
// subject name of each; Select decodes a subject only when a cheap key of it
// matches a name it looks for, and decodes in full only the certificates whose
// subject is the subject or issuer of a certificate on the chain, so a
// verification against a large system CA directory does not decode every CA in it. A block whose text was
// read from an earlier file (a bundle repeats the single files) is passed over
// undecoded; the same certificate read from several files is taken once.
// The files of a hashed directory (CHashedCADirectory) are read by Select, and
// only those that its links name for a name looked for.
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
    // certificate block does not parse as far as its subject name; the file then
    // adds nothing.
    [[nodiscard]] long AddFile(const std::string& path);
    // Adds a directory whose files are read only as its hash links lead to them.
    void AddHashedDirectory(const std::string& directory);

    // Pushes onto trusted (which takes the references) every certificate whose
    // subject is the subject or the issuer of a certificate in chain, or the
    // issuer of one pushed before, each certificate once. CERTSTORE_ERROR_CERT_NOT_FOUND
    // when a selected certificate does not decode; CERTSTORE_ERROR_PROVIDER_ERROR
    // when OpenSSL cannot add to the stack or hash a name (the certificates found
    // for the other names are pushed all the same).
    [[nodiscard]] long Select(const std::vector<X509*>& chain, STACK_OF(X509) * trusted);

private:
    struct Entry
    {
        const std::string* block = nullptr; // in m_blocks
        std::string subjectDer;
        // Equal for names that X509_NAME_cmp finds equal (nameKey).
        std::string key;
        // Decoded when the key first matches.
        X509_NAME* subject = nullptr;
        bool taken = false;
    };

    void release(std::vector<Entry>& entries);
    // Adds the files of the hashed directories that the links of these names
    // lead to and that were not read before.
    [[nodiscard]] long addLinkedFiles(const std::vector<const X509_NAME*>& names);
    // Whether entry's subject is name (whose key is nameKey) as X509_NAME_cmp compares them.
    static bool subjectIs(Entry& entry, const X509_NAME* name, const std::string& nameKey);

    std::vector<Entry> m_entries;
    // The text of every certificate block read.
    std::set<std::string, std::less<>> m_blocks;
    std::vector<CHashedCADirectory> m_hashedDirectories;
    // The files of the hashed directories read so far.
    std::set<std::string> m_linkedFiles;
};
