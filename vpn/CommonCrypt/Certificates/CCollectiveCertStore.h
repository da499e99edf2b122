#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "CommonCrypt/Certificates/CCertStore.h"

class CManualLock;
class COpenSSLCertificate;

// The one certificate store of the process that callers use: a counted
// singleton owning the PEM file stores (user, machine) and, where available, the
// NSS store, asked in a fixed priority order under one process-wide recursive
// lock. Acquired by CCertHelper (and the file-signature check); each acquisition
// records the allowed store mask of its context.
//
// The server-verification and client masks are passed into each call and used
// under the lock, so helpers on different threads never see each other's masks.
class CCollectiveCertStore : public CCertStore
{
public:
    using Handle = std::unique_ptr<CInstanceSmartPtr<CCollectiveCertStore>>;

    static constexpr unsigned int kDefaultServerVerifyMask =
        CERT_STORE_NSS | CERT_STORE_FILE_USER | CERT_STORE_FILE_MACHINE;
    static constexpr unsigned int kImportCapableMask = 0x540F;

    // Attaches an acquisition to handle (the new one counted before the old one is
    // released), opening the stores the mask adds; records storeMask as the
    // allowed mask of context.
    [[nodiscard]] static long AcquireStore(Handle& handle, unsigned int storeMask, const std::string& userName,
                                           eCertContextID context);
    // Used by CInstanceSmartPtr: the current instance, counted, or null.
    static CCollectiveCertStore* acquireInstance();
    void releaseInstance();

    ~CCollectiveCertStore() override;

    [[nodiscard]] long OpenStores(unsigned int storeMask, const std::string& userName);
    // Hands out the open store of that type and leaves the collective lock held by
    // the calling thread until ReleaseCollectiveLock.
    [[nodiscard]] long GetCertStoreWithCollectiveLock(unsigned int storeType, CCertStore*& store);
    [[nodiscard]] long ReleaseCollectiveLock(const CCertStore* store);
    [[nodiscard]] bool haveStore(unsigned int storeType);
    // Pins for the next server verification, set under the collective lock.
    void SetCertificatePinList(const std::list<std::string>& pins);
    static void logStore(unsigned int storeType);

    [[nodiscard]] long Enumerate(eCertType type, std::list<CCertificate*>& certs) override;
    // Enumerate skipping, for user certificates, stores outside clientMask.
    [[nodiscard]] long Enumerate(eCertType type, std::list<CCertificate*>& certs, unsigned int clientMask);
    [[nodiscard]] long OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert) override;
    [[nodiscard]] long GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain) override;
    [[nodiscard]] long AddVerificationCertificate(unsigned int length, const unsigned char* der) override;
    [[nodiscard]] long VerifyServerCertificate(unsigned int length, const unsigned char* der, eCertContextID context,
                                               const char* serverName, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll) override;
    // The same, consulting only the stores of verifyMask.
    [[nodiscard]] long VerifyServerCertificate(unsigned int length, const unsigned char* der, eCertContextID context,
                                               const char* serverName, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll,
                                               unsigned int verifyMask);
    [[nodiscard]] long ClearVerificationCertificates() override;
    [[nodiscard]] long ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                    const std::string& storePassword, CCertificate*& cert) override;
    [[nodiscard]] long ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                    const std::string& storePassword, CCertificate*& cert, unsigned int storeMask);
    [[nodiscard]] long ImportCertificate(const std::vector<unsigned char>& der, const std::string& text, eCertType type,
                                         CCertificate** cert) override;
    [[nodiscard]] long ImportCertificate(const std::vector<unsigned char>& der, const std::string& text,
                                         unsigned int storeMask, eCertType type, CCertificate** cert);
    [[nodiscard]] bool FindCertInStore(const std::vector<unsigned char>& der, eCertType type) override;
    [[nodiscard]] bool FindCertInStore(const std::vector<unsigned char>& der, unsigned int storeMask, eCertType type);
    [[nodiscard]] bool ExternalVerificationNeeded() override;
    [[nodiscard]] long GetSystemCertRevocationFlag(bool& flag) override;
    // Client-certificate matching over the stores of clientMask, under the lock.
    [[nodiscard]] long GetCertificates(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& matches,
                                       unsigned int clientMask);
    [[nodiscard]] long DeleteCertificate(const std::string& sha1Text, unsigned int storeMask,
                                         const std::string& userName);

    static void filterCertTypes(eCertType type, std::list<CCertificate*>& certs);
    static void filterFIPS(std::list<CCertificate*>& certs);

private:
    CCollectiveCertStore(long& status, unsigned int storeMask, const std::string& userName);
    [[nodiscard]] long addNSSStore(const std::string& userName);
    [[nodiscard]] long addFileStore(const std::string& userName, unsigned int storeType);
    CCertStore* findStore(unsigned int storeType) const;
    // The server verification's name, date and usage checks of the certificate
    // itself: adds the reasons found to noted; true when the verification ends
    // here with status (a fault, or a first finding when collectAll is not set,
    // confirmReasons then holding the reasons noted).
    [[nodiscard]] bool checkCertificateItself(COpenSSLCertificate& cert, eCertContextID context, const char* serverName,
                                              bool collectAll, unsigned int& noted, unsigned int& confirmReasons,
                                              long& status);
    // The server verification's walk over the stores that verifyMask and the
    // context allow, in priority order, adding their reasons to noted: 0, or a
    // failure that ends the verification without confirm reasons.
    [[nodiscard]] long verifyInStores(unsigned int length, const unsigned char* der, eCertContextID context,
                                      const char* serverName, eCertVerifyRevocationType revocation,
                                      unsigned int verifyMask, unsigned int& noted);
    [[nodiscard]] long collectMatches(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& matches,
                                      unsigned int clientMask);

    static CManualLock& lock();

    struct INSTANCE_INFO
    {
        std::unique_ptr<CCollectiveCertStore> instance;
        unsigned int count = 0;
        const CCertStore* lockedStore = nullptr;
    };
    static INSTANCE_INFO sm_InstanceInfo;
    static std::map<eCertContextID, unsigned int> sm_ContextIdToAllowedStoresMap;

    std::list<std::unique_ptr<CCertStore>> m_stores;
    std::list<unsigned int> m_priorityList;
};
