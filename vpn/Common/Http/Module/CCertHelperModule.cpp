/*
 * Passes the calls of the certificate interface on to one CCertHelper held by value, so arguments,
 * out values and status codes go through unchanged. The constructor acquires the stores through
 * that member, and each later store operation works on the same helper for the life of the object.
 * The confirm-reason texts are the exception: they come from static functions of CCertStore and do
 * not touch the helper. Nothing is cached, checked or translated here, so a rule about a store or
 * a certificate has to be changed in the helper.
 */
#include "Common/Http/Module/CCertHelperModule.h"

#include "CommonCrypt/Certificates/CCertStore.h"

// The helper's constructor sets status and the body adds nothing to it. The object exists even
// when status reports a failure, so the caller has to look at status before using it.
CCertHelperModule::CCertHelperModule(long& status, unsigned int storeMask, const std::string& userName)
    : m_helper(status, storeMask, userName)
{
}

// The mask of this call is passed on as it is; it is not compared or combined with the mask given
// to the constructor.
long CCertHelperModule::OpenClientCertificate(const std::string& sha1, CCertificate*& cert, unsigned int storeMask)
{
    return m_helper.OpenClientCertificate(sha1, cert, storeMask);
}

long CCertHelperModule::GetClientCertificates(CERT_ENTRY* criteria, CCertNameList* issuers,
                                              std::list<CCertificate*>& certs, unsigned int storeMask)
{
    return m_helper.GetClientCertificates(criteria, issuers, certs, storeMask);
}

void CCertHelperModule::SortCertList(std::list<CCertificate*>& certs)
{
    m_helper.SortCertList(certs);
}

void CCertHelperModule::FreeCertificates(std::list<CCertificate*>& certs)
{
    m_helper.FreeCertificates(certs);
}

long CCertHelperModule::ImportPKCS12(unsigned int length, const unsigned char* data, const std::string& password,
                                     const std::string& storePassword, CCertificate*& cert, unsigned int storeMask)
{
    return m_helper.ImportPKCS12(length, data, password, storePassword, cert, storeMask);
}

long CCertHelperModule::ImportCertificate(const std::vector<unsigned char>& der, const std::string& name,
                                          eCertType type, unsigned int storeMask)
{
    // The helper takes a fifth argument that the interface does not offer; callers coming through
    // ICertHelper get null for it.
    return m_helper.ImportCertificate(der, name, type, storeMask, nullptr);
}

bool CCertHelperModule::FindCertInStore(const std::vector<unsigned char>& der, unsigned int storeMask, eCertType type)
{
    return m_helper.FindCertInStore(der, storeMask, type);
}

long CCertHelperModule::DeleteCertificate(const std::string& sha1, unsigned int storeMask, const std::string& userName)
{
    return m_helper.DeleteCertificate(sha1, storeMask, userName);
}

long CCertHelperModule::GetCertPKCS7(const std::string& sha1, std::vector<unsigned char>& pkcs7)
{
    return m_helper.GetCertPKCS7(sha1, pkcs7);
}

long CCertHelperModule::GetCertThumbprint(const std::vector<unsigned char>& der, std::string& thumbprint, eHashAlg alg)
{
    return m_helper.GetCertThumbprint(der, thumbprint, alg);
}

long CCertHelperModule::GetCertThumbprintPKCS7(const std::vector<unsigned char>& pkcs7, std::string& thumbprint,
                                               eHashAlg alg)
{
    return m_helper.GetCertThumbprintPKCS7(pkcs7, thumbprint, alg);
}

long CCertHelperModule::GetServerCertificate(const std::vector<unsigned char>& chain, std::vector<unsigned char>& der)
{
    return m_helper.GetServerCertificate(chain, der);
}

long CCertHelperModule::VerifyServerCertificate(const std::vector<unsigned char>& chain, eCertContextID context,
                                                const char* host, unsigned int& confirmReasons,
                                                eCertVerifyRevocationType revocation, bool collectAll,
                                                unsigned int storeMask)
{
    return m_helper.VerifyServerCertificate(chain, context, host, confirmReasons, revocation, collectAll, storeMask);
}

long CCertHelperModule::SetCertificatePinList(const std::list<std::string>& pins)
{
    return m_helper.SetCertificatePinList(pins);
}

std::list<std::string> CCertHelperModule::GetConfirmReasonStrings(unsigned int reasons, bool translate)
{
    // A static call, so the texts depend only on the bits and the translate flag, not on the store
    // mask or user of this object.
    return CCertStore::GetConfirmReasonStrings(reasons, translate);
}

void CCertHelperModule::LogConfirmReasonStrings(unsigned int reasons)
{
    // The second argument is fixed to true here, because the interface gives callers no choice
    // about it.
    CCertStore::LogConfirmReasonStrings(reasons, true);
}
