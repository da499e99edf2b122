#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A CA directory in which c_rehash (or "openssl rehash", which Debian's
// update-ca-certificates runs) has linked every certificate file under the hash
// of its certificate's subject name: "%08lx.N", N counting from 0 the
// certificates whose names share the hash. Made from one listing of the
// directory, whose links it reads then, it tells which files can hold a
// certificate of a given subject: those that the links of the name's hash lead
// to, and every certificate file (".pem", ".crt") that no link leads to, such as
// a bundle or a file added without its link. A reader of both finds every
// certificate of that subject that a scan of the whole directory finds, as long
// as each link names its file's subject (the tools link a file of one
// certificate only, under its own subject's hash). Only a link to a certificate
// file of the listing counts.
//
// Files are given with their place in the listing, so that a reader can keep
// the order of a scan.
class CHashedCADirectory
{
public:
    // One certificate file of the listing: its place there and its path.
    using File = std::pair<std::size_t, std::string>;

    // directory ends in "/"; names and types are its entries with their dirent
    // types, in the order the directory yields them.
    CHashedCADirectory(std::string directory, const std::vector<std::string>& names,
                       const std::vector<unsigned char>& types);

    // Whether the listing is that of a hashed directory: it holds hash links,
    // and every entry named like one is a link (a directory whose certificates
    // were copied under the hash names is no such directory).
    [[nodiscard]] bool IsHashed() const { return m_hashed; }

    // The certificate files that no hash link leads to, in listing order.
    [[nodiscard]] const std::vector<File>& UnlinkedFiles() const { return m_unlinked; }

    // Appends the files that the links of name's hash lead to, in suffix order.
    // CERTSTORE_ERROR_PROVIDER_ERROR when the name cannot be hashed.
    [[nodiscard]] long FilesFor(const X509_NAME* name, std::vector<File>& files) const;

    // The number of entries of the listing: places run from 0 to it.
    [[nodiscard]] std::size_t ListingSize() const { return m_listingSize; }

private:
    std::string m_directory;
    std::size_t m_listingSize = 0;
    bool m_hashed = false;
    std::vector<File> m_unlinked;
    // Per subject hash, per suffix, the file linked.
    std::map<unsigned long, std::map<unsigned int, File>> m_links;
};
