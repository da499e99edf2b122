#pragma once

#include <string>
#include <vector>

#include "IVerifyFileSignature.h"

class CCodeSignTlv;
class CSignFile;

// Checks the code signature embedded in a signed file (CSignFile) over OpenSSL.
// A file passes when, in this order:
//   1. it opens as a signed file and its block carries the marker and nothing
//      but code-sign attributes (CERTIFICATE_ERROR_NOT_VALID_CODESIGNTLV);
//   2. the block's type-6 signature verifies over the signed part with the
//      block's signer certificate (TLV_ERROR_NO_ATTRIBUTE when either is missing);
//   3. the signer's common name equals the expected one, ignoring ASCII case
//      (CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED);
//   4. the embedded original name fits the expected one
//      (CERTIFICATE_ERROR_VERIFY_NAME_FAILED): without a '.' in the expected name
//      it may be followed by "." and anything ("tool" fits "tool.sh"), with one
//      it must be equal; case counts;
//   5. no file version is asked for (VERIFY_FILE_SIGNATURE_ERROR_NOT_IMPLEMENTED);
//   6. the machine certificate store trusts the signer for code signing
//      (CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED or the store's status), the
//      signer carries the code-signing purpose and chains to the machine store's
//      own CAs (CCodeSignTrust); revocation is not checked;
//   7. the embedded signing time is not before the minimum
//      (CERTIFICATE_ERROR_INVALID_TIMESTAMP) and lies within the signer's validity.
// A null expected name, original name or version leaves that step out.
//
// The file is read once per check: the block, the signed part, the original name
// and the signing time all come from the same bytes. To run or load the file that
// was checked, open it first and pass "/proc/self/fd/N" of that descriptor (as the
// process launcher does), then use the same descriptor.
//
// Stateless; one process-wide instance (Instance()) serves every collective.
class CVerifyFileSignatureOpenSSL : public IVerifyFileSignature
{
public:
    static CVerifyFileSignatureOpenSSL& Instance();

    CVerifyFileSignatureOpenSSL() = default;
    ~CVerifyFileSignatureOpenSSL() override = default;
    CVerifyFileSignatureOpenSSL(const CVerifyFileSignatureOpenSSL&) = delete;
    CVerifyFileSignatureOpenSSL& operator=(const CVerifyFileSignatureOpenSSL&) = delete;

    [[nodiscard]] long IsValid(const char* path, const char* commonName, unsigned long minimumTimestamp,
                               const char* originalName, const char* version) override;
    // An empty list checks everything but the common name; otherwise one whole
    // check per name in order, 0 at the first that passes, else the last status.
    [[nodiscard]] long IsValid(const char* path, std::vector<const char*> commonNames, unsigned long minimumTimestamp,
                               const char* originalName, const char* version) override;
    // The embedded signing time, without checking the signature; 0 on failure.
    [[nodiscard]] long GetTimestamp(const char* path, unsigned long& timestamp) override;

    // The code-sign block of a file.
    [[nodiscard]] long ExtractTLV_File(const char* path, CCodeSignTlv& block);
    // destination: path without its last '.', then ".ctl" ("prog.sh": "progsh.ctl").
    // GLOBAL_ERROR_BAD_PARAMETER for a null path.
    [[nodiscard]] static long MakeCatFilePath(const char* path, std::string& destination);
    static bool IsBASHFile(const char* path);
    static bool IsXmlFile(const char* path);

private:
    [[nodiscard]] long check(const char* path, const char* commonName, unsigned long minimumTimestamp,
                             const char* originalName, const char* version);
    [[nodiscard]] long checkObjname(CSignFile& file, const char* path, const std::string& expectedName);
    [[nodiscard]] long VerifyCodeSigningCertificate(const CCodeSignTlv& block);
};
