#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The CA certificates of a set of PEM files, decoded only as far as one chain
// needs them. Adding a file reads its certificate blocks and finds the encoded
// subject name of each; Select decodes a subject only when a cheap key of it
// matches a name it looks for, and decodes in full only the certificates whose
// subject is the subject or issuer of a certificate on the chain, so a
// verification against a large system CA directory does not decode every CA in it. A block whose text was
// read from an earlier file (a bundle repeats the single files) is passed over
// undecoded; the same certificate read from several files is taken once.
// A file added to be peeked at (the system's many CA files) is read only as far
// as the subjects of its plain blocks (CPemCertificateBlock::Peek), and checked
// whole only when one of its certificates is taken. Select pushes the
// certificates it takes in the order of a scan of every file added: file by
// file in the order they were added, block by block, a block counted at its
// first file.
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
    // adds nothing. With peek, a file of plain blocks only is peeked at: a block
    // broken past its subject makes the file add nothing when one of its
    // certificates would be taken.
    [[nodiscard]] long AddFile(const std::string& path, bool peek = false);

    // Pushes onto trusted (which takes the references) every certificate whose
    // subject is the subject or the issuer of a certificate in chain, or the
    // issuer of one pushed before, each certificate once. CERTSTORE_ERROR_CERT_NOT_FOUND
    // when a selected certificate does not decode; CERTSTORE_ERROR_PROVIDER_ERROR
    // when OpenSSL cannot add to the stack.
    [[nodiscard]] long Select(const std::vector<X509*>& chain, STACK_OF(X509) * trusted);

private:
    static constexpr std::size_t kNotPeeked = static_cast<std::size_t>(-1);

    struct Entry
    {
        // In m_blocks, or in its peeked file's text.
        std::string_view block;
        std::string subjectDer;
        // Equal for names that X509_NAME_cmp finds equal (nameKey).
        std::string key;
        // Decoded when the key first matches.
        X509_NAME* subject = nullptr;
        bool taken = false;
        // Where a scan of every file meets the block first: the file's place and
        // the block's place in it.
        std::pair<std::size_t, std::size_t> place;
        // The index of its file in m_peekedFiles, for a block only peeked at.
        std::size_t peekedFile = kNotPeeked;
    };

    // A file whose blocks were only peeked at (CPemCertificateBlock::Peek):
    // whether it reads whole, as a file must to add anything, is told when one
    // of its certificates is taken.
    struct PeekedFile
    {
        std::string path;
        std::string text;
        bool checked = false;
        bool whole = false;
    };

    void release(std::vector<Entry>& entries);
    // AddFile for the file at place among the files added; with peek set, a
    // file of plain blocks only is peeked at (addPeeked).
    [[nodiscard]] long addFile(const std::string& path, std::size_t place, bool peek);
    // Adds the certificates of a file of plain blocks, taking its text; false,
    // leaving text, when a block is not plain.
    [[nodiscard]] bool addPeeked(const std::string& path, std::string& text, std::size_t place);
    // Whether a peeked file reads whole; when it does not, its entries are
    // marked taken, out of reach.
    [[nodiscard]] bool readsWhole(std::size_t peekedFile);
    // Whether entry's subject is name (whose key is nameKey) as X509_NAME_cmp compares them.
    static bool subjectIs(Entry& entry, const X509_NAME* name, const std::string& nameKey);

    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<PeekedFile>> m_peekedFiles;
    // The text of every certificate block read, with its entry's index.
    std::map<std::string, std::size_t, std::less<>> m_blocks;
    // The place the next file added takes.
    std::size_t m_nextPlace = 0;
};
