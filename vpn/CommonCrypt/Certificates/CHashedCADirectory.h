#pragma once

#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

// A CA directory in which c_rehash (or "openssl rehash", which Debian's
// update-ca-certificates runs) has linked every certificate file under the hash
// of its certificate's subject name: "%08lx.N", N counting from 0 the
// certificates whose names share the hash. FilesFor gives the files that
// OpenSSL's own hashed-directory lookup reads for a name: those the links of
// its hash lead to, in suffix order up to the first suffix missing. Only a link
// to a ".pem" or ".crt" file beside it counts, so a lookup never reads a file
// that a scan of the whole directory would not read.
//
// What such a lookup cannot see: a certificate file added without making its
// link, and certificates that only a file of several holds (the tools link no
// such file; the system bundle repeats the linked files).
//
// Nothing is cached: each lookup reads the links as they are then.
class CHashedCADirectory
{
public:
    // directory ends in "/".
    explicit CHashedCADirectory(std::string directory);

    // Whether a directory entry's name is that of a hash link.
    [[nodiscard]] static bool IsHashLinkName(std::string_view name);

    // Appends to paths the files that may hold a certificate whose subject is
    // name. CERTSTORE_ERROR_PROVIDER_ERROR when the name cannot be hashed.
    [[nodiscard]] long FilesFor(const X509_NAME* name, std::vector<std::string>& paths) const;

    [[nodiscard]] const std::string& Directory() const { return m_directory; }

private:
    std::string m_directory;
};
