/*
 * Lists client certificates, verifies server certificates and manages imported ones by passing the
 * work to a certificate helper held in m_pHelper. Construction opens that helper with the stores
 * local policy permits, and later operations first check that it exists, logging and returning an
 * error or an empty result when it does not. A client listing fills m_storeCerts with raw
 * certificates, filters and sorts them, then wraps the valid ones in m_clientCerts, which
 * thumbprint checks search afterwards. Server verification reads pins and policy afresh on each
 * call, while import and lookup use the stores chosen at opening.
 */
#include "Api/Certificates/ApiCert.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "Api/Certificates/CertObj.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Http/Loader/CCertHelperFactory.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

// Order matters: OpenCertStore picks the first entry that policy does not exclude as the import
// target, so the user file store is preferred over NSS.
const unsigned int ApiCert::sm_serverCertImportStoreList[2] = {CERT_STORE_FILE_USER, CERT_STORE_NSS};

namespace
{
// Includes both possible import stores, so an imported server certificate can be consulted during
// verification unless policy restricts the stores.
constexpr unsigned int kServerVerifyStores = CERT_STORE_FILE_MACHINE | CERT_STORE_FILE_USER | CERT_STORE_NSS;

// The local policy, or the empty policy (logged) when it cannot be read.
LocalKLPolicyInfo localPolicy()
{
    LocalKLPolicyInfo policy;
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
    }
    else if (const long status = preferences->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
    }
    return policy;
}

// The store mask and log suffix of a store type.
unsigned int storeMaskOf(const std::string& storeType, bool machineOnly, std::string& suffix)
{
    suffix.clear();
    if (storeType == PreferenceBase::MachineStore)
    {
        suffix = machineOnly ? " in the machine certificate store (system, vpn machine file)"
                             : " in the machine certificate store";
        return machineOnly ? ApiCert::kMachineSoftwareStores : ApiCert::kMachineStores;
    }
    if (storeType == PreferenceBase::UserStore)
    {
        suffix = " in the user certificate store";
        return ApiCert::kUserStores;
    }
    // An unknown type is logged but still yields every store, the same mask as AllStores, and both
    // leave the suffix empty. RemoveCertOfType differs: it rejects an unknown type.
    if (storeType != PreferenceBase::AllStores)
    {
        VQC_LOG_DEBUG('W', "Unknown certificate store type");
    }
    return ApiCert::kAllStores;
}

// The key type a method cannot use.
std::int32_t unusableKeyType(USER_AUTH_METHOD method)
{
    switch (method)
    {
    case USER_AUTH_METHOD_IKE_RSA:
        return CERT_KEY_ECDSA;
    case USER_AUTH_METHOD_IKE_ECDSA:
        return CERT_KEY_RSA;
    default:
        // Certificates whose key type equals the returned value are dropped, so for other methods
        // the listing removes those reporting CERT_KEY_UNKNOWN and keeps RSA and ECDSA ones.
        return CERT_KEY_UNKNOWN;
    }
}
} // namespace

ApiCert::ApiCert()
{
    // A failure is logged where it happens; the operations then answer "not initialized".
    static_cast<void>(OpenCertStore());
}

// The body runs before the members are destroyed, so m_pHelper still exists to free the
// certificates it supplied.
ApiCert::~ApiCert()
{
    deleteCertList();
}

std::string ApiCert::getUserName()
{
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_name == nullptr)
    {
        VQC_LOG_DEBUG('W', "failed to get login name");
        return "";
    }
    // getpwuid returns storage that a later passwd call may overwrite; building the std::string
    // here gives the caller its own copy.
    return entry->pw_name;
}

// Creates the helper and derives the import and find stores from policy. On failure it returns a
// nonzero status and leaves m_pHelper null, which is what the other operations test.
long ApiCert::OpenCertStore()
{
    const LocalKLPolicyInfo policy = localPolicy();
    const unsigned int excluded = policy.ExcludeCertStores();
    long status = 0;
    // Policy names the stores to leave out while the helper takes those to use, hence the
    // complement: an exclusion mask of 0 becomes all bits set.
    m_pHelper = CCertHelperFactory::Create(status, ~excluded, getUserName());
    if (status != 0 || m_pHelper == nullptr)
    {
        // A helper delivered together with an error status is discarded, so a non-null m_pHelper
        // means that creation succeeded.
        m_pHelper.reset();
        // A null helper with status 0 would look like success to the caller, so it is given an
        // error code of its own.
        status = status != 0 ? status : CERTIFICATE_ERROR_NOT_INITIALIZED;
        VQC_LOG_RETURN_CODE('E', "CCertHelper::CCertHelper", status, nullptr, nullptr);
        return status;
    }
    m_importStore = 0;
    m_findStores = 0;
    for (const unsigned int store : sm_serverCertImportStoreList)
    {
        if ((store & excluded) == 0)
        {
            // Import keeps the first permitted store while find collects them all. With nothing
            // excluded, import is CERT_STORE_FILE_USER and find is both bits; with
            // CERT_STORE_FILE_USER excluded, both become CERT_STORE_NSS.
            m_importStore = m_importStore != 0 ? m_importStore : store;
            m_findStores |= store;
        }
    }
    if (m_importStore == 0)
    {
        VQC_LOG_DEBUG('W', "No certificate store available for server certificate import.Untrusted server "
                           "certificatre import feature will not function.");
        if (m_findStores == 0)
        {
            VQC_LOG_DEBUG('E', "No certificate store available to find imported server certificate.");
        }
    }
    return 0;
}

// The returned pointer stays owned by m_pHelper, so callers must not delete it. Null means that
// opening failed, and the given text has then been logged.
ICertHelper* ApiCert::helper(const char* notInitializedText)
{
    if (m_pHelper == nullptr)
    {
        VQC_LOG_DEBUG('E', "%s", notInitializedText);
    }
    return m_pHelper.get();
}

void ApiCert::deleteCertList()
{
    // The wrappers were built from pointers in m_storeCerts, so they go first, before the helper
    // frees those certificates. Pointers handed out by an earlier listing must not be used after
    // this.
    m_clientCerts.clear();
    if (m_pHelper != nullptr)
    {
        m_pHelper->FreeCertificates(m_storeCerts);
    }
    m_storeCerts.clear();
}

// Rebuilds both member lists; the public overloads then return m_clientCerts. The key type filter
// runs on the raw certificates, before sorting and wrapping.
void ApiCert::getCertList(CERT_ENTRY* criteria, CCertNameList* issuers, const std::string& storeType,
                          ConnectProtocolType /*protocol*/, USER_AUTH_METHOD method, bool machineOnly)
{
    ICertHelper* stores = helper();
    if (stores == nullptr)
    {
        return;
    }
    // The previous results are released before the same list is filled again, which also ends the
    // life of the CertObj pointers returned by the last listing.
    deleteCertList();
    std::string suffix;
    const unsigned int mask = storeMaskOf(storeType, machineOnly, suffix);
    // A failure is logged without returning, so whatever certificates the helper did deliver are
    // still processed.
    if (const long status = stores->GetClientCertificates(criteria, issuers, m_storeCerts, mask); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetClientCertificates", status, nullptr, nullptr);
    }
    const std::int32_t unusable = unusableKeyType(method);
    for (auto it = m_storeCerts.begin(); it != m_storeCerts.end();)
    {
        if (*it == nullptr)
        {
            VQC_LOG_DEBUG('E', "NULL entry in embedded cert list");
            break;
        }
        CERT_PROPERTIES* properties = nullptr;
        if (const long status = (*it)->GetProperties(properties); status != 0 || properties == nullptr)
        {
            VQC_LOG_RETURN_CODE('W', "CCertificate::GetProperties", status, nullptr, nullptr);
            // A certificate whose properties cannot be read stays in the list, because its key
            // type cannot be compared.
            ++it;
            continue;
        }
        // The comparison result is saved first because the properties are released on the next
        // line, and that release needs the certificate still alive.
        const bool drop = properties->keyType == unusable;
        static_cast<void>((*it)->FreeProperties(properties));
        if (drop)
        {
            // The list holds raw pointers, so erasing an entry frees nothing by itself. The
            // unique_ptr takes the certificate before the erase and deletes it at the end of this
            // block.
            const std::unique_ptr<CCertificate> dropped(*it);
            // erase returns the following element, so the iterator is advanced only in the other
            // branch; advancing here too would skip a certificate.
            it = m_storeCerts.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // Sorting comes before wrapping so that the wrappers are added in sorted order.
    stores->SortCertList(m_storeCerts);
    for (CCertificate* certificate : m_storeCerts)
    {
        auto cert = std::make_unique<CertObj>(certificate, CertType_Thumbprint, false);
        // For an invalid certificate only the wrapper is discarded here; the raw entry remains in
        // m_storeCerts until deleteCertList runs.
        if (cert->isCertificateValid())
        {
            m_clientCerts.add(std::move(cert));
            continue;
        }
        const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_CERTIFICATE, 3);
        // An empty component skips the message, which avoids building the certificate's full text
        // when it would not be logged.
        if (!component.empty())
        {
            VQC_LOG_VERBOSE('I', component, 3, "Ignoring invalid client certificate. Certificate details:\n %s",
                            cert->toString().c_str());
        }
    }
    VQC_LOG_DEBUG('I', "Number of certificates found%s: %zu", suffix.c_str(), m_clientCerts.items().size());
}

// Lists without criteria or an issuer filter. The returned pointers remain owned by m_clientCerts
// and last only until the next listing or the destruction of this object.
std::list<CertObj*> ApiCert::getCertList(const std::string& storeType)
{
    getCertList(nullptr, nullptr, storeType, PROTOCOL_TYPE_UNKNOWN, static_cast<USER_AUTH_METHOD>(0), false);
    return m_clientCerts.items();
}

std::list<CertObj*> ApiCert::getCertList(std::string /*unused*/, const std::string& storeType)
{
    return getCertList(storeType);
}

std::list<CertObj*> ApiCert::getCertList(CERT_ENTRY* criteria, const std::string& storeType,
                                         ConnectProtocolType protocol, USER_AUTH_METHOD method, bool machineOnly)
{
    getCertList(criteria, nullptr, storeType, protocol, method, machineOnly);
    return m_clientCerts.items();
}

long ApiCert::PromptUserToSelectCert(CertObj*& /*cert*/)
{
    return GLOBAL_ERROR_NOT_IMPLEMENTED;
}

// Searches only the result of the latest listing, not the stores themselves, so the answer is
// false until getCertList has run. The comparison is an exact string match.
bool ApiCert::isClientThumbprintValid(std::string thumbprint)
{
    if (helper() == nullptr)
    {
        return false;
    }
    return std::any_of(m_clientCerts.items().begin(), m_clientCerts.items().end(),
                       [&](CertObj* cert) { return cert->getCertThumbprint() == thumbprint; });
}

// Loads the pins into the helper, picks the stores from policy, then lets the helper check the
// chain. A missing helper, missing preferences or a pin failure returns before the chain is
// examined.
long ApiCert::VerifyServerCertificate(const std::vector<unsigned char>& chain, eCertContextID context, const char* host,
                                      unsigned int& confirmReasons, eCertVerifyRevocationType revocation,
                                      bool collectAll)
{
    ICertHelper* stores = helper();
    if (stores == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    if (context == CERT_CONTEXT_SERVER || context == CERT_CONTEXT_IPSEC)
    {
        const ConnectProtocolType protocol = context == CERT_CONTEXT_SERVER ? PROTOCOL_TYPE_SSL : PROTOCOL_TYPE_IPSEC;
        // Pins are looked up by host and protocol, with a null host searched as an empty string.
        // They must be set before the verification call below, which does not take them as an
        // argument.
        const std::list<std::string> pins = preferences->GetCertificatePins(host != nullptr ? host : "", protocol);
        if (const long status = stores->SetCertificatePinList(pins); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertHelper::SetCertificatePinList", status, nullptr, nullptr);
            return status;
        }
    }
    LocalKLPolicyInfo policy;
    if (const long status = preferences->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
    }
    // Under the restriction only the machine file store counts, so certificates imported into the
    // user file or NSS store are not consulted.
    const unsigned int mask = policy.IsRestrictServerCertStore() ? CERT_STORE_FILE_MACHINE : kServerVerifyStores;
    const long status =
        stores->VerifyServerCertificate(chain, context, host, confirmReasons, revocation, collectAll, mask);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::VerifyServerCertificate", status, nullptr, nullptr);
    }
    return status;
}

long ApiCert::GetServerCertificate(const std::vector<unsigned char>& chain, std::vector<unsigned char>& der)
{
    ICertHelper* stores = helper();
    if (stores == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    const long status = stores->GetServerCertificate(chain, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetServerCertificate", status, nullptr, nullptr);
    }
    return status;
}

long ApiCert::GetFingerprint(const std::vector<unsigned char>& der, std::string& fingerprint, eHashAlg alg)
{
    ICertHelper* stores = helper();
    if (stores == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    const long status = stores->GetCertThumbprint(der, fingerprint, alg);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetCertThumbprint", status, nullptr, nullptr);
    }
    return status;
}

long ApiCert::GetFingerprintPKCS7(const std::vector<unsigned char>& pkcs7, std::string& fingerprint, eHashAlg alg)
{
    ICertHelper* stores = helper();
    if (stores == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    const long status = stores->GetCertThumbprintPKCS7(pkcs7, fingerprint, alg);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetCertThumbprintPKCS7", status, nullptr, nullptr);
    }
    return status;
}

long ApiCert::GetCertPKCS7(std::string thumbprint, std::vector<unsigned char>& pkcs7)
{
    ICertHelper* stores = helper();
    if (stores == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    const long status = stores->GetCertPKCS7(thumbprint, pkcs7);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetCertPKCS7", status, nullptr, nullptr);
    }
    return status;
}

// Deletion is confined to the user stores; machine stores are not part of the mask.
long ApiCert::DeleteCertificate(const std::string& thumbprint)
{
    ICertHelper* stores = helper();
    if (stores == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    const long status = stores->DeleteCertificate(thumbprint, kUserStores, getUserName());
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::DeleteCertificate", status, nullptr, nullptr);
    }
    return status;
}

// Writes to the single store chosen in OpenCertStore. The helper check comes before the input
// check, so an unopened object reports "not initialized" even for empty data.
long ApiCert::ImportServerCert(const std::vector<unsigned char>& der)
{
    ICertHelper* stores = helper("ApiCert not Initialized");
    if (stores == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    if (der.empty())
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    const long status = stores->ImportCertificate(der, "", CERT_TYPE_SERVER, m_importStore);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::ImportCertificate", status, nullptr, nullptr);
    }
    return status;
}

bool ApiCert::FindServerCert(const std::vector<unsigned char>& der)
{
    ICertHelper* stores = helper("ApiCert not Initialized");
    if (stores == nullptr)
    {
        return false;
    }
    if (der.empty())
    {
        VQC_LOG_DEBUG('E', "Bad Parameter");
        return false;
    }
    // Searches every permitted import store, not just the current import target, so a certificate
    // held in the second store is found too.
    return stores->FindCertInStore(der, m_findStores, CERT_TYPE_SERVER);
}

// Filters the caller's list in place and leaves the stores alone. Only pointers are removed; the
// CertObj objects are not deleted.
long ApiCert::RemoveCertOfType(const std::string& storeType, std::list<CertObj*>& list)
{
    if (helper() == nullptr)
    {
        return CERTIFICATE_ERROR_NOT_INITIALIZED;
    }
    unsigned int mask = 0;
    if (storeType == PreferenceBase::AllStores)
    {
        list.clear();
        return 0;
    }
    if (storeType == PreferenceBase::MachineStore)
    {
        mask = kMachineStores;
    }
    else if (storeType == PreferenceBase::UserStore)
    {
        mask = kUserStores;
    }
    else
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    // Any shared bit is enough for removal. Null entries are kept here, whereas the AllStores case
    // above empties the list entirely.
    list.remove_if([mask](CertObj* cert) { return cert != nullptr && (cert->GetStoreType() & mask) != 0; });
    return 0;
}

std::list<std::string> ApiCert::GetConfirmReasonStrings(unsigned int reasons, bool translate)
{
    ICertHelper* stores = helper();
    // Without a helper the result is an empty list, so a caller cannot tell that case from a
    // helper that returned no strings.
    return stores != nullptr ? stores->GetConfirmReasonStrings(reasons, translate) : std::list<std::string>{};
}

void ApiCert::LogConfirmReasonStrings(unsigned int reasons)
{
    if (ICertHelper* stores = helper(); stores != nullptr)
    {
        stores->LogConfirmReasonStrings(reasons);
    }
}
