/*
 * Loads the NSS and NSPR libraries at run time, resolves their functions into static pointers
 * shared by the whole process, and opens a user's certificate database through them. Constructing
 * an object takes a counted hold: the first one loads the libraries and starts NSPR, later ones
 * only raise the count, and the last release shuts NSS down and clears the pointers. InitNSS comes
 * after a successful construction; it registers the password callback, opens the database and
 * makes sure a token with root certificates is present. The count, the pointers and the stored
 * password are static, so the code that changes them runs under one lock.
 */
#include "CommonCrypt/Certificates/CNSSCertUtils.h"

#include <dirent.h>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CHModuleMgr.h"
#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/Foundation/Utility/OsVersionInfo.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/Certificates/CNSSDatabasePath.h"
#include "StatusCodes.h"

// Searched in this order, so an earlier folder wins. Each entry ends in a slash because file names
// are appended to it unchanged.
const std::vector<std::string> CNSSCertUtils::sm_libSearchDirs = {
    "/usr/lib/x86_64-linux-gnu/",
    "/usr/lib/x86_64-linux-gnu/nss/",
    "/usr/lib64/",
    "/usr/lib64/nss/",
    "/lib/x86_64-linux-gnu/",
    "/lib64/",
};

std::atomic<bool> CNSSCertUtils::sm_bInitialized{false};
// Number of holds on the libraries; read and changed only under lock(). Zero means that the next
// acquisition must load them.
int CNSSCertUtils::sm_nInstanceCount = 0;
// Copy made with PL_strdup, so it has to be freed with PL_strfree while that pointer is still
// resolved.
char* CNSSCertUtils::sm_pPassword = nullptr;

namespace
{
// Within one folder the names are tried from left to right, and both are tried before the search
// moves on to the next folder.
const std::vector<std::string> kNssLibNames = {"libnss3.so", "libnss3.so.1d"};
const std::vector<std::string> kPlcLibNames = {"libplc4.so", "libplc4.so.0d"};
const std::vector<std::string> kNsprLibNames = {"libnspr4.so", "libnspr4.so.0d"};
const std::vector<std::string> kSmimeLibNames = {"libsmime3.so", "libsmime3.so.1d"};
const std::vector<std::string> kRootModuleLibNames = {"libnssckbi.so"};
// Where the root-certificate module is sought: the browser's installation
// folders, the library directories, then every folder below /lib64.
const std::vector<std::string> kRootModuleSearchDirs = {
    "/usr/local/firefox/",
    "/usr/lib64/firefox/",
    "/usr/lib/firefox/",
    "/usr/lib/x86_64-linux-gnu/",
    "/usr/lib/x86_64-linux-gnu/nss/",
    "/usr/lib64/",
    "/usr/lib64/nss/",
    "/lib/x86_64-linux-gnu/",
    "/lib64/",
    "/lib64/*",
};

// NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE
constexpr PRUint32 kInitFlags = 0x30;

// One holder for each library, so that each can be opened and closed separately; the function
// pointers are valid only between loadLibs and freeLibs.
struct LibraryHolders
{
    CHModuleMgr nss;
    CHModuleMgr plc;
    CHModuleMgr nspr;
    CHModuleMgr smime;
};

LibraryHolders& holders()
{
    // Built on first use inside loadLibs, which is before ProcessHold finishes construction.
    // Statics are destroyed in reverse order, so the holders still exist when ProcessHold makes
    // its release at exit.
    static LibraryHolders libraries;
    return libraries;
}

// One hold on the libraries for the rest of the process, taken by the first
// successful acquisition and given back at exit.
class ProcessHold
{
public:
    ProcessHold() : m_utils(m_status) {}

private:
    // Must stay declared before m_utils: members are initialized in declaration order, and the
    // constructor of m_utils writes its result here. The other way round, the initializer would
    // overwrite that result with 0.
    long m_status = 0;
    CNSSCertUtils m_utils;
};

// NSS security errors count up from -8192, so -8179 is the code at offset 13. Codes without an
// entry are reported as "Unknown" by GetErrorAsString.
const std::map<int, const char*> kErrorNames = {
    {-8192, "SEC_ERROR_IO"},
    {-8190, "SEC_ERROR_BAD_DATA"},
    {-8189, "SEC_ERROR_OUTPUT_LEN"},
    {-8188, "SEC_ERROR_INPUT_LEN"},
    {-8187, "SEC_ERROR_INVALID_ARGS"},
    {-8186, "SEC_ERROR_INVALID_ALGORITHM"},
    {-8184, "SEC_ERROR_INVALID_TIME"},
    {-8183, "SEC_ERROR_BAD_DER"},
    {-8182, "SEC_ERROR_BAD_SIGNATURE"},
    {-8181, "SEC_ERROR_EXPIRED_CERTIFICATE"},
    {-8180, "SEC_ERROR_REVOKED_CERTIFICATE"},
    {-8179, "SEC_ERROR_UNKNOWN_ISSUER"},
    {-8178, "SEC_ERROR_BAD_KEY"},
    {-8177, "SEC_ERROR_BAD_PASSWORD"},
    {-8176, "SEC_ERROR_RETRY_PASSWORD"},
    {-8174, "SEC_ERROR_BAD_DATABASE"},
    {-8173, "SEC_ERROR_NO_MEMORY"},
    {-8172, "SEC_ERROR_UNTRUSTED_ISSUER"},
    {-8171, "SEC_ERROR_UNTRUSTED_CERT"},
    {-8170, "SEC_ERROR_DUPLICATE_CERT"},
    {-8169, "SEC_ERROR_DUPLICATE_CERT_NAME"},
    {-8168, "SEC_ERROR_ADDING_CERT"},
    {-8166, "SEC_ERROR_NO_KEY"},
    {-8165, "SEC_ERROR_CERT_VALID"},
    {-8164, "SEC_ERROR_CERT_NOT_VALID"},
    {-8163, "SEC_ERROR_CERT_NO_RESPONSE"},
    {-8162, "SEC_ERROR_EXPIRED_ISSUER_CERTIFICATE"},
    {-8161, "SEC_ERROR_CRL_EXPIRED"},
    {-8160, "SEC_ERROR_CRL_BAD_SIGNATURE"},
    {-8159, "SEC_ERROR_CRL_INVALID"},
    {-8158, "SEC_ERROR_EXTENSION_VALUE_INVALID"},
    {-8157, "SEC_ERROR_EXTENSION_NOT_FOUND"},
    {-8156, "SEC_ERROR_CA_CERT_INVALID"},
    {-8114, "SEC_ERROR_PKCS12_DECODING_PFX"},
    {-8113, "SEC_ERROR_PKCS12_INVALID_MAC"},
    {-8100, "SEC_ERROR_CERT_ADDR_MISMATCH"},
};

// Opens the first of names in the library directories and resolves functions.
template <typename Resolve>
long openLibrary(const std::vector<std::string>& names, std::list<std::string>& knownDirs, CHModuleMgr& holder,
                 Resolve resolve)
{
    std::string path;
    long status = CNSSCertUtils::LocateFile(names, knownDirs, CNSSCertUtils::sm_libSearchDirs, path);
    if (status != 0)
    {
        // A machine without NSS is an expected case, so this status is passed up without a log
        // entry here and in acquire; other failures are logged.
        if (status != CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND)
        {
            VQC_LOG_DEBUG('W', "Could not locate NSS library: %s", names.front().c_str());
        }
        return status;
    }
    // Closing leaves the code mapped: NSPR keeps thread-exit handlers and
    // allocations that must not outlive its code.
    status = holder.STLoadLibraryEx(path.c_str(), RTLD_LAZY | RTLD_NODELETE, false);
    if (status != 0)
    {
        VQC_LOG_DEBUG('E', "Could not load: %s", path.c_str());
        return status;
    }
    return resolve(holder);
}

// Looks up one exported function. On failure the pointer keeps its former value and the status
// goes back to the caller, which then skips the remaining lookups.
template <typename Pointer> long resolveOne(CHModuleMgr& holder, const char* name, Pointer& pointer)
{
    void* address = nullptr;
    const long status = holder.STGetProcAddress(address, name, false);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CHModuleMgr::STGetProcAddress", status, nullptr, "%s", name);
        return status;
    }
    pointer = reinterpret_cast<Pointer>(address);
    return 0;
}
} // namespace

// Expands to one guarded lookup for each name in a function list. It relies on local variables
// called status and holder where it is used, which is why the lambdas in loadLibs use exactly
// those names. After the first failure the remaining lookups do nothing, so the first error is the
// one returned.
#define VQC_RESOLVE_NSS_POINTER(name)                                                                                  \
    if (status == 0)                                                                                                   \
    {                                                                                                                  \
        status = resolveOne(holder, #name, CNSSCertUtils::sm_pf##name);                                                \
    }
#define VQC_CLEAR_NSS_POINTER(name) sm_pf##name = nullptr;

CManualLock& CNSSCertUtils::lock()
{
    // The lock has to be re-entrant: acquire holds it while calling loadLibs, and release while
    // calling freeLibs, and both take it again. Like the library holders, it is built before
    // ProcessHold completes and so outlives it.
    static CManualLock staticDataLock;
    return staticDataLock;
}

CNSSCertUtils::CNSSCertUtils(long& rc)
{
    rc = acquire();
    // After a failed acquisition the destructor must not lower the count, or it would take away a
    // hold that belongs to another object.
    m_acquired = rc == 0;
}

CNSSCertUtils::~CNSSCertUtils()
{
    // Only an acquisition that counted gives one back.
    if (m_acquired)
    {
        release();
    }
}

long CNSSCertUtils::acquire()
{
    CAutoLock guard(lock());
    // The libraries are already loaded, so only the count rises. The ProcessHold created below
    // also takes this path, because the count is 1 by then.
    if (sm_nInstanceCount != 0)
    {
        ++sm_nInstanceCount;
        return 0;
    }
    const long status = loadLibs();
    if (status != 0)
    {
        if (status != CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND)
        {
            VQC_LOG_RETURN_CODE('E', "CNSSCertUtils::loadLibs", status, nullptr, nullptr);
        }
        return status;
    }
    // NSPR may already be running in this process through another component, so it is started only
    // when needed. PR_Init returns nothing, hence the second check.
    if (sm_pfPR_Initialized() != PR_TRUE)
    {
        sm_pfPR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
        if (sm_pfPR_Initialized() != PR_TRUE)
        {
            VQC_LOG_RETURN_CODE('E', "PR_Init", CERTSTORE_ERROR_NSS_INIT_FAILED, nullptr, nullptr);
            return CERTSTORE_ERROR_NSS_INIT_FAILED;
        }
    }
    sm_bInitialized = true;
    // This must come before the static below. Its constructor calls acquire again, and with a
    // count of 1 that call returns early with the count at 2; with a count of 0 it would reach the
    // same static while it is still being initialized.
    ++sm_nInstanceCount;
    static ProcessHold processHold;
    return 0;
}

void CNSSCertUtils::release()
{
    CAutoLock guard(lock());
    // With a count of 2 this leaves 1 and returns. Because ProcessHold keeps one hold, the code
    // below is not reached before exit. The first test keeps an unmatched call from driving the
    // count below zero.
    if (sm_nInstanceCount <= 0 || --sm_nInstanceCount > 0)
    {
        return;
    }
    // Has to precede freeLibs, which clears the PL_strfree pointer that the wipe uses.
    wipePassword();
    if (!sm_bInitialized)
    {
        // NSS is shut down only if a database was opened; loading the libraries alone does not
        // initialize it. NSS_Shutdown reports failure while certificates or keys are still
        // referenced, so these should be released before the last hold goes.
        VQC_LOG_DEBUG('E', "sm_bInitialized FALSE");
    }
    else if (sm_pfNSS_IsInitialized() == PR_TRUE && sm_pfNSS_Shutdown() != SECSuccess)
    {
        const int error = sm_pfPORT_GetError();
        VQC_LOG_RETURN_CODE('E', "NSS_Shutdown", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, "%d %s", error,
                            GetErrorAsString(error));
    }
    sm_bInitialized = false;
    // Failures are logged where they happen; nothing else can be done at release.
    (void)freeLibs();
}

// Finds the first readable file and returns its full path, or an empty path with an error. Folders
// that already gave a result come first, so libraries located with the same knownDirs list are
// preferably taken from one installation instead of a mix. A folder found by searching is added to
// that list for the next call.
long CNSSCertUtils::LocateFile(const std::vector<std::string>& names, std::list<std::string>& knownDirs,
                               const std::vector<std::string>& searchDirs, std::string& path)
{
    path.clear();
    const auto opens = [](const std::string& candidate)
    {
        FILE* file = std::fopen(candidate.c_str(), "r");
        if (file == nullptr)
        {
            return false;
        }
        std::fclose(file);
        return true;
    };
    for (const auto& dir : knownDirs)
    {
        for (const auto& name : names)
        {
            if (opens(dir + name))
            {
                path = dir + name;
                return 0;
            }
        }
    }
    std::vector<std::string> wildcards;
    for (const auto& dir : searchDirs)
    {
        if (dir.ends_with("/*"))
        {
            wildcards.push_back(dir.substr(0, dir.size() - 1));
            continue;
        }
        for (const auto& name : names)
        {
            if (opens(dir + name))
            {
                path = dir + name;
                knownDirs.push_back(dir);
                return 0;
            }
        }
    }
    for (const auto& base : wildcards)
    {
        // The tree search uses only the first name, since it accepts version suffixes by itself.
        if (findFilenameDotStar(base, names.front(), path) == 0)
        {
            // Keeps everything up to and including the last slash, so
            // "/lib64/firefox/libnssckbi.so" yields "/lib64/firefox/".
            knownDirs.push_back(path.substr(0, path.rfind('/') + 1));
            return 0;
        }
    }
    path.clear();
    return CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND;
}

// Walks the tree depth first, in whatever order readdir delivers, and stops at the first match.
// dir must end in a slash. A subfolder that fails or holds no match does not stop its siblings
// from being searched; the returned error may come from the last subfolder, so callers test only
// for 0.
long CNSSCertUtils::findFilenameDotStar(const std::string& dir, const std::string& name, std::string& found)
{
    found.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), &::closedir);
    if (!folder)
    {
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    long status = CERTSTORE_ERROR_PROVIDER_ERROR;
    while (const dirent* entry = ::readdir(folder.get()))
    {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
        {
            continue;
        }
        const std::string entryPath = dir + entryName;
        struct stat info = {};
        // lstat does not follow symbolic links, so a linked folder is not entered and a link cycle
        // cannot trap the recursion. A link to a file is still matched by its own name.
        if (::lstat(entryPath.c_str(), &info) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "::lstat", static_cast<unsigned>(errno), nullptr, "%s", entryPath.c_str());
            return CERTSTORE_ERROR_PROVIDER_ERROR;
        }
        if (S_ISDIR(info.st_mode))
        {
            status = findFilenameDotStar(entryPath + "/", name, found);
            if (status == 0)
            {
                return 0;
            }
        }
        else if (entryName == name || entryName.starts_with(name + "."))
        {
            found = entryPath;
            return 0;
        }
    }
    return status;
}

long CNSSCertUtils::loadLibs()
{
    CAutoLock guard(lock());
    std::list<std::string> knownDirs;
    LibraryHolders& libraries = holders();
    // libnss3 goes first, so the folder where it is found is the first one tried for the other
    // three. Each later library is opened only if the ones before it loaded and resolved
    // completely.
    long status = openLibrary(kNssLibNames, knownDirs, libraries.nss,
                              [](CHModuleMgr& holder)
                              {
                                  long status = 0;
                                  VQC_NSS_FUNCTIONS(VQC_RESOLVE_NSS_POINTER)
                                  return status;
                              });
    if (status == 0)
    {
        status = openLibrary(kPlcLibNames, knownDirs, libraries.plc,
                             [](CHModuleMgr& holder)
                             {
                                 long status = 0;
                                 VQC_PLC_FUNCTIONS(VQC_RESOLVE_NSS_POINTER)
                                 return status;
                             });
    }
    if (status == 0)
    {
        status = openLibrary(kNsprLibNames, knownDirs, libraries.nspr,
                             [](CHModuleMgr& holder)
                             {
                                 long status = 0;
                                 VQC_NSPR_FUNCTIONS(VQC_RESOLVE_NSS_POINTER)
                                 return status;
                             });
    }
    if (status == 0)
    {
        status = openLibrary(kSmimeLibNames, knownDirs, libraries.smime,
                             [](CHModuleMgr& holder)
                             {
                                 long status = 0;
                                 VQC_SMIME_FUNCTIONS(VQC_RESOLVE_NSS_POINTER)
                                 return status;
                             });
    }
    return status;
}

long CNSSCertUtils::freeLibs()
{
    CAutoLock guard(lock());
    // The pointers are cleared before the libraries are closed, so none of them refers to a closed
    // library.
    VQC_NSS_FUNCTIONS(VQC_CLEAR_NSS_POINTER)
    VQC_PLC_FUNCTIONS(VQC_CLEAR_NSS_POINTER)
    VQC_NSPR_FUNCTIONS(VQC_CLEAR_NSS_POINTER)
    VQC_SMIME_FUNCTIONS(VQC_CLEAR_NSS_POINTER)
    LibraryHolders& libraries = holders();
    long status = 0;
    for (CHModuleMgr* holder : {&libraries.nss, &libraries.plc, &libraries.nspr, &libraries.smime})
    {
        status = holder->STFreeLibrary();
        if (status != 0)
        {
            // The loop continues after a failure, so one library that will not close does not keep
            // the others open.
            VQC_LOG_RETURN_CODE('E', "CHModuleMgr::STFreeLibrary", status, nullptr, nullptr);
        }
    }
    return status;
}

// Needs a held acquisition, since it calls through the resolved pointers. A failure at any step is
// returned, including a missing root module after the database itself has opened.
long CNSSCertUtils::InitNSS(const std::string& userName)
{
    CAutoLock guard(lock());
    if (!IsApiInitialized())
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    // Registered before the database is opened, so that NSS can ask for the key database password
    // as soon as it needs one.
    sm_pfPK11_SetPasswordFunc(&CNSSCertUtils::PasswordCallback);
    std::string path;
    long status = CNSSDatabasePath::GetCertDBPath(userName, path);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertUtils::getCertDBPath", status, nullptr, nullptr);
        return status;
    }
    if (!IsOs_LINUX_RedHat())
    {
        // The prefix selects the SQLite database format explicitly. On Red Hat the bare path is
        // passed, which leaves the format to the default of the installed NSS.
        path = "sql:" + path;
    }
    // The flags do not request read-only mode, because imports write to this database. They also
    // tell NSS not to look for a root module, which is why addRootModule follows.
    if (sm_pfNSS_Initialize(path.c_str(), "", "", "secmod.db", kInitFlags) != SECSuccess)
    {
        const int error = sm_pfPORT_GetError();
        VQC_LOG_RETURN_CODE('E', "NSS_Initialize", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, "%d %s", error,
                            GetErrorAsString(error));
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    return addRootModule();
}

// Requires an initialized NSS. It adds the root module only if no present token already offers
// root certificates, so an existing one is not loaded twice.
long CNSSCertUtils::addRootModule()
{
    PK11SlotList* slots =
        sm_pfPK11_GetAllTokens(static_cast<CK_MECHANISM_TYPE>(0xFFFFFFFF), PR_FALSE, PR_FALSE, nullptr);
    bool haveRoots = false;
    for (PK11SlotListElement* element = slots != nullptr ? slots->head : nullptr; element != nullptr && !haveRoots;
         element = element->next)
    {
        haveRoots = sm_pfPK11_HasRootCerts(element->slot) == PR_TRUE;
    }
    if (slots != nullptr)
    {
        // The answer is kept in haveRoots, so the list can be freed here for both outcomes. A null
        // list counts as having no roots.
        sm_pfPK11_FreeSlotList(slots);
    }
    if (haveRoots)
    {
        return 0;
    }
    std::list<std::string> knownDirs;
    std::string path;
    const long status = LocateFile(kRootModuleLibNames, knownDirs, kRootModuleSearchDirs, path);
    if (status != 0)
    {
        return status;
    }
    if (sm_pfSECMOD_AddNewModule("Root Certs", path.c_str(), 0, 0) != SECSuccess)
    {
        const int error = sm_pfPORT_GetError();
        VQC_LOG_RETURN_CODE('E', "SECMOD_AddNewModule", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, "%s",
                            GetErrorAsString(error));
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

void CNSSCertUtils::wipePassword()
{
    if (sm_pPassword != nullptr)
    {
        // The length is taken and the characters overwritten before the memory is freed, so the
        // password does not linger in the heap. Callers hold lock().
        SecureWipe(sm_pPassword, std::strlen(sm_pPassword));
        sm_pfPL_strfree(sm_pPassword);
        sm_pPassword = nullptr;
    }
}

long CNSSCertUtils::SetPassword(const char* password)
{
    CAutoLock guard(lock());
    // A null password and libraries that are not loaded give the same error, and a password stored
    // earlier is then left in place.
    if (password == nullptr || !IsApiInitialized())
    {
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    wipePassword();
    sm_pPassword = sm_pfPL_strdup(password);
    return 0;
}

char* CNSSCertUtils::PasswordCallback(PK11SlotInfo*, PRBool retry, void*)
{
    CAutoLock guard(lock());
    // A wrong password is offered once only; NSS wipes and frees the copy.
    if (retry == PR_TRUE || sm_pPassword == nullptr)
    {
        // Returning null tells NSS that there is no password to offer, so it gives up instead of
        // asking again with the same wrong one.
        return nullptr;
    }
    return sm_pfPL_strdup(sm_pPassword);
}

// The chain runs from cert up to and including its root. The caller must pass a null chain, so
// that a list it still owns is not overwritten, and afterwards owns the returned list.
long CNSSCertUtils::BuildCertChain(CERTCertificate* cert, CERTCertificateList*& chain)
{
    if (cert == nullptr || chain != nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CAutoLock guard(lock());
    chain = sm_pfCERT_CertChainFromCert(cert, certUsageAnyCA, PR_TRUE);
    if (chain == nullptr)
    {
        // Read before anything else is called, because NSS keeps only the latest error of the
        // thread.
        const int error = sm_pfPORT_GetError();
        VQC_LOG_RETURN_CODE('E', "CERT_CertChainFromCert", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, "%s",
                            GetErrorAsString(error));
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    return 0;
}

// The result is a string literal and never null, so it can be passed straight to a "%s" format and
// must not be freed.
const char* CNSSCertUtils::GetErrorAsString(int nssError)
{
    const auto found = kErrorNames.find(nssError);
    return found != kErrorNames.end() ? found->second : "Unknown";
}
