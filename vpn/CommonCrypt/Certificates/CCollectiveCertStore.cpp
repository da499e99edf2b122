/*
 * Presents the NSS store and the user and machine file stores as one certificate store shared by
 * the whole process. AcquireStore creates the single instance, or extends it with further stores,
 * and records which store types a context may use; the last release destroys it. Listing, import
 * and deletion walk m_stores in opening order and merge the outcomes. Server verification first
 * judges the certificate itself, then asks the stores in priority order. One lock guards the
 * static state, and methods take it again while holding it, so it must be reentrant.
 */
#include "CommonCrypt/Certificates/CCollectiveCertStore.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "CommonCrypt/Certificates/CCertPKCS12OpenSSL.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/CFileCertStore.h"
#include "CommonCrypt/Certificates/CNSSCertStore.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

// Holds the owning pointer to the single instance, its acquisition count and the store currently
// handed out under the collective lock. Changes to it belong under lock().
CCollectiveCertStore::INSTANCE_INFO CCollectiveCertStore::sm_InstanceInfo;
// Maps a context to the store bits it may use in verification. AcquireStore writes it,
// verifyInStores reads it, and the last releaseInstance empties it.
std::map<eCertContextID, unsigned int> CCollectiveCertStore::sm_ContextIdToAllowedStoresMap;

namespace
{
// Used by logStore, which takes the first entry whose bit is set in the type it is given, so a
// type with several bits is logged under one name.
constexpr std::pair<unsigned int, const char*> kStoreNames[] = {
    {CERT_STORE_MSCAPI_USER, "CERT_STORE_MSCAPI_USER"},
    {CERT_STORE_MSCAPI_MACHINE, "CERT_STORE_MSCAPI_MACHINE"},
    {CERT_STORE_MAC, "CERT_STORE_MAC"},
    {CERT_STORE_NSS, "CERT_STORE_NSS"},
    {CERT_STORE_OSSL, "CERT_STORE_OSSL"},
    {CERT_STORE_OSSL_PKCS12, "CERT_STORE_OSSL_PKCS12"},
    {CERT_STORE_MSCAPI_SCARD_USER, "CERT_STORE_MSCAPI_SCARD_USER"},
    {CERT_STORE_MSCAPI_SCARD_MACHINE, "CERT_STORE_MSCAPI_SCARD_MACHINE"},
    {CERT_STORE_MAC_SCARD, "CERT_STORE_MAC_SCARD"},
    {CERT_STORE_MAC_SYSTEM, "CERT_STORE_MAC_SYSTEM"},
    {CERT_STORE_APPLE_SSLVPN, "CERT_STORE_APPLE_SSLVPN"},
    {CERT_STORE_FILE_USER, "CERT_STORE_FILE_USER"},
    {CERT_STORE_FILE_MACHINE, "CERT_STORE_FILE_MACHINE"},
    {CERT_STORE_TROQ, "CERT_STORE_TROQ"},
    {CERT_STORE_YUBIKEY, "CERT_STORE_YUBIKEY"},
    {CERT_STORE_WINAPP, "CERT_STORE_WINAPP"},
};

// Statuses after which the walk over the stores ends.
bool endsWalk(long status)
{
    // These statuses condemn the certificate itself rather than one store's view of it, so
    // verifyInStores does not ask a further store after seeing one.
    switch (status)
    {
    case CERTIFICATE_ERROR_VERIFY_REVOKED:
    case CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT:
    case CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_UNRECOVERABLE:
    case CERTIFICATE_ERROR_EXPLICITLY_DISTRUSTED:
    case CERTIFICATE_ERROR_VERIFY_SIGNATURE_ALGORITHM_FAILED:
    case CERTIFICATE_ERROR_VERIFY_KEYSIZE_FAILED:
    case CERTIFICATE_ERROR_VERIFY_MALFORMED:
    case CERTIFICATE_ERROR_VERIFY_SIGNATURE:
    case CERTIFICATE_ERROR_VERIFY_INVALID_NAME:
    case CERTIFICATE_ERROR_VERIFY_INVALID_POLICY:
        return true;
    default:
        return false;
    }
}
} // namespace

// The lock is a function static, so it is built on first use and does not depend on the order in
// which static objects are initialised. It is also separate from the instance, which lets
// releaseInstance destroy the object and still unlock afterwards.
CManualLock& CCollectiveCertStore::lock()
{
    static CManualLock collectiveLock;
    return collectiveLock;
}

// Opens the requested stores, then gives the caller a counted handle and records storeMask for the
// context. If opening fails, the function returns before touching handle or the context map, so an
// earlier handle and its mask stay in force.
long CCollectiveCertStore::AcquireStore(Handle& handle, unsigned int storeMask, const std::string& userName,
                                        eCertContextID context)
{
    CAutoLock guard(lock());
    // An instance with a count of zero has no holder and should already have been destroyed, so
    // the bookkeeping is inconsistent and no new holder is added to it.
    if (sm_InstanceInfo.instance != nullptr && sm_InstanceInfo.count == 0)
    {
        VQC_LOG_DEBUG('E', "Attempt to acquire a collective cert store instance that already exists but with a zero "
                           "acquisition count");
        return CERTSTORE_ERROR_UNEXPECTED;
    }
    if (sm_InstanceInfo.instance != nullptr)
    {
        // The shared instance gains the stores it lacks; those already open are kept because the
        // add methods look for them first. A store opened for one context is thus present for the
        // others too, and the context map is what keeps them apart during verification.
        const long status = sm_InstanceInfo.instance->OpenStores(storeMask, userName);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::OpenStores", status, nullptr, nullptr);
            return status;
        }
    }
    else
    {
        sm_InstanceInfo.count = 0;
        long status = 0;
        // The constructor reports failure through status, so it has to be checked before the
        // object is published. On failure the unique_ptr destroys the half-built object and the
        // instance pointer stays null, which lets a later call start afresh.
        std::unique_ptr<CCollectiveCertStore> created(new CCollectiveCertStore(status, storeMask, userName));
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore", status, nullptr, nullptr);
            return status;
        }
        sm_InstanceInfo.instance = std::move(created);
    }
    // Count the new acquisition before the handle gives up its old one.
    auto acquired = std::make_unique<CInstanceSmartPtr<CCollectiveCertStore>>();
    // Order matters when the handle already holds the sole acquisition: the count goes from 1 to 2
    // and back to 1. Releasing the old one first would take it to zero and destroy the instance
    // together with the stores just opened.
    handle = std::move(acquired);
    const auto existing = sm_ContextIdToAllowedStoresMap.find(context);
    if (existing != sm_ContextIdToAllowedStoresMap.end() && existing->second != storeMask)
    {
        VQC_LOG_DEBUG('I', "Changing cert stores for context ID %d from 0x%x to 0x%x", static_cast<int>(context),
                      existing->second, storeMask);
    }
    // The latest mask for a context replaces the earlier one for all holders, since the map is
    // shared and the masks are not combined.
    sm_ContextIdToAllowedStoresMap[context] = storeMask;
    return 0;
}

// Returns null without counting when no instance exists, so a caller has to test the result. Each
// non-null result must be matched by one releaseInstance.
CCollectiveCertStore* CCollectiveCertStore::acquireInstance()
{
    CAutoLock guard(lock());
    if (sm_InstanceInfo.instance != nullptr)
    {
        ++sm_InstanceInfo.count;
    }
    return sm_InstanceInfo.instance.get();
}

// Gives back one acquisition. With a count of 2 it drops to 1 and the object lives on; with a
// count of 1 the context map is emptied and the object is destroyed, so the caller must not use
// its pointer afterwards.
void CCollectiveCertStore::releaseInstance()
{
    CAutoLock guard(lock());
    if (this != sm_InstanceInfo.instance.get())
    {
        // Every instance is owned by sm_InstanceInfo, so this one is not ours to end.
        VQC_LOG_DEBUG('W', "Releasing a collective cert store instance that does not match the instance pointer");
        return;
    }
    if (sm_InstanceInfo.count > 1)
    {
        --sm_InstanceInfo.count;
        return;
    }
    if (sm_InstanceInfo.count == 0)
    {
        VQC_LOG_DEBUG('E', "Releasing a collective cert store instance with an acquisition count of zero");
    }
    sm_InstanceInfo.count = 0;
    // The masks belong to the holders of this instance. Left in place, they would let a later
    // instance verify for contexts that nobody has acquired on it.
    sm_ContextIdToAllowedStoresMap.clear();
    // Ends this object's life: nothing of it is used after the reset.
    sm_InstanceInfo.instance.reset();
}

// A failure to open a store leaves m_priorityList empty, and verifyInStores refuses to run with an
// empty list. AcquireStore discards such an object.
CCollectiveCertStore::CCollectiveCertStore(long& status, unsigned int storeMask, const std::string& userName)
    : CCertStore(storeMask)
{
    status = OpenStores(storeMask, userName);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::OpenStores", status, nullptr, nullptr);
        return;
    }
    // Sets the order in which verifyInStores asks the stores, independent of the order in which
    // they were opened. The sixteen entries cover each bit from 0x1 to 0x8000 once; a store type
    // with no entry here would not be consulted for server verification.
    m_priorityList = {0x1,   0x40, 0x2,   0x80,   0x4,  0x2000, 0x100,  0x400,
                      0x800, 0x8,  0x200, 0x4000, 0x10, 0x20,   0x1000, 0x8000};
}

CCollectiveCertStore::~CCollectiveCertStore() = default;

// Compares the type for equality, so pass a single store bit and not a mask. The returned pointer
// is still owned by m_stores and stays valid only as long as the instance does. The callers hold
// the lock during the search.
CCertStore* CCollectiveCertStore::findStore(unsigned int storeType) const
{
    for (const auto& store : m_stores)
    {
        if (store->GetStoreType() == storeType)
        {
            return store.get();
        }
    }
    return nullptr;
}

// Tries the NSS, user file and machine file stores in that order and ignores other bits in the
// mask. One opened store is enough for a result of 0: with all three bits set, no NSS libraries
// and a working user store, the result is 0 even if the machine store fails. With none of the
// three bits set it is CERTSTORE_ERROR_NO_STORE.
long CCollectiveCertStore::OpenStores(unsigned int storeMask, const std::string& userName)
{
    CAutoLock guard(lock());
    long result = CERTSTORE_ERROR_NO_STORE;
    if ((storeMask & CERT_STORE_NSS) != 0)
    {
        result = addNSSStore(userName);
        if (result == CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND)
        {
            VQC_LOG_DEBUG('I', "The Firefox Certificate store was not found");
        }
        else if (result != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CCollectiveCertStore::addNSSStore", result, nullptr, nullptr);
        }
        if (result != 0)
        {
            // Without a file store to fall back on, the NSS error is the whole outcome, so the
            // caller gets that precise code.
            if ((storeMask & (CERT_STORE_FILE_USER | CERT_STORE_FILE_MACHINE)) == 0)
            {
                return result;
            }
            // The file stores now decide the outcome. If they fail too, the caller sees
            // CERTSTORE_ERROR_NO_STORE and not the NSS error.
            result = CERTSTORE_ERROR_NO_STORE;
        }
    }
    if ((storeMask & CERT_STORE_FILE_USER) != 0)
    {
        const long status = addFileStore(userName, CERT_STORE_FILE_USER);
        if (status == 0)
        {
            result = 0;
        }
        else
        {
            VQC_LOG_RETURN_CODE('W', "CCollectiveCertStore::addFileStore", status, nullptr, nullptr);
        }
    }
    if ((storeMask & CERT_STORE_FILE_MACHINE) != 0)
    {
        const long status = addFileStore(userName, CERT_STORE_FILE_MACHINE);
        if (status == 0)
        {
            // The machine store alone makes the call a success, whatever the earlier stores gave.
            // If it fails, the result reached so far is returned below.
            return 0;
        }
        VQC_LOG_RETURN_CODE('W', "CCollectiveCertStore::addFileStore", status, nullptr, nullptr);
    }
    return result;
}

long CCollectiveCertStore::addNSSStore(const std::string& userName)
{
    // An already open store counts as success. This keeps one store per type in m_stores, which
    // findStore relies on, and lets OpenStores be called again on a live instance.
    if (findStore(CERT_STORE_NSS) != nullptr)
    {
        return 0;
    }
    long status = 0;
    auto store = std::make_unique<CNSSCertStore>(status, userName);
    if (status != 0)
    {
        // Without NSS installed the file stores serve alone; OpenStores says so.
        if (status != CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND)
        {
            VQC_LOG_RETURN_CODE('E', "CNSSCertStore::CNSSCertStore", status, nullptr, nullptr);
        }
        return status;
    }
    // The store is added only after its constructor has reported success, so a failed one is
    // destroyed on return and does not show up in later walks.
    m_stores.push_back(std::move(store));
    return 0;
}

// Serves both file stores; storeType tells the new store which of the two it is and is also the
// key for the duplicate check.
long CCollectiveCertStore::addFileStore(const std::string& userName, unsigned int storeType)
{
    if (findStore(storeType) != nullptr)
    {
        return 0;
    }
    long status = 0;
    auto store = std::make_unique<CFileCertStore>(status, userName, storeType);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertStore::CFileCertStore", status, nullptr, nullptr);
        return status;
    }
    m_stores.push_back(std::move(store));
    return 0;
}

// On success this returns with the collective lock still held, and the caller must pass the same
// store to ReleaseCollectiveLock from the same thread. On an error the lock has been given back
// and must not be released. Other threads wait in this class's locking methods for as long as the
// store is out.
long CCollectiveCertStore::GetCertStoreWithCollectiveLock(unsigned int storeType, CCertStore*& store)
{
    lock().Lock();
    // Another thread would block in Lock above, so a non-null lockedStore means that the current
    // thread already has a store out. Refusing keeps one release matched to one lock.
    if (sm_InstanceInfo.lockedStore != nullptr)
    {
        lock().Unlock();
        return CERTSTORE_ERROR_COLLECTIVE_ALREADY_LOCKED_FOR_STORE;
    }
    store = findStore(storeType);
    if (store == nullptr)
    {
        lock().Unlock();
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    sm_InstanceInfo.lockedStore = store;
    return 0;
}

// Undoes a successful GetCertStoreWithCollectiveLock. A null store or one that is not the locked
// store is rejected, and the lock depth then stays as it was.
long CCollectiveCertStore::ReleaseCollectiveLock(const CCertStore* store)
{
    CAutoLock guard(lock());
    if (store == nullptr || store != sm_InstanceInfo.lockedStore)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    sm_InstanceInfo.lockedStore = nullptr;
    // The guard has raised the depth from 1 to 2. This call removes the level left by
    // GetCertStoreWithCollectiveLock, and the guard's destructor removes the last one.
    lock().Unlock();
    return 0;
}

bool CCollectiveCertStore::haveStore(unsigned int storeType)
{
    CAutoLock guard(lock());
    return findStore(storeType) != nullptr;
}

void CCollectiveCertStore::SetCertificatePinList(const std::list<std::string>& pins)
{
    CAutoLock guard(lock());
    CCertStore::SetCertificatePinList(pins);
}

void CCollectiveCertStore::logStore(unsigned int storeType)
{
    // An empty component string means that verbose logging is off for certificates, so the name
    // lookup is skipped.
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_CERTIFICATE, 1);
    if (component.empty())
    {
        return;
    }
    for (const auto& [bit, name] : kStoreNames)
    {
        if ((storeType & bit) != 0)
        {
            VQC_LOG_VERBOSE('I', component, 1, "%s (%u)", name, storeType);
            return;
        }
    }
    VQC_LOG_VERBOSE('I', component, 1, "other (%u)", storeType);
}

long CCollectiveCertStore::Enumerate(eCertType type, std::list<CCertificate*>& certs)
{
    return Enumerate(type, certs, CERT_STORE_ALL);
}

// Appends the certificates of all stores to one list, then filters that list by type and FIPS
// state. The filters see the entire list, so entries that the caller passed in are subject to them
// as well.
long CCollectiveCertStore::Enumerate(eCertType type, std::list<CCertificate*>& certs, unsigned int clientMask)
{
    CAutoLock guard(lock());
    long result = CERTSTORE_ERROR_CERT_NOT_FOUND;
    for (const auto& store : m_stores)
    {
        // The client mask restricts user certificates only. For other types each open store is
        // listed, whatever the mask says.
        if (type == CERT_TYPE_USER && (store->GetStoreType() & clientMask) == 0)
        {
            VQC_LOG_DEBUG('I', "Ignoring the store (%u) for client certificates.", store->GetStoreType());
            continue;
        }
        logStore(store->GetStoreType());
        const long status = store->Enumerate(type, certs);
        // A store that was searched and is empty counts as success. CERTSTORE_ERROR_CERT_NOT_FOUND
        // is therefore returned only when no store was searched successfully, for example when the
        // mask excludes them all; an empty list can come with a result of 0.
        if (status == 0 || status == CERTSTORE_ERROR_CERT_NOT_FOUND)
        {
            result = 0;
        }
        else if (status != CERTSTORE_ERROR_NOT_IMPLEMENTED)
        {
            VQC_LOG_RETURN_CODE('W', "CCertStore::Enumerate", status, nullptr, "Cert store type: %i",
                                static_cast<int>(type));
        }
    }
    filterCertTypes(type, certs);
    filterFIPS(certs);
    return result;
}

// Removes certificates whose recorded type differs from the wanted one, because a store may return
// others as well. The property record must be freed on each path, including the one where
// GetProperties fails but has set it.
void CCollectiveCertStore::filterCertTypes(eCertType type, std::list<CCertificate*>& certs)
{
    for (auto it = certs.begin(); it != certs.end();)
    {
        CERT_PROPERTIES* props = nullptr;
        const long status = *it != nullptr ? (*it)->GetProperties(props) : CERTSTORE_ERROR_NULL_POINTER;
        bool drop = false;
        // An unsupported key type makes just this certificate unusable, so it is dropped and the
        // filtering goes on.
        if (status == CERTIFICATE_ERROR_BAD_KEYTYPE)
        {
            drop = true;
        }
        else if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertificate::GetProperties", status, nullptr, nullptr);
            if (props != nullptr)
            {
                // A set record is released without fail.
                (void)(*it)->FreeProperties(props);
            }
            return;
        }
        else
        {
            drop = props->certType != type;
        }
        if (props != nullptr)
        {
            // A set record is released without fail.
            (void)(*it)->FreeProperties(props);
        }
        if (drop)
        {
            // The list holds raw owning pointers, so erasing the entry alone would leak the
            // certificate. The smart pointer frees it at the end of this block.
            const CertificatePtr dropped(*it);
            it = certs.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

// Does nothing outside FIPS mode. In FIPS mode it removes and frees the certificates that do not
// qualify, whatever type was enumerated.
void CCollectiveCertStore::filterFIPS(std::list<CCertificate*>& certs)
{
    if (!COpenSSLCertificate::InFipsMode())
    {
        return;
    }
    VQC_LOG_DEBUG('I', "Filtering FIPS compliant client certificates");
    for (auto it = certs.begin(); it != certs.end();)
    {
        unsigned int reasons = 0;
        // A failed compliance check counts as not compliant, so a certificate stays only when the
        // call succeeds and the CERT_CONFIRM_NOT_FIPS bit is clear. Null entries are removed as
        // well.
        if (*it == nullptr || (*it)->IsFIPSCompliant(reasons) != 0 || (reasons & CERT_CONFIRM_NOT_FIPS) != 0)
        {
            const CertificatePtr dropped(*it);
            it = certs.erase(it);
        }
        else
        {
            ++it;
        }
    }
    VQC_LOG_DEBUG('I', "Filtering FIPS compliant certificates complete");
}

// On success the caller owns cert; on failure cert is left untouched.
long CCollectiveCertStore::OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert)
{
    if (der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CAutoLock guard(lock());
    long status = CERTSTORE_ERROR_CERT_NOT_FOUND;
    CCertStore* userStore = findStore(CERT_STORE_FILE_USER);
    for (const auto& store : m_stores)
    {
        // When the user file store is open it is the sole store asked, and its failure is final.
        // Without it the stores are tried in opening order until one succeeds.
        if (userStore != nullptr && store.get() != userStore)
        {
            continue;
        }
        CCertificate* opened = nullptr;
        status = store->OpenCertificate(length, der, opened);
        // Takes ownership straight away, so an object that a store sets despite reporting an error
        // is freed before the next one is tried.
        CertificatePtr owned(opened);
        if (status == 0)
        {
            cert = owned.release();
            return 0;
        }
        VQC_LOG_RETURN_CODE('W', "CCertStore::OpenCertificate", status, nullptr, nullptr);
    }
    return status;
}

// Lets each store build a chain for the certificate and hands the longest one to the caller. A
// store that knows more of the issuers yields a longer chain.
long CCollectiveCertStore::GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain)
{
    CAutoLock guard(lock());
    FreeCertList(chain);
    CertificateList longest;
    long status = 0;
    for (const auto& store : m_stores)
    {
        std::list<CCertificate*> built;
        status = store->GetCertChain(cert, built);
        CertificateList candidate = AdoptCertificates(built);
        // The comparison is strict, so on a tie the earlier store wins: with lengths 2, 3 and 3
        // the second store's chain is kept. After the swap, candidate holds the shorter chain and
        // frees it at the end of the pass.
        if (candidate.size() > longest.size())
        {
            longest.swap(candidate);
        }
    }
    HandOutCertificates(longest, chain);
    return status;
}

// Opens the certificate locally before a store sees it, so data that cannot be parsed is rejected
// once and reaches no store.
long CCollectiveCertStore::AddVerificationCertificate(unsigned int length, const unsigned char* der)
{
    long status = 0;
    COpenSSLCertificate cert(status);
    status = cert.Open(length, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::Open", status, nullptr, nullptr);
        return status;
    }
    bool selfSigned = false;
    status = COpenSSLCertUtils::IsSelfSigned(cert.GetX509Cert(), selfSigned);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::IsSelfSigned", status, nullptr, nullptr);
        return status;
    }
    // A self-signed certificate is reported as success but not passed on, since it has no separate
    // issuer and adds no link between a server certificate and a root.
    if (selfSigned)
    {
        return 0;
    }
    // The parsing above works on local objects alone; the lock is needed from here on because
    // m_stores is shared.
    CAutoLock guard(lock());
    for (const auto& store : m_stores)
    {
        status = store->AddVerificationCertificate(length, der);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CCertStore::AddVerificationCertificate", status, nullptr, "length : %d", length);
        }
    }
    return status;
}

long CCollectiveCertStore::ClearVerificationCertificates()
{
    CAutoLock guard(lock());
    long result = 0;
    for (const auto& store : m_stores)
    {
        const long status = store->ClearVerificationCertificates();
        // Stores without this operation do not count as failures. One that fails does not keep the
        // rest from being cleared, and with several failures the last status is returned.
        if (status != 0 && status != CERTSTORE_ERROR_NOT_IMPLEMENTED)
        {
            VQC_LOG_RETURN_CODE('W', "CCertStore::ClearVerificationCertificates", status, nullptr, nullptr);
            result = status;
        }
    }
    return result;
}

long CCollectiveCertStore::VerifyServerCertificate(unsigned int length, const unsigned char* der,
                                                   eCertContextID context, const char* serverName,
                                                   unsigned int& confirmReasons, eCertVerifyRevocationType revocation,
                                                   bool collectAll)
{
    return VerifyServerCertificate(length, der, context, serverName, confirmReasons, revocation, collectAll,
                                   kDefaultServerVerifyMask);
}

// Works in stages: open and analyse the certificate, check it by itself, then ask the stores.
// Findings gather in noted and reach confirmReasons at the end, where they also determine the
// returned status. If the store stage returns an error, confirmReasons stays 0.
long CCollectiveCertStore::VerifyServerCertificate(unsigned int length, const unsigned char* der,
                                                   eCertContextID context, const char* serverName,
                                                   unsigned int& confirmReasons, eCertVerifyRevocationType revocation,
                                                   bool collectAll, unsigned int verifyMask)
{
    CAutoLock guard(lock());
    confirmReasons = 0;
    // CERT_CONTEXT_ANY serves as the fallback key in the context map. A verification needs a
    // concrete context, because the name, date, usage and pin handling depend on it.
    if (context == CERT_CONTEXT_ANY)
    {
        VQC_LOG_DEBUG('E', "CERT_CONTEXT_ANY is not supported for verification.");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    COpenSSLCertificate cert(status);
    status = der != nullptr ? cert.Open(length, der) : CERTIFICATE_ERROR_BAD_PARAMETER;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::Open", status, nullptr, nullptr);
        confirmReasons = CERT_CONFIRM_NOT_FIPS;
        return status;
    }
    status = cert.AnalyzeForSecurityThreat();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::AnalyzeForSecurityThreat", status, nullptr, nullptr);
        return status;
    }
    unsigned int noted = 0;
    if (checkCertificateItself(cert, context, serverName, collectAll, noted, confirmReasons, status))
    {
        return status;
    }
    status = verifyInStores(length, der, context, serverName, revocation, verifyMask, noted);
    if (status != 0)
    {
        return status;
    }
    // The expired and not-yet-valid bits say exactly what is wrong with the date, so the general
    // bit, which a store may add for the same problem, is dropped.
    if ((noted & (CERT_CONFIRM_EXPIRED | CERT_CONFIRM_NOT_YET_VALID)) != 0)
    {
        noted &= ~static_cast<unsigned int>(CERT_CONFIRM_INVALID_DATE);
    }
    confirmReasons = noted;
    return GetStatusCodeFromConfirmReasons(noted);
}

// Returns true when the verification is over and status holds its outcome, false when the stores
// should be asked next. With collectAll, findings are added to noted and false is returned;
// confirmReasons is then left for the caller to fill in.
bool CCollectiveCertStore::checkCertificateItself(COpenSSLCertificate& cert, eCertContextID context,
                                                  const char* serverName, bool collectAll, unsigned int& noted,
                                                  unsigned int& confirmReasons, long& status)
{
    // A finding ends the verification at once unless every reason is collected.
    auto note = [&](long check, unsigned int bit) -> bool
    {
        noted |= bit;
        if (!collectAll)
        {
            confirmReasons = noted;
            status = check;
            return true;
        }
        return false;
    };
    if (context == CERT_CONTEXT_SERVER || context == CERT_CONTEXT_IPSEC)
    {
        if (serverName == nullptr)
        {
            VQC_LOG_DEBUG_AS("VerifyServerCertificate", 'E', "Server name is NULL and a policy check is required");
            status = CERTSTORE_ERROR_BAD_PARAMETER;
            return true;
        }
        // Both checks run before the loop looks at either, with the name first. For an expired
        // certificate with the wrong name, collectAll false reports just the name mismatch, while
        // collectAll true notes both bits and goes on.
        const long checks[] = {COpenSSLCertUtils::VerifyCertName(cert.GetX509Cert(), serverName),
                               COpenSSLCertUtils::VerifyCertDate(cert.GetX509Cert())};
        for (const long check : checks)
        {
            unsigned int bit = 0;
            switch (check)
            {
            case 0:
                // Continues the for loop, not the switch, so a passed check notes nothing.
                continue;
            case CERTIFICATE_ERROR_VERIFY_NAME_FAILED:
                bit = CERT_CONFIRM_NAME_MISMATCH;
                break;
            case CERTIFICATE_ERROR_NOT_VALID_YET:
                bit = CERT_CONFIRM_NOT_YET_VALID;
                break;
            case CERTIFICATE_ERROR_EXPIRED:
                bit = CERT_CONFIRM_EXPIRED;
                break;
            // Any other code means that the check could not be carried out. That is no finding a
            // user could confirm, so it ends the verification even with collectAll.
            default:
                VQC_LOG_RETURN_CODE_AS("VerifyServerCertificate", 'E', "COpenSSLCertUtils::VerifyCert", check, nullptr,
                                       nullptr);
                status = check;
                return true;
            }
            if (note(check, bit))
            {
                return true;
            }
        }
    }
    const long usage = cert.VerifyUsagePolicy(context);
    if (usage == CERTIFICATE_ERROR_VERIFY_POLICY_FAILED)
    {
        // Wrong usage is a finding like the name and date ones: it ends the verification unless
        // reasons are being collected. Other non-zero results below are errors and end it in
        // either case.
        return note(usage, CERT_CONFIRM_WRONG_USAGE);
    }
    if (usage != 0)
    {
        VQC_LOG_RETURN_CODE_AS("VerifyServerCertificate", 'E', "COpenSSLCertificate::VerifyIPSecPolicy", usage, nullptr,
                               nullptr);
        status = usage;
        return true;
    }
    return false;
}

// Asks the permitted stores in priority order and merges their reasons into noted. A return of 0
// means that the walk produced reasons to judge, not that the certificate passed; the caller turns
// noted into the final status.
long CCollectiveCertStore::verifyInStores(unsigned int length, const unsigned char* der, eCertContextID context,
                                          const char* serverName, eCertVerifyRevocationType revocation,
                                          unsigned int verifyMask, unsigned int& noted)
{
    if (m_priorityList.empty())
    {
        VQC_LOG_DEBUG_AS("VerifyServerCertificate", 'E', "Unexpected empty priority list");
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    auto allowed = sm_ContextIdToAllowedStoresMap.find(context);
    if (allowed == sm_ContextIdToAllowedStoresMap.end())
    {
        // A context that was not acquired by itself uses the mask recorded for CERT_CONTEXT_ANY.
        // With neither entry there is no permitted store, and the verification fails rather than
        // falling back on all open ones.
        allowed = sm_ContextIdToAllowedStoresMap.find(CERT_CONTEXT_ANY);
    }
    if (allowed == sm_ContextIdToAllowedStoresMap.end())
    {
        VQC_LOG_DEBUG_AS("VerifyServerCertificate", 'E', "No store type defined for context ID %d",
                         static_cast<int>(context));
        return CERTIFICATE_ERROR_UNEXPECTED;
    }
    // Pins apply to server and IPsec verification; for another context the pending list is
    // discarded.
    if (context != CERT_CONTEXT_SERVER && context != CERT_CONTEXT_IPSEC)
    {
        m_certPinList.clear();
    }
    // Removes pins that an earlier verification left in the stores, so that a store reached after
    // the pins are settled works with an empty list.
    for (const auto& store : m_stores)
    {
        store->SetCertificatePinList({});
    }
    // Holds the permitted bits not yet handled. With verifyMask 0x1C and an allowed mask of 0x14
    // it starts as 0x14; the list reaches 0x4 first, leaving 0x10, then 0x10, leaving 0, and the
    // next pass ends the loop.
    unsigned int remaining = verifyMask & allowed->second;
    bool pinsSettled = false;
    bool untrustedEverywhere = true;
    for (const unsigned int type : m_priorityList)
    {
        if (remaining == 0)
        {
            break;
        }
        if ((remaining & type) == 0)
        {
            continue;
        }
        // The bit is cleared before the lookup, so a permitted type that is not open is used up as
        // well and does not keep the loop going.
        remaining &= ~type;
        CCertStore* store = findStore(type);
        if (store == nullptr)
        {
            continue;
        }
        logStore(type);
        if (!pinsSettled)
        {
            store->SetCertificatePinList(m_certPinList);
        }
        unsigned int storeReasons = 0;
        const long status =
            store->VerifyServerCertificate(length, der, context, serverName, storeReasons, revocation, false);
        // The name was already judged by checkCertificateItself for the contexts that need it, so
        // a store's own verdict on it does not count.
        storeReasons &= ~static_cast<unsigned int>(CERT_CONFIRM_NAME_MISMATCH);
        const bool storeUntrusted = (storeReasons & CERT_CONFIRM_UNTRUSTED) != 0;
        untrustedEverywhere = untrustedEverywhere && storeUntrusted;
        noted |= storeReasons;
        // One store that trusts the certificate is enough. If the first reports it untrusted, the
        // second trusts it and a third does not, the bit is set by the first, cleared after the
        // second and cleared again after the third.
        if (!untrustedEverywhere)
        {
            noted &= ~static_cast<unsigned int>(CERT_CONFIRM_UNTRUSTED);
        }
        // A store's pin failure stands, and the next store gets the pins, until a
        // store accepts them.
        if (pinsSettled || (storeReasons & CERT_CONFIRM_PIN) == 0)
        {
            noted &= ~static_cast<unsigned int>(CERT_CONFIRM_PIN);
            // Once settled, the pins are used up: later stores are not given them and a pin bit
            // from those stores is removed above. The caller has to set the pins again before the
            // next verification that needs them.
            m_certPinList.clear();
            pinsSettled = true;
        }
        if ((storeReasons & CERT_CONFIRM_NO_REVOCATION_INFO) == 0)
        {
            noted &= ~static_cast<unsigned int>(CERT_CONFIRM_NO_REVOCATION_INFO);
        }
        if (endsWalk(status))
        {
            break;
        }
        // This test comes before the mask test below so that a pin failure moves on to the next
        // store, which still receives the pins.
        if (status == CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED)
        {
            continue;
        }
        if ((storeReasons & 0x3F5C0) != 0)
        {
            break;
        }
        // A status that the user may be asked to confirm is not final. Its reasons are already in
        // noted, and a later store may still trust the certificate.
        if (IsAskUserStatus(status))
        {
            continue;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS("VerifyServerCertificate", 'E', "CCertStore::VerifyServerCertificate", status,
                                   nullptr, nullptr);
            return status;
        }
        // No open reason is left, so a store has accepted the certificate and asking the others
        // could only add reasons.
        if (noted == 0)
        {
            break;
        }
    }
    return 0;
}

// Importing needs to know which stores are meant, so this form without a mask is refused; callers
// use the overload with storeMask.
long CCollectiveCertStore::ImportPKCS12(unsigned int, const unsigned char*, const std::string&, const std::string&,
                                        CCertificate*&)
{
    return CERTSTORE_ERROR_NOT_IMPLEMENTED;
}

// Parses the container once, removes the root, and offers the re-encoded result to each chosen
// store. On return cert holds one imported certificate owned by the caller, or null if none was
// obtained.
long CCollectiveCertStore::ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                        const std::string& storePassword, CCertificate*& cert, unsigned int storeMask)
{
    if (length == 0 || der == nullptr)
    {
        VQC_LOG_DEBUG('E', "DER is empty");
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    CCertPKCS12OpenSSL container(status, std::vector<unsigned char>(der, der + length), password);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12OpenSSL::CCertPKCS12", status, nullptr, nullptr);
        return status;
    }
    status = container.StripRoot();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12OpenSSL::StripRoot", status, nullptr, nullptr);
        return status;
    }
    // The stores receive these re-encoded bytes and not the caller's, so that what StripRoot
    // removed is not imported.
    std::vector<unsigned char> stripped;
    status = container.GetPKCS12Der(stripped);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12OpenSSL::GetPKCS12Der", status, nullptr, nullptr);
        return status;
    }
    // Parsing and encoding touch only local data, so other threads are not held up until the
    // stores themselves are used.
    CAutoLock guard(lock());
    VQC_LOG_DEBUG('I', "Importing PKCS12 certificate...");
    long result = CERTSTORE_ERROR_CERT_IMPORT_FAILED;
    CertificatePtr kept;
    for (const auto& store : m_stores)
    {
        const unsigned int type = store->GetStoreType();
        // A store takes part only if its type bit is set in both kImportCapableMask and the
        // caller's mask.
        if ((type & kImportCapableMask & storeMask) == 0)
        {
            continue;
        }
        CCertificate* imported = nullptr;
        status = store->ImportPKCS12(static_cast<unsigned int>(stripped.size()), stripped.data(), password,
                                     storePassword, imported);
        CertificatePtr ownedImport(imported);
        if (status == 0)
        {
            result = 0;
            // Several stores may import the same certificate but one object is returned: the
            // first, unless the user file store also succeeds, in which case its object replaces
            // the earlier one. The object that is not kept is freed by its smart pointer.
            if (kept == nullptr || type == CERT_STORE_FILE_USER)
            {
                kept = std::move(ownedImport);
            }
        }
        else if (status != CERTSTORE_ERROR_NOT_IMPLEMENTED)
        {
            VQC_LOG_RETURN_CODE('W', "CCertStore::ImportPKCS12", status, nullptr, nullptr);
            // These codes tell the caller something more useful than the general import failure,
            // such as a password to ask for again, so they are passed on.
            if (status == CERTSTORE_ERROR_BAD_PASSWORD || status == CERTSTORE_ERROR_BAD_PKCS12_PASSWORD ||
                status == CERTSTORE_ERROR_VERIFY_TOUCHID_NO_PIN_SET ||
                status == CERTSTORE_ERROR_OPERATION_NOT_SUPPORTED)
            {
                result = status;
            }
        }
    }
    cert = kept.release();
    return result;
}

long CCollectiveCertStore::ImportCertificate(const std::vector<unsigned char>& der, const std::string& text,
                                             eCertType type, CCertificate** cert)
{
    return ImportCertificate(der, text, m_storeType, type, cert);
}

// Offers the certificate to each import-capable store in the mask. Pass a null cert if the
// imported object is not wanted; an empty der is a bad parameter, and having no open stores is an
// import failure.
long CCollectiveCertStore::ImportCertificate(const std::vector<unsigned char>& der, const std::string& text,
                                             unsigned int storeMask, eCertType type, CCertificate** cert)
{
    if (der.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (m_stores.empty())
    {
        return CERTSTORE_ERROR_CERT_IMPORT_FAILED;
    }
    VQC_LOG_DEBUG('I', "Importing DER certificate...");
    long result = CERTSTORE_ERROR_CERT_IMPORT_FAILED;
    // Takes over whatever *cert already holds, so the caller must set it to null or to a
    // certificate it owns before the call. A certificate passed in this way is replaced only by
    // one from the user file store.
    CertificatePtr kept(cert != nullptr ? *cert : nullptr);
    for (const auto& store : m_stores)
    {
        const unsigned int storeType = store->GetStoreType();
        if ((storeType & kImportCapableMask & storeMask) == 0)
        {
            continue;
        }
        CCertificate* imported = nullptr;
        // The store gets a null output pointer when the caller wants no object back, so imported
        // stays null and nothing has to be freed.
        const long status = store->ImportCertificate(der, text, type, cert != nullptr ? &imported : nullptr);
        CertificatePtr ownedImport(imported);
        if (status == 0)
        {
            result = 0;
            if (cert != nullptr && (kept == nullptr || storeType == CERT_STORE_FILE_USER))
            {
                kept = std::move(ownedImport);
            }
        }
        else
        {
            VQC_LOG_RETURN_CODE('W', "CCertStore::ImportCertificate", status, nullptr, nullptr);
            if (status == CERTSTORE_ERROR_BAD_PASSWORD)
            {
                VQC_LOG_RETURN_CODE('E', "CCertStore::ImportCertificate", static_cast<unsigned>(status), "Bad password",
                                    nullptr);
                result = status;
            }
        }
    }
    if (cert != nullptr)
    {
        *cert = kept.release();
    }
    return result;
}

bool CCollectiveCertStore::FindCertInStore(const std::vector<unsigned char>& der, eCertType type)
{
    return FindCertInStore(der, m_storeType, type);
}

bool CCollectiveCertStore::FindCertInStore(const std::vector<unsigned char>& der, unsigned int storeMask,
                                           eCertType type)
{
    if (der.empty())
    {
        VQC_LOG_DEBUG('E', "Bad Parameter");
        return false;
    }
    for (const auto& store : m_stores)
    {
        // The mask is tested first, so excluded stores are not searched, and the walk ends at the
        // first match. A false result can also mean that der was empty or that no open store fits
        // the mask.
        if ((store->GetStoreType() & storeMask) != 0 && store->FindCertInStore(der, type))
        {
            return true;
        }
    }
    return false;
}

bool CCollectiveCertStore::ExternalVerificationNeeded()
{
    CAutoLock guard(lock());
    bool needed = false;
    for (const auto& store : m_stores)
    {
        // The store is called on the left of the ||, so each one is asked even after another has
        // answered yes. Swapping the operands would skip the remaining calls.
        needed = store->ExternalVerificationNeeded() || needed;
    }
    return needed;
}

// No store is consulted: the flag is set to false and the call succeeds.
long CCollectiveCertStore::GetSystemCertRevocationFlag(bool& flag)
{
    CAutoLock guard(lock());
    flag = false;
    return 0;
}

long CCollectiveCertStore::GetCertificates(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& matches,
                                           unsigned int clientMask)
{
    CAutoLock guard(lock());
    return collectMatches(entry, issuers, matches, clientMask);
}

// Reuses the base class matching but restricts the user certificates it sees to the stores in
// clientMask. The base call has no parameter for a mask, so a small view object carries it into
// Enumerate.
long CCollectiveCertStore::collectMatches(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& matches,
                                          unsigned int clientMask)
{
    // The base's matching walks this store's Enumerate; the client mask applies.
    class MaskedView : public CCertStore
    {
    public:
        // Keeps a reference to the owner and owns nothing itself. It lives on the stack for one
        // call, so the owner outlives it.
        MaskedView(CCollectiveCertStore& owner, unsigned int mask)
            : CCertStore(owner.GetStoreType()), m_owner(owner), m_mask(mask)
        {
        }
        long Enumerate(eCertType type, std::list<CCertificate*>& certs) override
        {
            // Enumerate takes the collective lock again although GetCertificates already holds it,
            // which depends on the lock being reentrant.
            return m_owner.Enumerate(type, certs, m_mask);
        }
        long OpenCertificate(unsigned int l, const unsigned char* d, CCertificate*& c) override
        {
            return m_owner.OpenCertificate(l, d, c);
        }
        long GetCertChain(CCertificate* c, std::list<CCertificate*>& chain) override
        {
            return m_owner.GetCertChain(c, chain);
        }
        // The view exists for matching alone, so this and the other operations that verify, import
        // or clear report CERTSTORE_ERROR_NOT_IMPLEMENTED and do not reach the owner.
        long AddVerificationCertificate(unsigned int, const unsigned char*) override
        {
            return CERTSTORE_ERROR_NOT_IMPLEMENTED;
        }
        long VerifyServerCertificate(unsigned int, const unsigned char*, eCertContextID, const char*, unsigned int&,
                                     eCertVerifyRevocationType, bool) override
        {
            return CERTSTORE_ERROR_NOT_IMPLEMENTED;
        }
        long ClearVerificationCertificates() override { return CERTSTORE_ERROR_NOT_IMPLEMENTED; }
        long ImportPKCS12(unsigned int, const unsigned char*, const std::string&, const std::string&,
                          CCertificate*&) override
        {
            return CERTSTORE_ERROR_NOT_IMPLEMENTED;
        }
        long ImportCertificate(const std::vector<unsigned char>&, const std::string&, eCertType,
                               CCertificate**) override
        {
            return CERTSTORE_ERROR_NOT_IMPLEMENTED;
        }
        bool FindCertInStore(const std::vector<unsigned char>&, eCertType) override { return false; }
        bool ExternalVerificationNeeded() override { return false; }

    private:
        CCollectiveCertStore& m_owner;
        unsigned int m_mask;
    };
    MaskedView view(*this, clientMask);
    // The qualified name selects the base version of GetCertificates, while its virtual calls
    // still land in MaskedView, and that is how the mask takes effect.
    return view.CCertStore::GetCertificates(entry, issuers, matches);
}

// Deletes the certificate with this SHA-1 hash from each store in the mask, not just from the
// first one that has it. One successful deletion gives 0, even if another store fails or has no
// such certificate.
long CCollectiveCertStore::DeleteCertificate(const std::string& sha1Text, unsigned int storeMask, const std::string&)
{
    CAutoLock guard(lock());
    long result = CERTSTORE_ERROR_CERT_DELETE_FAILED;
    for (const auto& store : m_stores)
    {
        if ((store->GetStoreType() & storeMask) == 0)
        {
            continue;
        }
        CCertificate* opened = nullptr;
        const long openStatus = store->OpenCertificate(sha1Text, opened, HASH_ALG_SHA1);
        // Frees the opened object at the end of each pass, whether or not the deletion worked;
        // DeleteFromStore removes the stored entry, not this object.
        const CertificatePtr cert(opened);
        if (openStatus == 0 && cert != nullptr)
        {
            const long status = cert->DeleteFromStore();
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CCertificate::Delete", status, nullptr, nullptr);
            }
            else
            {
                result = 0;
            }
        }
    }
    return result;
}
