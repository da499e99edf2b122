/*
 * Tries a list of file-signature verifiers one after another and stops at the first that returns
 * 0. Both checks and the timestamp read walk the same list in insertion order, so a refusal by one
 * verifier does not end the search while another follows. The listed pointers are used without a
 * null test and must stay valid as long as the collective is used. A failed check hands back only
 * the last status; earlier ones are overwritten.
 */
#include "CommonCrypt/CodeSign/CVerifyFileSignatureCollective.h"

#include "CommonCrypt/CodeSign/CVerifyFileSignatureOpenSSL.h"
#include "StatusCodes.h"

CVerifyFileSignatureCollective::CVerifyFileSignatureCollective() : m_verifiers{&CVerifyFileSignatureOpenSSL::Instance()}
{
}

CVerifyFileSignatureCollective::CVerifyFileSignatureCollective(std::list<IVerifyFileSignature*> verifiers)
    : m_verifiers(std::move(verifiers))
{
}

void CVerifyFileSignatureCollective::CreateVerifyFileSignList()
{
    m_verifiers.push_back(&CVerifyFileSignatureOpenSSL::Instance());
}

long CVerifyFileSignatureCollective::IsValid(const char* path, const char* commonName, unsigned long minimumTimestamp,
                                             const char* originalName, const char* version)
{
    long status = CERTIFICATE_ERROR_UNKNOWN;
    for (IVerifyFileSignature* verifier : m_verifiers)
    {
        status = verifier->IsValid(path, commonName, minimumTimestamp, originalName, version);
        if (status == 0)
        {
            return 0;
        }
    }
    return status;
}

long CVerifyFileSignatureCollective::IsValid(const char* path, std::vector<const char*> commonNames,
                                             unsigned long minimumTimestamp, const char* originalName,
                                             const char* version)
{
    long status = CERTIFICATE_ERROR_UNKNOWN;
    for (IVerifyFileSignature* verifier : m_verifiers)
    {
        status = verifier->IsValid(path, commonNames, minimumTimestamp, originalName, version);
        if (status == 0)
        {
            return 0;
        }
    }
    return status;
}

long CVerifyFileSignatureCollective::GetTimestamp(const char* path, unsigned long& timestamp)
{
    timestamp = 0;
    for (IVerifyFileSignature* verifier : m_verifiers)
    {
        if (verifier->GetTimestamp(path, timestamp) == 0)
        {
            return 0;
        }
    }
    // A verifier that failed may have left a value behind, so the output is zeroed again before
    // the failure is reported.
    timestamp = 0;
    return CERTIFICATE_ERROR_NO_TIMESTAMP;
}
