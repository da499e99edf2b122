#pragma once

#include <list>
#include <vector>

#include "IVerifyFileSignature.h"

// The file-signature check that callers create: asks the verifiers of its list in
// order and accepts at the first that passes. Holds the verifiers without owning
// them; a new collective lists the process-wide OpenSSL verifier.
class CVerifyFileSignatureCollective : public IVerifyFileSignature
{
public:
    CVerifyFileSignatureCollective();
    // A collective over the given verifiers (not owned).
    explicit CVerifyFileSignatureCollective(std::list<IVerifyFileSignature*> verifiers);
    ~CVerifyFileSignatureCollective() override = default;
    CVerifyFileSignatureCollective(const CVerifyFileSignatureCollective&) = delete;
    CVerifyFileSignatureCollective& operator=(const CVerifyFileSignatureCollective&) = delete;

    // Appends the process-wide OpenSSL verifier once more.
    void CreateVerifyFileSignList();

    // 0 at the first verifier that passes, else the last verifier's status;
    // CERTIFICATE_ERROR_UNKNOWN for an empty list.
    [[nodiscard]] long IsValid(const char* path, const char* commonName, unsigned long minimumTimestamp,
                               const char* originalName, const char* version) override;
    [[nodiscard]] long IsValid(const char* path, std::vector<const char*> commonNames, unsigned long minimumTimestamp,
                               const char* originalName, const char* version) override;
    // The first timestamp a verifier reads; CERTIFICATE_ERROR_NO_TIMESTAMP (and 0)
    // when none can.
    [[nodiscard]] long GetTimestamp(const char* path, unsigned long& timestamp) override;

private:
    std::list<IVerifyFileSignature*> m_verifiers;
};
