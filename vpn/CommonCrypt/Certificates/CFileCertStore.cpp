/*
 * Keeps PEM certificates in client, ca and server directories under a per-user or machine root,
 * and lists, imports and verifies with them. The constructor fixes the root path that later calls
 * build on, so its status has to be checked first. Listing runs through enumerateCert and
 * readFiles, which turn files into objects, a stack or an issuer set, depending on type and
 * arguments. Chain building and server verification take their CAs from selectTrusted and share
 * the verification certificates added beforehand. Imports render their files in memory and only
 * then write them. No method here takes a lock.
 */
#include "CommonCrypt/Certificates/CFileCertStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/Certificates/CCAIssuerSet.h"
#include "CommonCrypt/Certificates/CCertPKCS12OpenSSL.h"
#include "CommonCrypt/Certificates/CDecodedCertScope.h"
#include "CommonCrypt/Certificates/CFileCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "CommonCrypt/Certificates/COpenSSLCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLOCSPClient.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

namespace
{
const char* subDirectory(eCertType type)
{
    switch (type)
    {
    case CERT_TYPE_USER:
        return "client/";
    case CERT_TYPE_CA:
        return "ca/";
    case CERT_TYPE_SERVER:
        return "server/";
    default:
        return nullptr;
    }
}

bool hasCertExtension(const std::string& name)
{
    // The text from the last dot on decides, and case matters: "ca.pem.bak" gives ".bak" and
    // "ca.PEM" gives ".PEM", so both are refused, as are the "." and ".." entries of a listing.
    // Both accepted endings are four characters long, which readFiles relies on when it derives a
    // key's name.
    const std::size_t dot = name.rfind('.');
    if (name.empty() || dot == std::string::npos)
    {
        return false;
    }
    const std::string extension = name.substr(dot);
    return extension == ".pem" || extension == ".crt";
}

// A user name that cannot redirect a path built from it.
bool isPlainUserName(const std::string& name)
{
    // An embedded null character would end the name early in the c_str() given to the passwd
    // lookup, while the std::string used for the fallback path would carry the rest along.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string machineCADirectory()
{
    return std::string(CFileCertStore::kMachineRoot) + CFileCertStore::kStoreDir + "ca/";
}

// The entry names of a directory in the order it yields them; false when it
// cannot be opened.
bool listDirectory(const std::string& directory, std::vector<std::string>& names)
{
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
    {
        return false;
    }
    while (const struct dirent* entry = readdir(dir))
    {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

} // namespace

CFileCertStore::CFileCertStore(long& status, std::string userName, unsigned int storeType)
    : CCertStore(storeType), m_userName(std::move(userName))
{
    // The result can only leave through status. On failure m_storePath stays empty and store paths
    // built later would lack their root, so an object with a nonzero status must not be used.
    status = determineStoreLocation();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertStore::determineStoreLocation", status, nullptr, nullptr);
    }
}

CFileCertStore::~CFileCertStore() = default;

long CFileCertStore::determineStoreLocation()
{
    if (m_storeType == CERT_STORE_FILE_MACHINE)
    {
        m_storePath = std::string(kMachineRoot) + kStoreDir;
        return 0;
    }
    if (m_storeType != CERT_STORE_FILE_USER)
    {
        return CERTIFICATE_ERROR_PROVIDER_ERROR;
    }
    if (!isPlainUserName(m_userName))
    {
        VQC_LOG_DEBUG('E', "Refusing user name that is not a plain name");
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    // getpwnam_r puts the entry's strings into this buffer, so pw_dir is copied into home while
    // the buffer is alive. Any failed lookup, one for a too small buffer included, ends in the
    // fallback: user "bob" without an entry gets "/bob".
    std::vector<char> buffer(16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    std::string home;
    if (getpwnam_r(m_userName.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0')
    {
        home = found->pw_dir;
    }
    else
    {
        home = "/" + m_userName;
    }
    // Trailing slashes go because kStoreDir has to bring its own leading one: "/home/bob/" becomes
    // "/home/bob". The loop stops at a lone "/", which is then replaced by an empty string so that
    // the path does not start with two slashes.
    while (home.size() > 1 && home.back() == '/')
    {
        home.pop_back();
    }
    m_storePath = (home == "/" ? std::string() : home) + kStoreDir;
    return 0;
}

long CFileCertStore::Enumerate(eCertType type, std::list<CCertificate*>& certs)
{
    if (type == CERT_TYPE_UNKNOWN)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    // The caller owns the objects added to certs. Finding none is a normal answer, so it is
    // returned without an error in the log. For CERT_TYPE_CA the list is left untouched, because
    // CA files are read here without being turned into objects.
    const long status = enumerateCert(certs, nullptr, type);
    if (status != 0 && status != CERTSTORE_ERROR_CERT_NOT_FOUND)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertStore::enumerateCert", status, nullptr, nullptr);
    }
    return status;
}

// Reads the directories that apply to type and sends what they hold to one of three places: CAs go
// to issuers if given, otherwise to caStack if given, while user and server certificates become
// objects in out. The result is 0 if at least one directory yielded something; a directory that
// cannot be opened is skipped without a message.
long CFileCertStore::enumerateCert(std::list<CCertificate*>& out, STACK_OF(X509) * caStack, eCertType type,
                                   CCAIssuerSet* issuers)
{
    const char* sub = subDirectory(type);
    if (sub == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid cert type.");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    std::list<std::string> directories = {m_storePath + sub};
    if (type == CERT_TYPE_CA)
    {
        if (m_storeType == CERT_STORE_FILE_USER)
        {
            directories.push_back(machineCADirectory());
        }
        // The system directory is used only when user and group root own it and neither group nor
        // others can write to it, since whoever can add a file there can add a trusted CA. Mode
        // 0755 masked with 0022 gives 0 and passes; 0775 gives 0020 and the directory is left out.
        struct stat info = {};
        if (stat(kSystemCADir, &info) != 0)
        {
            VQC_LOG_RETURN_CODE('W', "stat", errno, nullptr, "System CA certificates path: %s not exist.",
                                kSystemCADir);
        }
        else if (info.st_uid == 0 && info.st_gid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        {
            directories.push_back(kSystemCADir);
        }
    }
    bool anyFound = false;
    for (const auto& directory : directories)
    {
        std::vector<std::string> names;
        if (!listDirectory(directory, names))
        {
            continue;
        }
        const bool foundHere = readFiles(directory, names, out, caStack, type, issuers);
        if (!foundHere)
        {
            VQC_LOG_DEBUG('W', "Could not acquire any X509 certificates in the %s directory.", directory.c_str());
        }
        anyFound = anyFound || foundHere;
    }
    return anyFound ? 0 : CERTSTORE_ERROR_CERT_NOT_FOUND;
}

bool CFileCertStore::readFiles(const std::string& directory, const std::vector<std::string>& names,
                               std::list<CCertificate*>& out, STACK_OF(X509) * caStack, eCertType type,
                               CCAIssuerSet* issuers)
{
    bool found = false;
    for (const std::string& name : names)
    {
        if (!hasCertExtension(name))
        {
            continue;
        }
        const std::string path = directory + name;
        // The call has to stand before "|| found": the other way round, the first success would
        // short-circuit and the remaining files would never be read. The same holds for the stack
        // case below.
        if (type == CERT_TYPE_CA && issuers != nullptr)
        {
            // The system's many CA files are only peeked at until one of their certificates is taken.
            found = issuers->AddFile(path, directory == kSystemCADir) == 0 || found;
            continue;
        }
        if (type == CERT_TYPE_CA)
        {
            // Without a stack to fill, the files are only read to tell whether any holds a certificate.
            STACK_OF(X509)* target = caStack != nullptr ? caStack : sk_X509_new_null();
            found = (target != nullptr && x509StackFromPEMFile(path, target) == 0) || found;
            if (target != caStack)
            {
                COpenSSLCertUtils::FreeX509Stack(target);
            }
            continue;
        }
        std::string keyPath;
        if (type == CERT_TYPE_USER)
        {
            // The key is looked up under the certificate's name without its four-character
            // extension: "client/ab12.pem" needs "client/private/ab12.key", the layout that
            // renderCert produces. A certificate whose key file is missing is left out of the
            // result.
            keyPath = directory + "private/" + name.substr(0, name.size() - 4) + ".key";
            struct stat info = {};
            if (stat(keyPath.c_str(), &info) != 0)
            {
                VQC_LOG_RETURN_CODE('W', "_tstat", errno, nullptr, "missing private key for client cert file: %s",
                                    path.c_str());
                continue;
            }
        }
        CFileCertificate* opened = nullptr;
        const long openStatus = certObjFromPEMFile(path, keyPath, m_storeType, opened);
        CertificatePtr cert(opened);
        if (openStatus == 0)
        {
            out.push_back(cert.release());
            found = true;
        }
    }
    return found;
}

// Moves every certificate of a PEM file onto stack; keys and CRLs in the file are dropped. The
// result is 0 for any file that could be parsed, even when no certificate was pushed.
long CFileCertStore::x509StackFromPEMFile(const std::string& path, STACK_OF(X509) * stack)
{
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr)
    {
        VQC_LOG_DEBUG('E', "BIO_new_file could not read file: %s. Please check file permissions.", path.c_str());
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (infos == nullptr)
    {
        VQC_LOG_DEBUG('E', "PEM_X509_INFO_read_bio failed to convert file: %s to X509 certificates.", path.c_str());
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i)
    {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr && sk_X509_push(stack, info->x509) > 0)
        {
            // The stack owns the certificate now, and clearing the pointer keeps X509_INFO_free
            // from freeing it a second time. After a failed push the entry still holds it, and it
            // is freed there.
            info->x509 = nullptr;
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return 0;
}

long CFileCertStore::certObjFromPEMFile(const std::string& certPath, const std::string& keyPath, unsigned int storeType,
                                        CFileCertificate*& out)
{
    out = nullptr;
    FILE* file = std::fopen(certPath.c_str(), "r");
    if (file == nullptr)
    {
        VQC_LOG_DEBUG('E', "fopen Could not read file: %s. Please check file permissions.", certPath.c_str());
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    // Only the first certificate of the file is read, unlike CA files, from which
    // x509StackFromPEMFile takes them all.
    X509* x = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "PEM_read_X509 Could not convert file: %s to a X509 certificate", certPath.c_str());
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    long status = 0;
    auto cert = std::make_unique<CFileCertificate>(status, storeType, x, certPath, keyPath);
    X509_free(x);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CFileCertificate", status, nullptr, "Error creating CFileCertificate object.");
        return status;
    }
    out = cert.release();
    return 0;
}

long CFileCertStore::OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    auto* created = new CFileCertificate(status, m_storeType);
    // The interface hands the object out also when it failed to open.
    cert = created;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificate", status, nullptr, nullptr);
        return status;
    }
    status = created->Open(length, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificate::Open", status, nullptr, nullptr);
    }
    return status;
}

// Builds the chain of cert from the CAs on disk and the added verification certificates, and hands
// it out as new objects. chain must come in empty and is filled only once every member could be
// wrapped, so a failure leaves no partial chain. After the parameter check there is a single exit,
// through the three frees at the end.
long CFileCertStore::GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain)
{
    if (cert == nullptr || !chain.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    X509* leaf = X509_new();
    STACK_OF(X509)* trusted = sk_X509_new_null();
    STACK_OF(X509)* built = sk_X509_new_null();
    long status = 0;
    if (leaf == nullptr || trusted == nullptr || built == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', leaf == nullptr ? "X509_new" : "sk_X509_new_null", CERTSTORE_ERROR_PROVIDER_ERROR,
                            nullptr, nullptr);
        status = CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    else
    {
        unsigned int length = 0;
        unsigned char* der = nullptr;
        status = cert->GetCertDERAlloc(length, der);
        const AllocatedBytes owned(der);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "GetCertDERAlloc", status, nullptr, nullptr);
        }
        else
        {
            // The CAs that can be on the chain, then the verification certificates.
            const long caStatus = selectTrusted(length, der, false, trusted);
            // Not fatal: the chain may still be built from the verification certificates alone.
            if (caStatus != 0)
            {
                VQC_LOG_RETURN_CODE('W', "enumerateCert", caStatus, nullptr, nullptr);
            }
            for (const auto& bytes : m_verificationCerts)
            {
                X509* x = X509_new();
                if (x != nullptr &&
                    COpenSSLCertUtils::GetX509FromDER(static_cast<unsigned int>(bytes.size()), bytes.data(), x) == 0)
                {
                    sk_X509_push(trusted, x);
                }
                else
                {
                    VQC_LOG_RETURN_CODE('W', "COpenSSLCertUtils::GetX509FromDER", CERTIFICATE_ERROR_PROVIDER_ERROR,
                                        nullptr, nullptr);
                    X509_free(x);
                }
            }
            status = COpenSSLCertUtils::GetX509FromDER(length, der, leaf);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('W', "COpenSSLCertUtils::GetX509FromDER", status, nullptr, nullptr);
            }
        }
        if (status == 0)
        {
            status = COpenSSLCertUtils::GetCertChain(leaf, trusted, built);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "COpenSSLCertUtils::GetCertChain", status, nullptr, nullptr);
            }
        }
        CertificateList members;
        for (int i = 0; status == 0 && i < sk_X509_num(built); ++i)
        {
            auto member = std::make_unique<CFileCertificate>(status, m_storeType, sk_X509_value(built, i));
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CFileCertificate", status, nullptr, nullptr);
                break;
            }
            members.push_back(std::move(member));
        }
        if (status == 0)
        {
            HandOutCertificates(members, chain);
        }
    }
    X509_free(leaf);
    COpenSSLCertUtils::FreeX509Stack(trusted);
    COpenSSLCertUtils::FreeX509Stack(built);
    return status;
}

long CFileCertStore::AddVerificationCertificate(unsigned int length, const unsigned char* der)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    // A certificate already in the list counts as added. The list serves each later GetCertChain
    // and VerifyServerCertificate until ClearVerificationCertificates empties it, so one server's
    // certificates stay in play for the next check unless they are cleared.
    std::vector<unsigned char> bytes(der, der + length);
    for (const auto& existing : m_verificationCerts)
    {
        if (existing == bytes)
        {
            return 0;
        }
    }
    m_verificationCerts.push_back(std::move(bytes));
    return 0;
}

long CFileCertStore::ClearVerificationCertificates()
{
    m_verificationCerts.clear();
    return 0;
}

// Verifies the certificate against the selected CAs and the pins, then asks OCSP if that was
// requested. A status from Verify that is neither success nor an ask-user one ends the check
// before OCSP. The unnamed last argument has no effect here. A verification certificate that
// cannot be added is logged, and the check goes on without it.
long CFileCertStore::VerifyServerCertificate(unsigned int length, const unsigned char* der, eCertContextID context,
                                             const char* serverName, unsigned int& confirmReasons,
                                             eCertVerifyRevocationType revocation, bool)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    CFileCertificate cert(status, m_storeType);
    status = cert.Open(length, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertificate::Open", status, nullptr, nullptr);
    }
    CertificateList revocationList;
    STACK_OF(X509)* trusted = nullptr;
    if (status == 0)
    {
        for (const auto& bytes : m_verificationCerts)
        {
            const auto size = static_cast<unsigned int>(bytes.size());
            const long added = cert.AddVerificationCert(size, bytes.data());
            if (added != 0)
            {
                VQC_LOG_RETURN_CODE('W', "CFileCertificate::AddVerificationCert", added, nullptr, nullptr);
            }
            std::unique_ptr<COpenSSLCertificate> member;
            if (COpenSSLCertUtils::GetOpenSSLCertFromDER(size, bytes.data(), member) == 0)
            {
                revocationList.push_back(std::move(member));
            }
        }
        trusted = sk_X509_new_null();
        if (trusted == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "sk_X509_new_null", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
            status = CERTSTORE_ERROR_PROVIDER_ERROR;
        }
    }
    if (status == 0)
    {
        // The stack serves both the chain check and the OCSP client: with OCSP every CA found is
        // loaded, otherwise only those the chain can use. Finding none is not an error in itself;
        // Verify then runs without SetTrusted and decides.
        const long caStatus = selectTrusted(length, der, revocation == CERT_VERIFY_REVOCATION_OCSP, trusted);
        if (caStatus != 0 && caStatus != CERTSTORE_ERROR_CERT_NOT_FOUND)
        {
            VQC_LOG_RETURN_CODE('W', "CFileCertStore::enumerateCert", caStatus, nullptr, nullptr);
        }
        if (sk_X509_num(trusted) > 0)
        {
            const long set = cert.SetTrusted(trusted);
            if (set != 0)
            {
                VQC_LOG_RETURN_CODE('W', "CFileCertificate::setTrusted", set, nullptr, nullptr);
            }
        }
        cert.SetCertificatePinList(m_certPinList);
        status = cert.Verify(context, false, serverName, confirmReasons);
        if (status != 0 && !IsAskUserStatus(status))
        {
            VQC_LOG_RETURN_CODE('E', "CFileCertificate::Verify", status, nullptr, nullptr);
        }
        else if (revocation == CERT_VERIFY_REVOCATION_OCSP)
        {
            std::unique_ptr<COpenSSLCertificate> leaf;
            if (COpenSSLCertUtils::GetOpenSSLCertFromDER(length, der, leaf) == 0)
            {
                revocationList.push_front(std::move(leaf));
            }
            long clientStatus = 0;
            COpenSSLOCSPClient client(clientStatus, trusted);
            // A client that cannot be set up counts as a failed revocation check, not as a skipped
            // one, so status and confirmReasons change below in that case too.
            long ocspStatus = clientStatus;
            if (clientStatus != 0)
            {
                VQC_LOG_RETURN_CODE('E', "Unable to instantiate COpenSSLOCSPClient", clientStatus, nullptr, nullptr);
            }
            else
            {
                std::list<CCertificate*> members;
                for (const CertificatePtr& member : revocationList)
                {
                    members.push_back(member.get());
                }
                ocspStatus = client.CheckRevocationStatus(members);
            }
            if (ocspStatus != 0)
            {
                if (clientStatus == 0)
                {
                    VQC_LOG_RETURN_CODE('E', "COpenSSLOCSPClient::CheckRevocationStatus", ocspStatus, nullptr, nullptr);
                }
                // The OCSP result replaces an ask-user status from Verify, but its reason is added
                // to those already in confirmReasons, so the earlier ones are kept.
                status = GetCertificateStatusCode(ocspStatus);
                confirmReasons |= GetConfirmReasonFromStatusCode(status);
            }
            // A good answer leaves an ask-user status as it was: revocation
            // checking adds doubt, it never removes it.
        }
    }
    COpenSSLCertUtils::FreeX509Stack(trusted);
    // A signature algorithm or key length finding also counts as not FIPS: reasons holding
    // CERT_CONFIRM_KEY_TOO_SHORT leave with CERT_CONFIRM_NOT_FIPS set as well. This runs after a
    // failed check too.
    if ((confirmReasons & (CERT_CONFIRM_SIGNATURE_ALGORITHM | CERT_CONFIRM_KEY_TOO_SHORT)) != 0)
    {
        confirmReasons |= CERT_CONFIRM_NOT_FIPS;
    }
    return status;
}

// Fills trusted with every CA found or, when allCAs is false, with those that CCAIssuerSet selects
// for the certificate and the added verification certificates. A nonzero result means that no CA
// file could be used. A failed selection is only logged, so the caller may get 0 and a stack that
// lacks CAs.
long CFileCertStore::selectTrusted(unsigned int length, const unsigned char* der, bool allCAs, STACK_OF(X509) * trusted)
{
    std::list<CCertificate*> scratch;
    if (allCAs)
    {
        return enumerateCert(scratch, trusted, CERT_TYPE_CA);
    }
    CCAIssuerSet issuers;
    const long status = enumerateCert(scratch, nullptr, CERT_TYPE_CA, &issuers);
    if (status != 0)
    {
        return status;
    }
    // The server certificate and the untrusted certificates of the handshake.
    std::vector<X509*> chain;
    auto add = [&chain](const unsigned char* bytes, std::size_t size)
    {
        // Decode may return a reference to a certificate that a CDecodedCertScope on this thread
        // already holds, which saves decoding it again. Either way the reference belongs to this
        // function, and the X509_free loop at the end gives it back. Bytes that do not decode are
        // left out.
        if (X509* member = CDecodedCertScope::Decode(bytes, static_cast<long>(size)))
        {
            chain.push_back(member);
        }
    };
    add(der, length);
    for (const auto& bytes : m_verificationCerts)
    {
        add(bytes.data(), bytes.size());
    }
    const long selected = issuers.Select(chain, trusted);
    if (selected != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CCAIssuerSet::Select", selected, nullptr, nullptr);
    }
    std::for_each(chain.begin(), chain.end(), X509_free);
    return 0;
}

// Makes path ready for an import, which needs this before persistFiles because mkstemp does not
// create directories. A failed creation is only logged, as the lstat after it settles the matter.
// The mode is set each time, so an existing directory with wider permissions is narrowed to 0700
// too.
long CFileCertStore::prepareDirectory(const std::string& path)
{
    if (!MakeSureDirectoryPathExists(path.c_str()))
    {
        VQC_LOG_DEBUG('E', "Failed to create import path: %s", path.c_str());
    }
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        VQC_LOG_RETURN_CODE('E', "lstat", errno, nullptr, "Not a directory: %s", path.c_str());
        return CERTSTORE_ERROR_UNEXPECTED;
    }
    if (chmod(path.c_str(), 0700) != 0)
    {
        VQC_LOG_RETURN_CODE('E', "chmod", errno, nullptr, "%s", path.c_str());
        return CERTSTORE_ERROR_UNEXPECTED;
    }
    return 0;
}

// Turns a certificate, and for a user certificate its key, into file contents in memory without
// touching the disk. It appends to files and modes in step, one mode per file, because
// persistFiles walks both together. On failure files may already hold the certificate without its
// key, so the caller must not persist them.
long CFileCertStore::renderCert(COpenSSLCertificate& cert, eCertType type, const std::vector<unsigned char>& keyDer,
                                std::list<std::pair<std::string, std::string>>& files, std::list<mode_t>& modes)
{
    if (type == CERT_TYPE_USER && keyDer.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    const char* sub = subDirectory(type);
    if (sub == nullptr)
    {
        VQC_LOG_DEBUG('E', "Invalid certificate type.");
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    X509* x = cert.GetX509Cert();
    if (x == nullptr)
    {
        VQC_LOG_DEBUG('E', "Failed to get certificate data.");
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    std::string fingerprint;
    // The qualified call runs the base class's version even if COpenSSLCertificate overrides it.
    // In lower case the fingerprint becomes the file name, so importing the same certificate again
    // replaces its file and does not add a second one.
    long status = cert.CCertificate::GetFingerprint(fingerprint, HASH_ALG_SHA1);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::GetFingerprint", status, nullptr, nullptr);
        return status;
    }
    for (char& c : fingerprint)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Runs write on a memory BIO and returns the text. An empty string stands for any failure,
    // which is why the callers test for empty. The buffer is cleansed because private keys pass
    // through it as well.
    auto render = [](auto write) -> std::string
    {
        BIO* bio = BIO_new(BIO_s_mem());
        std::string text;
        if (bio != nullptr && write(bio))
        {
            char* data = nullptr;
            const long length = BIO_get_mem_data(bio, &data);
            text.assign(data, static_cast<std::size_t>(length));
            // The memory BIO's own buffer: OpenSSL's to cleanse.
            OPENSSL_cleanse(data, static_cast<std::size_t>(length));
        }
        BIO_free(bio);
        return text;
    };
    const std::string pem = render([x](BIO* bio) { return PEM_write_bio_X509(bio, x) == 1; });
    if (pem.empty())
    {
        VQC_LOG_DEBUG('E', "Failed to store certificate: %s", fingerprint.c_str());
        return CERTSTORE_ERROR_CERT_IMPORT_FAILED;
    }
    files.emplace_back(m_storePath + sub + fingerprint + ".pem", pem);
    modes.push_back(0644);
    if (type != CERT_TYPE_USER)
    {
        return 0;
    }
    const unsigned char* cursor = keyDer.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(keyDer.size()));
    if (key == nullptr)
    {
        VQC_LOG_DEBUG('E', "Failed to get the private key.");
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    // Without a cipher the key is written as unencrypted PEM, hence mode 0600 below.
    std::string keyPem = render(
        [key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    EVP_PKEY_free(key);
    if (keyPem.empty())
    {
        VQC_LOG_DEBUG('E', "Failed to store private key: %s", fingerprint.c_str());
        return CERTSTORE_ERROR_CERT_IMPORT_FAILED;
    }
    // files receives a copy, so this string is wiped at once; ImportPKCS12 wipes the copy after
    // the files are written.
    files.emplace_back(m_storePath + sub + "private/" + fingerprint + ".key", keyPem);
    SecureWipe(keyPem.data(), keyPem.size());
    modes.push_back(0600);
    return 0;
}

// Works in two passes so that a full disk or a write error shows up before any file reaches its
// final name. It needs as many modes as files, in the same order, and directories that already
// exist.
long CFileCertStore::persistFiles(const std::list<std::pair<std::string, std::string>>& files,
                                  const std::list<mode_t>& modes)
{
    // Stage every file under a temporary name (created exclusively, 0600 from the
    // start, never through a link), then rename them all into place.
    std::list<std::string> temporaries;
    long status = 0;
    auto mode = modes.begin();
    for (const auto& [path, contents] : files)
    {
        // The temporary sits in the target's own directory, which keeps the rename within one file
        // system: "client/ab12.pem" is staged as "client/.import-" plus six characters. That name
        // has no accepted extension, so a listing made meanwhile passes over it.
        std::string temporary = path.substr(0, path.rfind('/') + 1) + ".import-XXXXXX";
        const int fd = mkstemp(temporary.data());
        if (fd < 0)
        {
            VQC_LOG_RETURN_CODE('E', "mkstemp", errno, nullptr, "Failed to store certificate: %s", path.c_str());
            status = CERTSTORE_ERROR_NULL_POINTER;
            break;
        }
        temporaries.push_back(temporary);
        std::size_t written = 0;
        while (written < contents.size())
        {
            const ssize_t count = write(fd, contents.data() + written, contents.size() - written);
            if (count <= 0)
            {
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        // The final mode is set while the file still has its temporary name, and fsync puts the
        // contents on disk before the rename makes them visible.
        const bool complete = written == contents.size() && fchmod(fd, *mode) == 0 && fsync(fd) == 0;
        if (close(fd) != 0 || !complete)
        {
            VQC_LOG_RETURN_CODE('E', "write", errno, nullptr, "Failed to store certificate: %s", path.c_str());
            status = CERTSTORE_ERROR_CERT_IMPORT_FAILED;
            break;
        }
        ++mode;
    }
    auto temporary = temporaries.begin();
    // Runs only if every file was staged, so there is one temporary per file. An entry is emptied
    // once it is renamed, which tells the clean-up below to leave it alone. A user certificate is
    // renamed before its key; in between, readFiles finds no key file and skips it.
    for (auto file = files.begin(); status == 0 && file != files.end(); ++file, ++temporary)
    {
        if (rename(temporary->c_str(), file->first.c_str()) != 0)
        {
            VQC_LOG_RETURN_CODE('E', "rename", errno, nullptr, "Failed to store certificate: %s", file->first.c_str());
            status = CERTSTORE_ERROR_CERT_IMPORT_FAILED;
            break;
        }
        *temporary = std::string();
    }
    for (const auto& left : temporaries)
    {
        if (!left.empty())
        {
            unlink(left.c_str());
        }
    }
    return status;
}

// Unpacks the container and stores the user certificate, its key and the CAs; the store password
// is ignored. out is set only on success and then belongs to the caller. Once the container is
// cracked, the steps depend on status and do not return early, so the wipes below are reached on
// failure too.
long CFileCertStore::ImportPKCS12(unsigned int length, const unsigned char* data, const std::string& password,
                                  const std::string&, CCertificate*& out)
{
    if (length == 0 || data == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    CCertPKCS12OpenSSL container(status, std::vector<unsigned char>(data, data + length), password);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12OpenSSL::CCertPKCS12OpenSSL", status, nullptr, nullptr);
        return status;
    }
    std::vector<unsigned char> certDer;
    std::vector<unsigned char> keyDer;
    std::list<std::vector<unsigned char>> caDers;
    std::list<std::vector<unsigned char>> rootDers;
    status = container.GetPKCS12Cracked(certDer, keyDer, caDers, rootDers);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS12OpenSSL::GetPKCS12Cracked", status, nullptr, nullptr);
        return status;
    }
    auto cert = std::make_unique<COpenSSLCertificate>(status);
    if (status == 0)
    {
        status = cert->Open(static_cast<unsigned int>(certDer.size()), certDer.data());
    }
    std::list<std::pair<std::string, std::string>> files;
    std::list<mode_t> modes;
    if (status == 0)
    {
        status = prepareDirectory(m_storePath + "client/");
    }
    if (status == 0)
    {
        status = prepareDirectory(m_storePath + "client/private/");
    }
    if (status == 0)
    {
        status = renderCert(*cert, CERT_TYPE_USER, keyDer, files, modes);
    }
    // Self-signed roots in a container never become trusted through an import.
    if (status == 0 && !caDers.empty())
    {
        status = prepareDirectory(m_storePath + "ca/");
        // One CA that cannot be opened or rendered fails the whole import. Up to here only
        // directories have been created, so no certificate file is left behind.
        for (auto it = caDers.begin(); status == 0 && it != caDers.end(); ++it)
        {
            COpenSSLCertificate ca(status);
            if (status == 0)
            {
                status = ca.Open(static_cast<unsigned int>(it->size()), it->data());
            }
            if (status == 0)
            {
                status = renderCert(ca, CERT_TYPE_CA, {}, files, modes);
            }
        }
    }
    SecureWipe(keyDer.data(), keyDer.size());
    if (status == 0)
    {
        status = persistFiles(files, modes);
    }
    // Done on success and failure alike, since the strings include the PEM text of the private
    // key.
    for (auto& [path, contents] : files)
    {
        SecureWipe(contents.data(), contents.size());
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertStore::persistCert", status, nullptr, nullptr);
        return status;
    }
    out = cert.release();
    return 0;
}

// Stores one server certificate and refuses other types; client certificates, which need a key,
// come in through ImportPKCS12. out may be null when the caller does not want the object, which is
// then freed on return.
long CFileCertStore::ImportCertificate(const std::vector<unsigned char>& der, const std::string&, eCertType type,
                                       CCertificate** out)
{
    if (der.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (type != CERT_TYPE_SERVER)
    {
        VQC_LOG_DEBUG('E', "Cert type not supported: %i", static_cast<int>(type));
        return CERTSTORE_ERROR_NOT_IMPLEMENTED;
    }
    long status = prepareDirectory(m_storePath + "server/");
    if (status != 0)
    {
        return status;
    }
    auto cert = std::make_unique<COpenSSLCertificate>(status);
    if (status == 0)
    {
        status = cert->Open(static_cast<unsigned int>(der.size()), der.data());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "COpenSSLCertificate::Open", status, nullptr, nullptr);
        }
    }
    std::list<std::pair<std::string, std::string>> files;
    std::list<mode_t> modes;
    if (status == 0)
    {
        status = renderCert(*cert, CERT_TYPE_SERVER, {}, files, modes);
    }
    if (status == 0)
    {
        status = persistFiles(files, modes);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CFileCertStore::persistCert", status, nullptr, nullptr);
        return status;
    }
    if (out != nullptr)
    {
        *out = cert.release();
    }
    return 0;
}

// Lists the store and compares whole DER encodings, so a certificate that merely shares the name
// or key does not match.
bool CFileCertStore::FindCertInStore(const std::vector<unsigned char>& der, eCertType type)
{
    std::list<CCertificate*> enumerated;
    const long status = Enumerate(type, enumerated);
    // Adopted before status is tested, so that anything already listed is freed on the early
    // return as well.
    const CertificateList certs = AdoptCertificates(enumerated);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CFileCertStore::Enumerate", status, nullptr, nullptr);
        return false;
    }
    for (const CertificatePtr& cert : certs)
    {
        unsigned int length = 0;
        unsigned char* bytes = nullptr;
        const long derStatus = cert->GetCertDERAlloc(length, bytes);
        const AllocatedBytes owned(bytes);
        if (derStatus != 0)
        {
            VQC_LOG_RETURN_CODE('E', "GetCertDERAlloc", CERTIFICATE_ERROR_NULL_POINTER, nullptr, nullptr);
            continue;
        }
        if (length == der.size() && std::memcmp(bytes, der.data(), length) == 0)
        {
            return true;
        }
    }
    return false;
}
