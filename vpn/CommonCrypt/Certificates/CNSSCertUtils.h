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
    X(SECMOD_AddNewModule)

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
// root-certificate module is loaded (adding it to the database's module list
// when no token holds root certificates), and keeps the token password for
// NSS's password callback.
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
    // token holds root certificates yet, adds the root-certificate module (sought
    // in the browser's installation folders, the library directories and every
    // folder below /lib64) to the database under the name "Root Certs":
    // CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND (not logged) when there is none,
    // CERTSTORE_ERROR_PROVIDER_ERROR when NSS does not open the database or add
    // the module.
    [[nodiscard]] long InitNSS(const std::string& userName);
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
    // the plain directories of searchDirs, each directory with every name in
    // order; a directory found in searchDirs is appended to knownDirs. An entry
    // ending in "/*" is searched last, with the folders below it, for a file named
    // like the first name or like it followed by "." and more (the first found,
    // in directory order, without following links).
    // CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND when none opens for reading.
    [[nodiscard]] static long LocateFile(const std::vector<std::string>& names, std::list<std::string>& knownDirs,
                                         const std::vector<std::string>& searchDirs, std::string& path);

    // The directories searched for the libraries.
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
    [[nodiscard]] static long addRootModule();
    // Searches dir (ending in "/") and the folders below it for name or name
    // followed by "."; found: the file's path.
    [[nodiscard]] static long findFilenameDotStar(const std::string& dir, const std::string& name, std::string& found);
    static void wipePassword();
    static CManualLock& lock();

    bool m_acquired = false;

    static std::atomic<bool> sm_bInitialized;
    static int sm_nInstanceCount;
    static char* sm_pPassword;
};
