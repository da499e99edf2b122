#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One PEM block of a CA file ("CERTIFICATE", "X509 CERTIFICATE", "TRUSTED
// CERTIFICATE"), read as far as its certificate's subject name, which is found
// without decoding the rest of the certificate.
class CPemCertificateBlock
{
public:
    enum class Kind
    {
        Certificate,
        // A block of another kind, or a text whose first line does not start one.
        Other,
        // A block whose encoding is broken, or a certificate malformed before its subject.
        Broken,
    };

    // A key of an encoded name that is equal for any two names that
    // X509_NAME_cmp finds equal; names with different keys differ. Empty when
    // the name does not parse.
    [[nodiscard]] static std::string NameKey(std::string_view name);

    // Reads the block whose text starts text as PEM reading does; subject is
    // the encoded subject name of a Certificate, key its NameKey (a subject
    // without one is Broken).
    [[nodiscard]] static Kind Read(std::string_view text, std::string& subject, std::string& key);

    // Finds the subject of a plain block (its begin line, lines of base64
    // characters only, its end line) from as much of its base64 as the subject
    // needs: what Read gives for such a block when the block is well formed.
    // std::nullopt for any other text. Not a check: the part of the block it
    // does not decode may still be broken.
    [[nodiscard]] static std::optional<Kind> Peek(std::string_view text, std::string& subject, std::string& key);

    // The certificate of a block that Read finds one in, and its bytes; nullptr
    // otherwise.
    [[nodiscard]] static X509* Decode(std::string_view text, std::vector<unsigned char>& der);

private:
    // NameKey and Peek, leaving what OpenSSL complains of on its error queue.
    [[nodiscard]] static std::string keyOf(std::string_view name);
    [[nodiscard]] static std::optional<Kind> peek(std::string_view text, std::string& subject, std::string& key);
};
