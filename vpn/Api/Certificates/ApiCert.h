#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AgentEnums.h"
#include "Api/Config/HostEnums.h"
#include "Api/Model/OwnedPtrList.h"
#include "CommonCrypt/Certificates/CertTypes.h"

class CCertificate;
class CCertNameList;
class CertObj;
class ICertHelper;

// The connection engine's one gateway to the certificate stores: lists the client
// certificates that fit a connection, checks a remembered client thumbprint,
// verifies a server chain handed over by the agent, computes fingerprints, and
// imports, finds and deletes certificates.
//
// The stores are opened at construction (OpenCertStore) and stay open for the
// object's life: the connection manager's ApiCert opens them, the user's NSS
// database included, whenever the engine starts. Without stores every operation
// logs "ApiCert not initialized" and answers CERTIFICATE_ERROR_NOT_INITIALIZED,
// false or nothing.
//
// ApiCert owns the client-certificate list of the last listing; the CertObj
// pointers handed out stay valid until the next listing or deleteCertList. No
// lock: the engine does not use it from two threads at once.
class ApiCert
{
public:
    // The stores that receive and are searched for imported server certificates,
    // in order of preference.
    static const unsigned int sm_serverCertImportStoreList[2];

    // Opens the stores; a failure is logged and leaves the object without them.
    ApiCert();
    virtual ~ApiCert();
    ApiCert(const ApiCert&) = delete;
    ApiCert& operator=(const ApiCert&) = delete;

    void deleteCertList();
    static std::string getUserName();

    // Lists the valid client certificates of the store type ("Machine", "User",
    // "All") that meet the criteria and issuers (either may be null), keeping the
    // key types the authentication method can use; machineOnly narrows "Machine"
    // to the software machine stores. The result replaces the client list.
    void getCertList(CERT_ENTRY* criteria, CCertNameList* issuers, const std::string& storeType,
                     ConnectProtocolType protocol, USER_AUTH_METHOD method, bool machineOnly);
    // The listing with fewer arguments; each returns a copy of the client list.
    std::list<CertObj*> getCertList(const std::string& storeType);
    std::list<CertObj*> getCertList(std::string unused, const std::string& storeType);
    std::list<CertObj*> getCertList(CERT_ENTRY* criteria, const std::string& storeType, ConnectProtocolType protocol,
                                    USER_AUTH_METHOD method, bool machineOnly);
    // Choosing among several certificates by asking the user is not supported:
    // GLOBAL_ERROR_NOT_IMPLEMENTED.
    [[nodiscard]] long PromptUserToSelectCert(CertObj*& cert);
    bool isClientThumbprintValid(std::string thumbprint);

    [[nodiscard]] long VerifyServerCertificate(const std::vector<unsigned char>& chain, eCertContextID context,
                                               const char* host, unsigned int& confirmReasons,
                                               eCertVerifyRevocationType revocation, bool collectAll);
    [[nodiscard]] long GetServerCertificate(const std::vector<unsigned char>& chain, std::vector<unsigned char>& der);
    [[nodiscard]] long GetFingerprint(const std::vector<unsigned char>& der, std::string& fingerprint, eHashAlg alg);
    [[nodiscard]] long GetFingerprintPKCS7(const std::vector<unsigned char>& pkcs7, std::string& fingerprint,
                                           eHashAlg alg);
    [[nodiscard]] long GetCertPKCS7(std::string thumbprint, std::vector<unsigned char>& pkcs7);
    [[nodiscard]] long DeleteCertificate(const std::string& thumbprint);
    [[nodiscard]] long ImportServerCert(const std::vector<unsigned char>& der);
    bool FindServerCert(const std::vector<unsigned char>& der);
    // Removes from list every entry whose certificate is in a store of the type
    // ("All" empties it); CERTIFICATE_ERROR_BAD_PARAMETER for an unknown type.
    [[nodiscard]] long RemoveCertOfType(const std::string& storeType, std::list<CertObj*>& list);

    // The confirm-reason texts and log lines of the certificate stores.
    std::list<std::string> GetConfirmReasonStrings(unsigned int reasons, bool translate);
    void LogConfirmReasonStrings(unsigned int reasons);

    // Store masks of the store types.
    static constexpr unsigned int kMachineStores = 0x2882;
    static constexpr unsigned int kMachineSoftwareStores = 0x2802;
    static constexpr unsigned int kUserStores = 0xD74D;
    static constexpr unsigned int kAllStores = 0xFFFFFFFF;

private:
    // Opens the stores of the local policy (for the constructor) and picks the
    // import and find stores of server certificates; the status.
    [[nodiscard]] long OpenCertStore();
    // The helper; null (logged as named) without stores.
    ICertHelper* helper(const char* notInitializedText = "ApiCert not initialized");

    std::unique_ptr<ICertHelper> m_pHelper;
    // The list that getCertList hands out; the certificate objects belong to it.
    OwnedPtrList<CertObj> m_clientCerts;
    std::list<CCertificate*> m_storeCerts;
    unsigned int m_importStore = 0;
    unsigned int m_findStores = 0;
};
