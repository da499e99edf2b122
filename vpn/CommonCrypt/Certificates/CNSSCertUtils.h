#pragma once

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <p12.h>
#include <p12plcy.h>
#include <pk11pub.h>
#include <plstr.h>
#include <prinit.h>
#include <secerr.h>
#include <secitem.h>
#include <secmod.h>
#include <secport.h>

#include <atomic>
#include <list>
#include <string>
#include <vector>

class CManualLock;

// The NSS and NSPR functions the certificate classes call, resolved by name.
#define VQC_NSS_FUNCTIONS(X)                                                                                           \
    X(NSS_Initialize)                                                                                                  \
    X(NSS_IsInitialized)                                                                                               \
    X(NSS_Shutdown)                                                                                                    \
    X(CERT_FindUserCertsByUsage)                                                                                       \
    X(CERT_GetDefaultCertDB)                                                                                           \
    X(CERT_DestroyCertList)                                                                                            \
    X(CERT_DupCertificate)                                                                                             \
    X(CERT_DestroyCertificate)                                                                                         \
    X(CERT_ImportCerts)                                                                                                \
    X(CERT_CertChainFromCert)                                                                                          \
    X(CERT_DestroyCertificateList)                                                                                     \
    X(CERT_FindCertByDERCert)                                                                                          \
    X(CERT_FindCertByName)                                                                                             \
    X(PK11_SetPasswordFunc)                                                                                            \
    X(PK11_SignWithMechanism)                                                                                          \
    X(PK11_SignatureLen)                                                                                               \
    X(PK11_FindKeyByAnyCert)                                                                                           \
    X(PK11_GetInternalKeySlot)                                                                                         \
    X(PK11_FreeSlot)                                                                                                   \
    X(PK11_NeedUserInit)                                                                                               \
    X(PK11_InitPin)                                                                                                    \
    X(PK11_Authenticate)                                                                                               \
    X(SECKEY_DestroyPrivateKey)                                                                                        \
    X(PORT_GetError)                                                                                                   \
    X(PORT_UCS2_UTF8Conversion)                                                                                        \
    X(PORT_Free)                                                                                                       \
    X(SECITEM_AllocItem)                                                                                               \
    X(SEC_DeletePermCertificate)                                                                                       \
    X(PK11_GetAllTokens)                                                                                               \
    X(PK11_HasRootCerts)                                                                                               \
    X(PK11_FreeSlotList)                                                                                               \
    X(SECMOD_LoadUserModule)                                                                                           \
    X(SECMOD_UnloadUserModule)                                                                                         \
    X(SECMOD_DestroyModule)

#define VQC_PLC_FUNCTIONS(X)                                                                                           \
    X(PL_strdup)                                                                                                       \
    X(PL_strfree)

#define VQC_NSPR_FUNCTIONS(X)                                                                                          \
    X(PR_Init)                                                                                                         \
    X(PR_Initialized)

#define VQC_SMIME_FUNCTIONS(X)                                                                                         \
    X(SEC_PKCS12DecoderStart)                                                                                          \
    X(SEC_PKCS12DecoderUpdate)                                                                                         \
    X(SEC_PKCS12DecoderVerify)                                                                                         \
    X(SEC_PKCS12DecoderValidateBags)                                                                                   \
    X(SEC_PKCS12DecoderImportBags)                                                                                     \
    X(SEC_PKCS12DecoderFinish)                                                                                         \
    X(SEC_PKCS12EnableCipher)                                                                                          \
    X(SEC_PKCS12SetPreferredCipher)                                                                                    \
    X(SEC_PKCS12DecoderGetCerts)

// Makes NSS and NSPR available to the NSS store and certificate without linking
// against them: finds the library files in the distribution's library
// directories, opens them, resolves every function above into sm_pf<name>,
// initialises NSPR, opens the user's certificate database, makes sure a
// root-certificate module is available, and keeps the token password for NSS's
// password callback.
//
// The root-certificate module holds only CA certificates and trust, never a
// private key, yet every listing of the user's certificates walks all of them.
// So when no token of the database holds root certificates, InitNSS only finds
// the module's file, and LoadRootModule loads it for this process (the user's
// module database is not changed) before the first operation that looks at
// certificates other than the user's own: opening, verifying, chaining,
// importing or searching. Listing the client certificates does not load it.
//
// All state is static and shared by the process. Each instance that acquired
// successfully counts one user of the libraries; the first success also takes
// one hold for the rest of the process, so the libraries are loaded on first use
// and stay loaded until exit, when NSS is shut down and the libraries closed
// (they stay mapped: NSPR cannot be unloaded safely).
// Callers test IsApiInitialized() before calling any sm_pf pointer.
class CNSSCertUtils
{
public:
    // rc: 0, CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND (not logged: NSS is simply
    // not installed), CERTSTORE_ERROR_NSS_INIT_FAILED, or the library holder's code.
    explicit CNSSCertUtils(long& rc);
    ~CNSSCertUtils();
    CNSSCertUtils(const CNSSCertUtils&) = delete;
    CNSSCertUtils& operator=(const CNSSCertUtils&) = delete;

    [[nodiscard]] static bool IsApiInitialized() { return sm_bInitialized.load(); }

    // Opens the named local user's database (CNSSDatabasePath) and, when no
    // token holds root certificates yet, finds the root-certificate module in the
    // library directories (CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND without it).
    [[nodiscard]] long InitNSS(const std::string& userName);
    // Loads the root-certificate module InitNSS found, once per process; 0 when
    // it is loaded or not needed. A failed load is logged once and its code
    // (CERTSTORE_ERROR_PROVIDER_ERROR) returned by every later call.
    [[nodiscard]] static long LoadRootModule();
    // Replaces the stored token password (the old copy is wiped);
    // CERTSTORE_ERROR_NULL_POINTER for null or without the libraries.
    [[nodiscard]] long SetPassword(const char* password);
    // The chain of cert up to its root (chain must be null on entry); the caller
    // destroys it with CERT_DestroyCertificateList.
    [[nodiscard]] long BuildCertChain(CERTCertificate* cert, CERTCertificateList*& chain);
    // NSS's symbolic name of an error code, "Unknown" for codes not listed.
    static const char* GetErrorAsString(int nssError);
    // The password NSS is offered: a copy of the stored one on the first request
    // (retry false), null otherwise.
    static char* PasswordCallback(PK11SlotInfo* slot, PRBool retry, void* arg);

    // Finds the first file of names, trying the known directories first and then
    // searchDirs, each directory with every name in order; a directory found in
    // searchDirs is appended to knownDirs. CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND
    // when none opens for reading.
    [[nodiscard]] static long LocateFile(const std::vector<std::string>& names, std::list<std::string>& knownDirs,
                                         const std::vector<std::string>& searchDirs, std::string& path);

    // The directories searched for the libraries and the root-certificate module.
    static const std::vector<std::string> sm_libSearchDirs;

#define VQC_DECLARE_NSS_POINTER(name) static inline decltype(&::name) sm_pf##name = nullptr;
    VQC_NSS_FUNCTIONS(VQC_DECLARE_NSS_POINTER)
    VQC_PLC_FUNCTIONS(VQC_DECLARE_NSS_POINTER)
    VQC_NSPR_FUNCTIONS(VQC_DECLARE_NSS_POINTER)
    VQC_SMIME_FUNCTIONS(VQC_DECLARE_NSS_POINTER)
#undef VQC_DECLARE_NSS_POINTER

private:
    [[nodiscard]] static long acquire();
    static void release();
    [[nodiscard]] static long loadLibs();
    [[nodiscard]] static long freeLibs();
    [[nodiscard]] static long findRootModule();
    static void unloadRootModule();
    static void wipePassword();
    static CManualLock& lock();

    bool m_acquired = false;

    static std::atomic<bool> sm_bInitialized;
    static int sm_nInstanceCount;
    static char* sm_pPassword;
    // The root-certificate module's file while it waits to be loaded.
    static std::string sm_rootModulePath;
    static SECMODModule* sm_pRootModule;
    static long sm_rootModuleStatus;
};
