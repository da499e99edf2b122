#pragma once

#include <string>
#include <vector>

// What a code signer's certificate must meet besides the machine certificate
// store's chain check, which accepts any certificate authority the machine
// trusts for any purpose:
//   - the signer certificate names code signing in its extended key usage (and,
//     when it limits its key usage, allows digital signatures);
//   - it chains, through the intermediate of its code-sign block when there is
//     one, to a CA certificate of the machine store's own CA folder
//     ("/opt/.varek/certificates/ca/"), not merely to one of the system's
//     authorities ("/etc/ssl/certs/") or of a user's store.
// Validity dates are not looked at here: the file check compares the signing time
// with the signer's validity, and the store check refuses CAs that are not yet valid.
class CCodeSignTrust
{
public:
    // 0, or CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED (logged) when the signer
    // lacks the purpose or does not chain to the machine's own CAs.
    [[nodiscard]] static long VerifySigner(const std::vector<unsigned char>& signerDer,
                                           const std::vector<unsigned char>& intermediateDer);

    // The folder whose CA certificates anchor code signers.
    static std::string AnchorFolder();
};
