/*
 * Decides whether a signed file is acceptable by testing its code-sign block, its signature, its
 * names, its signer certificate and its timestamp in a fixed order, ending at the first failure.
 * One check loads the file once into a CSignFile and takes the block, the signed bytes, the object
 * name and the timestamp from that object, so the results concern the same loaded content. The
 * signer certificate comes out of the file's own block; a matching signature therefore counts only
 * together with the later chain and signer checks. The public IsValid forms both end in check, and
 * no verification result is kept between calls.
 */
#include "CommonCrypt/CodeSign/CVerifyFileSignatureOpenSSL.h"

#include <functional>
#include <string_view>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CStringUtils.h"
#include "CommonCrypt/Certificates/CCollectiveCertStore.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/CodeSign/CCodeSignTlv.h"
#include "CommonCrypt/CodeSign/CCodeSignTrust.h"
#include "CommonCrypt/CodeSign/CSignFile.h"
#include "StatusCodes.h"

namespace
{
using Getter = std::function<long(unsigned char*, unsigned int&)>;

// Replaces a null path for the log calls, since passing a null pointer for %s is undefined
// behaviour.
const char* shown(const char* text)
{
    return text != nullptr ? text : "(null)";
}

// Reads a value through a size query and a copy. A value that is present but
// empty is refused like a broken one.
long readValue(const Getter& get, std::vector<unsigned char>& value)
{
    unsigned int length = 0;
    long status = get(nullptr, length);
    if (status == 0 && length == 0)
    {
        return TLV_ERROR_INVALID_BUFFER;
    }
    // Too small a buffer is the expected answer to the size query. Other codes go back unchanged;
    // VerifyCodeSigningCertificate relies on this to tell an absent intermediate from a real
    // failure.
    if (status != TLV_ERROR_INSUFFICIENT_BUFFER)
    {
        return status;
    }
    value.resize(length);
    status = get(value.data(), length);
    // The second call may report another length than the query: with 300 bytes announced and 256
    // written, the vector is cut to 256. After a failure it is emptied, so no partly filled value
    // gets out.
    value.resize(status == 0 ? length : 0);
    return status;
}

long readSignerCert(const CCodeSignTlv& block, std::vector<unsigned char>& der)
{
    return readValue([&block](unsigned char* buffer, unsigned int& length) { return block.GetCert(buffer, length); },
                     der);
}

// The caller supplies the CSignFile so that it stays loaded after the block is taken; check goes
// on to read the signed part, object name and timestamp from it. A file without a block still
// opens, so success here does not mean that a signature is present.
long openAndExtract(CSignFile& file, const char* path, CCodeSignTlv& block)
{
    long status = file.Open(path);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::Open", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    status = file.GetTlv(block);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::GetTlv", status, nullptr, "File (%s)", shown(path));
    }
    return status;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // Folds only A to Z, independent of the locale: "Ab-1" equals "aB-1", while bytes outside
    // ASCII must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (lower(a[i]) != lower(b[i]))
        {
            return false;
        }
    }
    return true;
}

// Frees the properties of a certificate when the check ends.
class PropertiesHolder
{
public:
    // Keeps a reference only, so the certificate must outlive the holder. In check the certificate
    // is declared first and is therefore destroyed last.
    explicit PropertiesHolder(const COpenSSLCertificate& cert) : m_cert(cert) {}
    ~PropertiesHolder()
    {
        if (m_properties != nullptr)
        {
            static_cast<void>(m_cert.FreeProperties(m_properties));
        }
    }
    PropertiesHolder(const PropertiesHolder&) = delete;
    PropertiesHolder& operator=(const PropertiesHolder&) = delete;

    // Returns the pointer by reference, so that what GetProperties stores in it is what the
    // destructor later frees.
    CERT_PROPERTIES*& get() { return m_properties; }

private:
    const COpenSSLCertificate& m_cert;
    CERT_PROPERTIES* m_properties = nullptr;
};
} // namespace

CVerifyFileSignatureOpenSSL& CVerifyFileSignatureOpenSSL::Instance()
{
    // Built on the first call; C++ guarantees a single initialisation even when several threads
    // arrive together.
    static CVerifyFileSignatureOpenSSL instance;
    return instance;
}

long CVerifyFileSignatureOpenSSL::IsValid(const char* path, const char* commonName, unsigned long minimumTimestamp,
                                          const char* originalName, const char* version)
{
    return check(path, commonName, minimumTimestamp, originalName, version);
}

long CVerifyFileSignatureOpenSSL::IsValid(const char* path, std::vector<const char*> commonNames,
                                          unsigned long minimumTimestamp, const char* originalName, const char* version)
{
    // With no names given, check receives a null common name and skips that comparison; the other
    // tests still apply.
    if (commonNames.empty())
    {
        return check(path, nullptr, minimumTimestamp, originalName, version);
    }
    long status = CERTIFICATE_ERROR_UNKNOWN;
    for (const char* name : commonNames)
    {
        // Each name runs the whole check, loading the file again. If only the third of three names
        // fits, the file is loaded and its signature verified three times. If none fits, the
        // caller sees the status for the last name.
        status = check(path, name, minimumTimestamp, originalName, version);
        if (status == 0)
        {
            return 0;
        }
    }
    return status;
}

// Reads the stored value without verifying the signature; only IsValid ties the timestamp to a
// signer.
long CVerifyFileSignatureOpenSSL::GetTimestamp(const char* path, unsigned long& timestamp)
{
    timestamp = 0;
    CSignFile file;
    long status = file.Open(path);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::Open", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    status = file.GetTimestamp(timestamp);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::GetTimestamp", status, nullptr, "File (%s)", shown(path));
        timestamp = 0;
    }
    return status;
}

long CVerifyFileSignatureOpenSSL::ExtractTLV_File(const char* path, CCodeSignTlv& block)
{
    CSignFile file;
    return openAndExtract(file, path, block);
}

long CVerifyFileSignatureOpenSSL::MakeCatFilePath(const char* path, std::string& destination)
{
    if (path == nullptr)
    {
        VQC_LOG_DEBUG('E', "Bad parameter to MakeCatFilePath");
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    destination = path;
    const std::size_t dot = destination.rfind('.');
    if (dot != std::string::npos)
    {
        // Removes only the dot and keeps the letters behind it: "libdemo.so" becomes "libdemoso"
        // and then "libdemoso.ctl". A path without a dot just gets the suffix, so "demo" gives
        // "demo.ctl".
        destination.erase(dot, 1);
    }
    destination += ".ctl";
    return 0;
}

bool CVerifyFileSignatureOpenSSL::IsBASHFile(const char* path)
{
    return CSignFile::IsBashFile(path);
}

bool CVerifyFileSignatureOpenSSL::IsXmlFile(const char* path)
{
    return CSignFile::IsXmlFile(path);
}

long CVerifyFileSignatureOpenSSL::check(const char* path, const char* commonName, unsigned long minimumTimestamp,
                                        const char* originalName, const char* version)
{
    long status = 0;
    COpenSSLCertificate cert(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate", status, nullptr, nullptr);
        return status;
    }
    CSignFile file;
    CCodeSignTlv block;
    status = openAndExtract(file, path, block);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ExtractTLV_File", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    if (block.IsValid() != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::IsValid", CERTIFICATE_ERROR_NOT_VALID_CODESIGNTLV, nullptr,
                            "%s does not contain a valid code sign TLV", shown(path));
        return CERTIFICATE_ERROR_NOT_VALID_CODESIGNTLV;
    }
    // The signature is verified over the signed part, and the block lies outside it, so extra data
    // in the block would go unnoticed by that step. The specific status is only logged; the caller
    // gets the same code as for a malformed block.
    status = block.HoldsOnlyCodeSignAttributes();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::HoldsOnlyCodeSignAttributes", status, nullptr,
                            "%s carries data in its code sign TLV that no check covers", shown(path));
        return CERTIFICATE_ERROR_NOT_VALID_CODESIGNTLV;
    }
    std::vector<unsigned char> signature;
    // Only the SHA-256 signature type is requested; no other type is tried when this read fails.
    status = readValue([&block](unsigned char* buffer, unsigned int& length)
                       { return block.GetSignature(nullptr, buffer, length, CCodeSignTlv::TLV_TYPE_SIGNATURE_SHA256); },
                       signature);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::GetSignature", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    std::vector<unsigned char> signerDer;
    status = readSignerCert(block, signerDer);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::GetCert", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    status = cert.Open(static_cast<unsigned int>(signerDer.size()), signerDer.data());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::Open", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    const unsigned char* signedPart = nullptr;
    unsigned int signedLength = 0;
    status = file.GetBinary(signedPart, signedLength);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ISignFileInterface::GetBinary", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    // Ties the signed bytes to the key of the embedded certificate. The object name and timestamp
    // used further down are read inside the signed part only, so this step covers them too and has
    // to come before they are relied on.
    status = cert.VerifyBufferSignature(signedPart, signedLength, signature.data(),
                                        static_cast<unsigned int>(signature.size()));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::VerifyBufferSignature", status, nullptr, "File (%s)",
                            shown(path));
        return status;
    }
    PropertiesHolder properties(cert);
    status = cert.GetProperties(properties.get());
    // A success without properties counts as a failure, because the common name is read through
    // this pointer below.
    if (status != 0 || properties.get() == nullptr)
    {
        status = status != 0 ? status : CERTIFICATE_ERROR_UNEXPECTED;
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetProperties", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    if (commonName != nullptr && !equalsIgnoringAsciiCase(commonName, properties.get()->commonName))
    {
        VQC_LOG_DEBUG('E', "Common name does not match.  Expect(%s) Actual(%s)", commonName,
                      properties.get()->commonName.c_str());
        return CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
    }
    if (originalName != nullptr)
    {
        status = checkObjname(file, path, originalName);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "checkObjname failed", status, nullptr, "Original name (%s)", originalName);
            return status;
        }
    }
    // A non-null version makes the check fail even when all earlier tests passed, so callers that
    // want a positive result must pass null.
    if (version != nullptr)
    {
        VQC_LOG_DEBUG('E', "File version check not implemented on this platform.");
        return VERIFY_FILE_SIGNATURE_ERROR_NOT_IMPLEMENTED;
    }
    // So far the certificate has only been shown to match the signature and, if asked for, the
    // name. This step decides whether it is accepted by the machine's certificate store and by
    // CCodeSignTrust.
    status = VerifyCodeSigningCertificate(block);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "VerifyCodeSignCertificate", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    unsigned long timestamp = 0;
    // A timestamp that cannot be read fails the check even if minimumTimestamp is 0.
    status = file.GetTimestamp(timestamp);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ISignFileInterface::GetTimestamp", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    // The limit itself is accepted: with a minimum of 1000, a timestamp of 999 is refused and 1000
    // passes.
    if (timestamp < minimumTimestamp)
    {
        VQC_LOG_RETURN_CODE('E', "Timestamp predates valid epoch", CERTIFICATE_ERROR_INVALID_TIMESTAMP, nullptr,
                            "File (%s)", shown(path));
        return CERTIFICATE_ERROR_INVALID_TIMESTAMP;
    }
    // The certificate is tested against the time stored in the signed file, which the comparison
    // above has already bounded from below.
    status = cert.VerifySignDate(timestamp);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::VerifySignDate", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    VQC_LOG_DEBUG('I', "Code-signing verification succeeded. File (%s)", shown(path));
    return 0;
}

long CVerifyFileSignatureOpenSSL::checkObjname(CSignFile& file, const char* path, const std::string& expectedName)
{
    std::string embedded;
    const long status = file.GetObjname(embedded);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSignFile::GetObjname", status, nullptr, "File (%s)", shown(path));
        return status;
    }
    // An expected name without a dot also accepts an embedded name with an extension: "demo" fits
    // "demo" and, through the pattern "demo.*", "demo.so". An expected name that has a dot, such
    // as "demo.so", must match exactly. Unlike the common name, the exact comparison is
    // case-sensitive.
    const bool fits = expectedName.find('.') == std::string::npos
                          ? embedded == expectedName || CStringUtils::compareWithWildStr(embedded, expectedName + ".*")
                          : embedded == expectedName;
    if (!fits)
    {
        VQC_LOG_DEBUG('E', "Embedded original filename (%s) in file %s does not match %s.", embedded.c_str(),
                      shown(path), expectedName.c_str());
        return CERTIFICATE_ERROR_VERIFY_NAME_FAILED;
    }
    return 0;
}

long CVerifyFileSignatureOpenSSL::VerifyCodeSigningCertificate(const CCodeSignTlv& block)
{
    CCollectiveCertStore::Handle store;
    long status = CCollectiveCertStore::AcquireStore(store, CERT_STORE_FILE_MACHINE, "", CERT_CONTEXT_CODE_SIGNING);
    // All three conditions are needed: the handle is dereferenced twice for each store call below,
    // so a success code with an empty handle must not get through.
    if (status != 0 || store == nullptr || !*store)
    {
        status = status != 0 ? status : CERTSTORE_ERROR_NO_STORE;
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore", status, nullptr, nullptr);
        return status;
    }
    std::vector<unsigned char> signerDer;
    std::vector<unsigned char> intermediateDer;
    // From here on failures are carried in status instead of returning at once, so that the
    // cleanup at the end runs on every path. Each later step starts only while status is 0.
    status = readSignerCert(block, signerDer);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::GetCert", status, nullptr, nullptr);
    }
    if (status == 0)
    {
        status =
            readValue([&block](unsigned char* buffer, unsigned int& length) { return block.GetImCert(buffer, length); },
                      intermediateDer);
        // readValue turns an empty value into TLV_ERROR_INVALID_BUFFER, which is why that code is
        // accepted next to the one for a missing attribute. The signer certificate above has no
        // such exception.
        if (status == TLV_ERROR_NO_ATTRIBUTE || status == TLV_ERROR_INVALID_BUFFER)
        {
            // No intermediate, or an empty one: the chain is checked without.
            intermediateDer.clear();
            status = 0;
        }
        else if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCodeSignTlv::GetImCert", status, nullptr, nullptr);
        }
        else
        {
            status = (*store)->AddVerificationCertificate(static_cast<unsigned int>(intermediateDer.size()),
                                                          intermediateDer.data());
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::AddVerificationCertificate", status, nullptr, nullptr);
            }
        }
    }
    if (status == 0)
    {
        unsigned int reasons = 0;
        status = (*store)->VerifyServerCertificate(static_cast<unsigned int>(signerDer.size()), signerDer.data(),
                                                   CERT_CONTEXT_CODE_SIGNING, nullptr, reasons,
                                                   CERT_VERIFY_REVOCATION_NONE, false);
        // Any reported reason overrides the returned status, so a call that returns 0 but sets a
        // reason still ends as a refusal.
        if (reasons != 0)
        {
            VQC_LOG_DEBUG('E', "An unrecoverable error has been encountered with the code signing certificate");
            status = CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
        }
        else if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertHelper::VerifyServerCertificate", status, nullptr, nullptr);
        }
    }
    if (status == 0)
    {
        // Reached only when the store accepted the signer. The intermediate is passed as an empty
        // vector when the block supplied none.
        status = CCodeSignTrust::VerifySigner(signerDer, intermediateDer);
    }
    // Takes the intermediate from this file out of the store again, whether verification passed or
    // failed. A failed cleanup is logged as a warning and leaves the verdict unchanged; a store
    // that does not implement clearing is not reported.
    const long cleared = (*store)->ClearVerificationCertificates();
    if (cleared != 0 && cleared != CERTSTORE_ERROR_NOT_IMPLEMENTED)
    {
        VQC_LOG_RETURN_CODE('W', "CCollectiveCertStore::ClearVerificationCerts", cleared, nullptr, nullptr);
    }
    return status;
}
