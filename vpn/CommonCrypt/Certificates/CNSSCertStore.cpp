/*
 * Serves certificates from the NSS database of a user, calling NSS through the function pointers
 * that CNSSCertUtils holds. The constructor brings NSS up and sets m_bReady last; listing,
 * importing and searching refuse to work without it. Certificates enter as DER or as NSS handles
 * and leave as CNSSCertificate objects that the caller owns. Chain building and server
 * verification both go through OpenCertificate, and certificates added for verification stay open
 * in m_verificationCerts so that NSS can find them as issuers until they are cleared. A PKCS#12
 * import checks the ciphers, unlocks the key slot and only then decodes.
 */
#include "CommonCrypt/Certificates/CNSSCertStore.h"

#include <openssl/crypto.h>

#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "CommonCrypt/Certificates/CNSSCertificate.h"
#include "CommonCrypt/Certificates/CPKCS12CipherCheck.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

namespace
{
using Utils = CNSSCertUtils;

// The PKCS#12 ciphers enabled, in order, and those turned off.
constexpr long kEnabledCiphers[] = {PKCS12_RC4_128, PKCS12_RC2_CBC_128, PKCS12_DES_EDE3_168};
constexpr long kDisabledCiphers[] = {PKCS12_RC4_40, PKCS12_RC2_CBC_40, PKCS12_DES_56};

// Container passwords whose UCS-2 form reaches this size are refused.
constexpr std::size_t kMaxPasswordBytes = 1023;

// Reads the error NSS recorded last on this thread, so it has to be called before any other NSS
// call can replace that error.
const char* nssErrorName()
{
    return Utils::GetErrorAsString(Utils::sm_pfPORT_GetError());
}

// Makes a CNSSCertificate of an NSS handle for a caller's list or out-parameter.
long newCertificate(CERTCertificate* handle, CCertificate*& cert)
{
    long status = 0;
    // The constructor reports failure through status, not by throwing, so an object exists even
    // then; the unique_ptr deletes it on the error path.
    auto created = std::make_unique<CNSSCertificate>(status, handle);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertificate", status, nullptr, nullptr);
        cert = nullptr;
        return status;
    }
    cert = created.release();
    return 0;
}
} // namespace

// m_nssUtils is built in the initializer list and writes its result to rc, which the body tests
// first. Every early return leaves m_bReady false and a non-zero rc.
CNSSCertStore::CNSSCertStore(long& rc, std::string userName)
    : CCertStore(0), m_nssUtils(rc), m_userName(std::move(userName))
{
    m_bReady = false;
    if (rc != 0)
    {
        // Missing NSS libraries are returned to the caller like other errors, but without an error
        // line in the log.
        if (rc != CERTSTORE_ERROR_NSS_LIBRARIES_NOT_FOUND)
        {
            VQC_LOG_RETURN_CODE('E', "CNSSCertUtils", rc, nullptr, nullptr);
        }
        return;
    }
    m_storeType = CERT_STORE_NSS;
    // This test has to precede the first call through an sm_pf pointer, which is the one just
    // below.
    if (!CNSSCertUtils::IsApiInitialized())
    {
        rc = CERTIFICATE_ERROR_PROVIDER_ERROR;
        return;
    }
    // NSS is initialized once per process. If something else has done so already, InitNSS is
    // skipped and the store works on the database that is open then.
    if (Utils::sm_pfNSS_IsInitialized() != PR_TRUE)
    {
        rc = m_nssUtils.InitNSS(m_userName);
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNSSCertUtils::InitNSS", rc, nullptr, nullptr);
            return;
        }
    }
    enableCiphers();
    m_bReady = true;
}

CNSSCertStore::~CNSSCertStore() = default;

// Failures here cost a log line at most: the constructor marks the store ready regardless of which
// ciphers NSS accepted.
void CNSSCertStore::enableCiphers()
{
    // Weak ciphers are switched off rather than merely not switched on: the
    // setting is process-wide and NSS's default may allow them.
    for (const long cipher : kDisabledCiphers)
    {
        (void)Utils::sm_pfSEC_PKCS12EnableCipher(cipher, 0);
    }
    for (const long cipher : kEnabledCiphers)
    {
        if (Utils::sm_pfSEC_PKCS12EnableCipher(cipher, 1) != SECSuccess)
        {
            VQC_LOG_DEBUG('W', "SEC_PKCS12EnableCipher 0x%lx: %s", cipher, nssErrorName());
        }
    }
    if (Utils::sm_pfSEC_PKCS12SetPreferredCipher(PKCS12_DES_EDE3_168, 1) != SECSuccess)
    {
        VQC_LOG_DEBUG('W', "SEC_PKCS12SetPreferredCipher: %s", nssErrorName());
    }
}

// Lists user certificates only; another type gives CERTSTORE_ERROR_CERT_NOT_FOUND, as does an
// empty database. When wrapping one handle fails, the loop ends with that status, and the
// certificates appended before it stay in certs for the caller to free.
long CNSSCertStore::Enumerate(eCertType type, std::list<CCertificate*>& certs)
{
    CERTCertDBHandle* db = m_bReady ? Utils::sm_pfCERT_GetDefaultCertDB() : nullptr;
    if (db == nullptr)
    {
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    if (type != CERT_TYPE_USER)
    {
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    // The two PR_FALSE arguments ask for every certificate of a name, not just one, and include
    // those outside their validity period.
    CERTCertList* list = Utils::sm_pfCERT_FindUserCertsByUsage(db, certUsageSSLClient, PR_FALSE, PR_FALSE, nullptr);
    if (list == nullptr || CERT_LIST_EMPTY(list))
    {
        // The error is read before the list is destroyed, since a later NSS call could overwrite
        // it. The two codes compared here only suppress the log line; the returned status is the
        // same.
        const int error = Utils::sm_pfPORT_GetError();
        if (error != SEC_ERROR_NO_KEY && error != -12285)
        {
            VQC_LOG_RETURN_CODE('W', "CERT_FindUserCertsByUsage", CERTSTORE_ERROR_CERT_NOT_FOUND, nullptr, "%s",
                                Utils::GetErrorAsString(error));
        }
        if (list != nullptr)
        {
            Utils::sm_pfCERT_DestroyCertList(list);
        }
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    long status = 0;
    for (CERTCertListNode* node = CERT_LIST_HEAD(list); !CERT_LIST_END(node, list) && status == 0;
         node = CERT_LIST_NEXT(node))
    {
        CCertificate* cert = nullptr;
        status = newCertificate(node->cert, cert);
        if (status == 0)
        {
            certs.push_back(cert);
        }
    }
    // This drops the list's references to the handles, so the objects appended to certs must not
    // depend on them.
    Utils::sm_pfCERT_DestroyCertList(list);
    return status;
}

// On a bad parameter cert is left as it came, which is why the callers here start from a null
// pointer. On a failed Open it is set nevertheless, so a caller has to take ownership before
// looking at the status.
long CNSSCertStore::OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    auto created = std::make_unique<CNSSCertificate>(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertificate", status, nullptr, nullptr);
        cert = nullptr;
        return status;
    }
    // The interface hands the object out also when it failed to open.
    cert = created.release();
    status = cert->Open(length, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertificate::Open", status, nullptr, nullptr);
    }
    return status;
}

// Goes through the DER encoding, so any CCertificate subclass will do as input and the result is a
// separate object. The caller owns out, which is non-null only when the status is 0.
long CNSSCertStore::convertToNSSCertificate(CCertificate* in, CNSSCertificate*& out)
{
    out = nullptr;
    if (in == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    unsigned int length = 0;
    unsigned char* der = nullptr;
    long status = in->GetCertDERAlloc(length, der);
    // Takes ownership before the status is tested, so the buffer is released on every path.
    const AllocatedBytes owned(der);
    if (status != 0)
    {
        return status;
    }
    auto converted = std::make_unique<CNSSCertificate>(status, m_storeType);
    if (status == 0)
    {
        status = converted->Open(length, der);
    }
    if (status == 0)
    {
        out = converted.release();
    }
    return status;
}

long CNSSCertStore::GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain)
{
    if (cert == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CNSSCertificate* convertedOut = nullptr;
    long status = convertToNSSCertificate(cert, convertedOut);
    std::unique_ptr<CNSSCertificate> converted(convertedOut);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertStore::ConvertToCertSubClass", status, nullptr, nullptr);
        return status;
    }
    CERTCertificateList* nssChain = nullptr;
    status = m_nssUtils.BuildCertChain(converted->GetNSSCert(), nssChain);
    if (status != 0 || nssChain == nullptr)
    {
        VQC_LOG_RETURN_CODE('W', "CNSSCertUtil::BuildCertChain", status, nullptr, nullptr);
        // When NSS finds no chain, the call still succeeds and the chain consists of the converted
        // certificate alone.
        chain.push_back(converted.release());
        return 0;
    }
    converted.reset();
    // members owns the certificates until the whole chain has opened. If the second of three
    // fails, the first is freed with members, the third is not tried, and no partial chain is
    // handed out.
    CertificateList members;
    for (int i = 0; i < nssChain->len && status == 0; ++i)
    {
        CCertificate* opened = nullptr;
        status = OpenCertificate(nssChain->certs[i].len, nssChain->certs[i].data, opened);
        CertificatePtr member(opened);
        if (status == 0)
        {
            members.push_back(std::move(member));
        }
    }
    Utils::sm_pfCERT_DestroyCertificateList(nssChain);
    if (status != 0)
    {
        // The caller's list is passed as a whole, including entries it held before this call.
        FreeCertList(chain);
        return status;
    }
    HandOutCertificates(members, chain);
    return status;
}

long CNSSCertStore::AddVerificationCertificate(unsigned int length, const unsigned char* der)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CCertificate* opened = nullptr;
    const long status = OpenCertificate(length, der, opened);
    // Owns the object even when opening failed, so the error return below does not leak it.
    CertificatePtr cert(opened);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertStore::OpenCertificate", status, nullptr, nullptr);
        return status;
    }
    // Held open, the certificate is a temporary one the issuer lookup finds.
    m_verificationCerts.push_back(std::move(cert));
    return 0;
}

// Ends the hold that lets the issuer lookup find these certificates, so it belongs after the
// verification they were added for.
long CNSSCertStore::ClearVerificationCertificates()
{
    m_verificationCerts.clear();
    return 0;
}

long CNSSCertStore::VerifyServerCertificate(unsigned int length, const unsigned char* der, eCertContextID context,
                                            const char* serverName, unsigned int& confirmReasons,
                                            eCertVerifyRevocationType revocation, bool)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CCertificate* opened = nullptr;
    long status = OpenCertificate(length, der, opened);
    const std::unique_ptr<CCertificate> owned(opened);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertStore::OpenCertificate", status, nullptr, nullptr);
        return status;
    }
    // The cast holds because OpenCertificate creates nothing but CNSSCertificate objects. The pin
    // list has to be set before Verify runs.
    auto* cert = static_cast<CNSSCertificate*>(opened);
    cert->SetCertificatePinList(m_certPinList);
    status = cert->Verify(context, m_bReady, serverName, confirmReasons, revocation);
    // A status that asks for the user's decision is an expected outcome: it is returned like the
    // others but not logged as an error.
    if (status != 0 && !IsAskUserStatus(status))
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertificate::Verify", status, nullptr, nullptr);
    }
    return status;
}

long CNSSCertStore::ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                                 const std::string& storePassword, CCertificate*& cert)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (!m_bReady)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    // NSS decrypts every cipher it knows whatever its policy says.
    long status = CPKCS12CipherCheck::CheckCiphers(der, length, password);
    if (status != 0)
    {
        return status;
    }
    // From here on the slot must be freed, so the steps below pass a status along instead of
    // returning early, and each runs only while it is 0.
    PK11SlotInfo* slot = Utils::sm_pfPK11_GetInternalKeySlot();
    if (slot == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "PK11_GetInternalKeySlot", CERTSTORE_ERROR_NULL_POINTER, nullptr, "%s",
                            nssErrorName());
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    if (!storePassword.empty())
    {
        status = m_nssUtils.SetPassword(storePassword.c_str());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CNSSCertUtils::SetPassword", status, nullptr, nullptr);
        }
    }
    // A database whose user PIN was never set is initialized with a null PIN. This has to come
    // before PK11_Authenticate, and after SetPassword, which may already have set one.
    if (status == 0 && Utils::sm_pfPK11_NeedUserInit(slot) == PR_TRUE &&
        Utils::sm_pfPK11_InitPin(slot, nullptr, nullptr) != SECSuccess)
    {
        VQC_LOG_RETURN_CODE('E', "PK11_InitPin", CERTSTORE_ERROR_BAD_PASSWORD, nullptr, "%s", nssErrorName());
        status = CERTSTORE_ERROR_BAD_PASSWORD;
    }
    if (status == 0 && Utils::sm_pfPK11_Authenticate(slot, PR_TRUE, nullptr) != SECSuccess)
    {
        VQC_LOG_RETURN_CODE('E', "PK11_Authenticate", CERTSTORE_ERROR_BAD_PASSWORD, nullptr, "%s", nssErrorName());
        status = CERTSTORE_ERROR_BAD_PASSWORD;
    }
    if (status == 0)
    {
        status = decodePKCS12(slot, length, der, password, cert);
    }
    Utils::sm_pfPK11_FreeSlot(slot);
    return status;
}

// Returns through cert the first imported certificate that has a private key. The caller must have
// authenticated to the slot, because the import writes keys to it.
long CNSSCertStore::decodePKCS12(PK11SlotInfo* slot, unsigned int length, const unsigned char* der,
                                 const std::string& password, CCertificate*& cert)
{
    // UCS-2 takes at most two bytes per UTF-8 byte, plus the terminating zero.
    WipedBuffer unicode(2 * password.size() + 2);
    // The conversion takes a non-const input pointer, hence the copy. The extra byte keeps the
    // buffer non-empty for an empty password; it is not part of the length passed on.
    WipedBuffer utf8(password.size() + 1);
    std::memcpy(utf8.data(), password.data(), password.size());
    unsigned int converted = 0;
    if (Utils::sm_pfPORT_UCS2_UTF8Conversion(PR_TRUE, utf8.data(), static_cast<unsigned int>(password.size()),
                                             unicode.data(), static_cast<unsigned int>(unicode.size()),
                                             &converted) != PR_TRUE)
    {
        VQC_LOG_RETURN_CODE('E', "PORT_UCS2_UTF8Conversion", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    // UCS-2 lengths are even, so 1022 bytes, or 511 units, is the longest form accepted.
    if (converted >= kMaxPasswordBytes)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    // The length includes the two-byte terminator: "abc" converts to 6 bytes and is passed as 8,
    // exactly the size of the buffer, 2 * 3 + 2.
    SECItem passwordItem = {siBuffer, unicode.data(), converted + 2};
    SEC_PKCS12DecoderContext* decoder =
        Utils::sm_pfSEC_PKCS12DecoderStart(&passwordItem, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (decoder == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "SEC_PKCS12DecoderStart", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, "%s",
                            nssErrorName());
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    // The decoder steps must run in this order, and the first to fail ends the sequence and leaves
    // its name here for the log. Nothing is written to the database before the bags are validated.
    const char* failed = nullptr;
    if (Utils::sm_pfSEC_PKCS12DecoderUpdate(decoder, const_cast<unsigned char*>(der), length) != SECSuccess)
    {
        failed = "SEC_PKCS12DecoderUpdate";
    }
    else if (Utils::sm_pfSEC_PKCS12DecoderVerify(decoder) != SECSuccess)
    {
        failed = "SEC_PKCS12DecoderVerify";
    }
    else if (Utils::sm_pfSEC_PKCS12DecoderValidateBags(decoder, &CNSSCertStore::pkcs12NicknameCollisionCB) !=
             SECSuccess)
    {
        failed = "SEC_PKCS12DecoderValidateBags";
    }
    else if (Utils::sm_pfSEC_PKCS12DecoderImportBags(decoder) != SECSuccess)
    {
        failed = "SEC_PKCS12DecoderImportBags";
    }
    CERTCertList* imported = failed == nullptr ? Utils::sm_pfSEC_PKCS12DecoderGetCerts(decoder) : nullptr;
    long status = 0;
    if (failed != nullptr)
    {
        const int error = Utils::sm_pfPORT_GetError();
        // A container that was imported earlier counts as success: status stays 0, and cert keeps
        // the value the caller gave it.
        if (error == SEC_ERROR_PKCS12_DUPLICATE_DATA)
        {
            VQC_LOG_DEBUG('I', "%s: %s, the container is already in the database", failed,
                          Utils::GetErrorAsString(error));
        }
        else
        {
            VQC_LOG_RETURN_CODE('E', failed, CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, "%d %s", error,
                                Utils::GetErrorAsString(error));
            status = CERTSTORE_ERROR_PROVIDER_ERROR;
        }
    }
    else if (imported == nullptr || CERT_LIST_EMPTY(imported))
    {
        VQC_LOG_DEBUG('E', "Empty imported cert list");
        status = CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    else
    {
        for (CERTCertListNode* node = CERT_LIST_HEAD(imported); !CERT_LIST_END(node, imported);
             node = CERT_LIST_NEXT(node))
        {
            // A container may also carry CA certificates, which have no key here and are passed
            // over. The key only proves that it exists, so it is destroyed at once. If no
            // certificate has one, status stays 0 and cert is unchanged.
            SECKEYPrivateKey* key = Utils::sm_pfPK11_FindKeyByAnyCert(node->cert, nullptr);
            if (key != nullptr)
            {
                Utils::sm_pfSECKEY_DestroyPrivateKey(key);
                status = newCertificate(node->cert, cert);
                break;
            }
        }
    }
    if (imported != nullptr)
    {
        Utils::sm_pfCERT_DestroyCertList(imported);
    }
    Utils::sm_pfSEC_PKCS12DecoderFinish(decoder);
    return status;
}

// NSS calls this when a nickname from the container is already in use. The SHA-1 fingerprint
// serves as the replacement, since it differs from one certificate to the next.
SECItem* CNSSCertStore::pkcs12NicknameCollisionCB(SECItem*, PRBool* cancel, void* cert)
{
    // Set before anything can fail, so that no return path leaves the decoder with a request to
    // cancel.
    if (cancel != nullptr)
    {
        *cancel = PR_FALSE;
    }
    long status = 0;
    const CNSSCertificate named(status, static_cast<CERTCertificate*>(cert));
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CNSSCertificate", status, nullptr, nullptr);
        return nullptr;
    }
    std::string fingerprint;
    status = named.GetFingerprint(fingerprint, HASH_ALG_SHA1);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificate::GetFingerprint", status, nullptr, nullptr);
        return nullptr;
    }
    // The decoder owns and frees the item.
    SECItem* nickname =
        Utils::sm_pfSECITEM_AllocItem(nullptr, nullptr, static_cast<unsigned int>(fingerprint.size() + 1));
    if (nickname == nullptr)
    {
        return nullptr;
    }
    // The terminator is copied but not counted in len: a fingerprint of 40 characters would fill
    // 41 bytes and report 40.
    std::memcpy(nickname->data, fingerprint.c_str(), fingerprint.size() + 1);
    nickname->type = siAsciiString;
    nickname->len = static_cast<unsigned int>(fingerprint.size());
    return nickname;
}

// Stores the certificate permanently, without a nickname; the name and type arguments are ignored.
// cert may be null when the caller wants only the import.
long CNSSCertStore::ImportCertificate(const std::vector<unsigned char>& der, const std::string&, eCertType,
                                      CCertificate** cert)
{
    if (der.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CERTCertDBHandle* db = m_bReady ? Utils::sm_pfCERT_GetDefaultCertDB() : nullptr;
    if (db == nullptr)
    {
        VQC_LOG_DEBUG('E', "CERT_GetDefaultCertDB returned NULL");
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    SECItem item = {siDERCertBuffer, const_cast<unsigned char*>(der.data()), static_cast<unsigned int>(der.size())};
    SECItem* items[] = {&item};
    CERTCertificate** imported = nullptr;
    // Without an out-parameter NSS gets a null result pointer and returns no array, so the early
    // return below has nothing to free.
    if (Utils::sm_pfCERT_ImportCerts(db, certUsageUserCertImport, 1, items, cert != nullptr ? &imported : nullptr,
                                     PR_TRUE, PR_FALSE, nullptr) != SECSuccess)
    {
        VQC_LOG_RETURN_CODE('E', "CERT_ImportCerts", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, "%s", nssErrorName());
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    if (cert == nullptr)
    {
        return 0;
    }
    // The certificate is in the database by now, and a failure from here on does not remove it.
    long status = 0;
    if (imported == nullptr || imported[0] == nullptr)
    {
        VQC_LOG_DEBUG('E', "unexpected NULL pointer");
        status = CERTSTORE_ERROR_UNEXPECTED;
    }
    else
    {
        status = newCertificate(imported[0], *cert);
        // The reference and the array that held it are separate allocations, and both are the
        // caller's to release.
        Utils::sm_pfCERT_DestroyCertificate(imported[0]);
    }
    if (imported != nullptr)
    {
        Utils::sm_pfPORT_Free(imported);
    }
    return status;
}

// Ignores the type. False can also mean that the store is not ready or der is empty, not just that
// the certificate is absent.
bool CNSSCertStore::FindCertInStore(const std::vector<unsigned char>& der, eCertType)
{
    if (der.empty())
    {
        VQC_LOG_DEBUG('E', "Bad Parameter");
        return false;
    }
    CERTCertDBHandle* db = m_bReady ? Utils::sm_pfCERT_GetDefaultCertDB() : nullptr;
    if (db == nullptr)
    {
        VQC_LOG_DEBUG('E', "CERT_GetDefaultCertDB failed");
        return false;
    }
    SECItem item = {siDERCertBuffer, const_cast<unsigned char*>(der.data()), static_cast<unsigned int>(der.size())};
    CERTCertificate* found = Utils::sm_pfCERT_FindCertByDERCert(db, &item);
    if (found == nullptr)
    {
        return false;
    }
    // The lookup also finds temporary certificates, such as those held in m_verificationCerts, so
    // only a permanent one counts as stored. The flag is copied out before the handle is released.
    const bool permanent = found->isperm == PR_TRUE;
    Utils::sm_pfCERT_DestroyCertificate(found);
    return permanent;
}
