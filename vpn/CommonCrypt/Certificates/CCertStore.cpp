/*
 * Picks client certificates out of a store and converts between status codes, confirm reason bits
 * and texts. For a search, Enumerate supplies raw pointers that an owning list adopts at once;
 * candidates are then filtered by entry, issuer list or fingerprint, and those chosen are released
 * to the caller while the rest are freed. On the reporting side, an OCSP client status becomes a
 * certificate status, that becomes a reason bit, and a set of bits becomes either texts or one
 * overall status. The two sides share no state.
 */
#include "CommonCrypt/Certificates/CCertStore.h"

#include <vector>

#include "Common/Foundation/Conversion/CBinHex.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/UITranslator.h"
#include "CommonCrypt/Certificates/CCertDistName.h"
#include "CommonCrypt/Certificates/CCertNameList.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

// GetConfirmReasonStrings looks texts up one bit at a time, so a key must be a single bit to be
// found. The English text is also what is handed to UITranslator::Translate. CERT_CONFIRM_OTHER
// and several reasons used in GetStatusCodeFromConfirmReasons have no entry, and such a bit ends
// the collection of texts.
const std::map<unsigned int, std::string> CCertStore::sm_certErrorStringMap = {
    {CERT_CONFIRM_NAME_MISMATCH, "Certificate does not match the server name."},
    {CERT_CONFIRM_EXPIRED, "Certificate has expired."},
    {CERT_CONFIRM_NOT_YET_VALID, "Certificate is not yet valid."},
    {CERT_CONFIRM_UNTRUSTED, "Certificate is from an untrusted source."},
    {CERT_CONFIRM_WRONG_USAGE, "Certificate is not identified for this purpose."},
    {CERT_CONFIRM_REVOKED, "Certificate has been revoked."},
    {CERT_CONFIRM_MALFORMED, "Certificate is malformed."},
    {CERT_CONFIRM_NOT_FIPS, "Certificate is not compliant with FIPS policy."},
    {CERT_CONFIRM_INVALID_DATE, "Certificate has an invalid date."},
    {CERT_CONFIRM_DISTRUSTED, "Certificate is explicitly distrusted."},
    {CERT_CONFIRM_NO_REVOCATION_INFO,
     "Certificate cannot be verified, unable to retrieve revocation information for certificate."},
    {CERT_CONFIRM_PIN, "Certificate pin verification failed."},
    {CERT_CONFIRM_OCSP_TIMEOUT, "Certificate cannot be verified, OCSP service is unavailable."},
    {CERT_CONFIRM_OCSP_NOT_FOUND, "Certificate cannot be verified, signer or issuer CA not found."},
    {CERT_CONFIRM_OCSP_UNTRUSTED, "Certificate cannot be verified, OCSP response was untrusted."},
    {CERT_CONFIRM_OCSP_URL, "Certificate cannot be verified, source responder is invalid."},
    {CERT_CONFIRM_OCSP_REQUEST, "Certificate cannot be verified, invalid OCSP request."},
    {CERT_CONFIRM_OCSP_CLIENT,
     "Certificate cannot be verified, currently OCSP client cannot validate the certificate for revocation."},
};

namespace
{
// Passed to CCertificate::ToString for the details in log lines; it has no influence on which
// certificates are kept.
constexpr unsigned int kDetailFlags = 0x9DF;

// The English text of one confirm reason; GLOBAL_ERROR_BAD_PARAMETER, logged, for
// a reason without one.
long translateFromMap(unsigned int reason, std::string& text)
{
    const auto found = CCertStore::sm_certErrorStringMap.find(reason);
    if (found == CCertStore::sm_certErrorStringMap.end())
    {
        VQC_LOG_RETURN_CODE('E', "std::map::find", GLOBAL_ERROR_BAD_PARAMETER, nullptr,
                            "no text for the confirm reason 0x%X", reason);
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    text = found->second;
    return 0;
}

// The profile's criteria of entry applied to one candidate: keep is cleared when
// a criterion fails; preferred is cleared when the certificate lacks a usage
// extension that the profile does not demand (it stays, after the others).
// status is the last check's result.
void checkCriteria(CCertificate& candidate, const CERT_ENTRY& entry, long& status, bool& keep, bool& preferred)
{
    const std::string details = candidate.ToString(kDetailFlags);
    // One row for each usage extension. notFound is the code by which verify reports that the
    // extension is absent, which is judged by required; another nonzero code means that the
    // extension does not satisfy the criteria and always rejects.
    struct UsageCheck
    {
        const char* criteria;
        long (CCertificate::*verify)(const char*) const;
        long notFound;
        bool required;
        const char* failText;
        const char* missingText;
    };
    const UsageCheck checks[] = {
        {entry.keyUsage, &CCertificate::VerifyKeyUsage, CERTIFICATE_ERROR_VERIFY_KEYUSAGE_NOT_FOUND,
         entry.matchOnlyCertsWithKU,
         "Ignoring client certificate because it does not contain the required KU extension. Certificate "
         "details:\n%s",
         "Ignoring client certificate because it does not have KU extension. Certificate details:\n %s"},
        {entry.extKeyUsage, &CCertificate::VerifyExtKeyUsage, CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND,
         entry.matchOnlyCertsWithEKU,
         "Ignoring client certificate because it does not contain the required EKU extension. Certificate "
         "details:\n%s",
         "Ignoring client certificate because it does not have EKU extension. Certificate details:\n%s"},
    };
    for (const auto& check : checks)
    {
        // Empty criteria switch the check off, even when required is set. Once keep is false the
        // remaining checks are skipped, so status stays that of the check that failed.
        if (!keep || check.criteria[0] == '\0')
        {
            continue;
        }
        status = (candidate.*check.verify)(check.criteria);
        if (status == check.notFound)
        {
            if (check.required)
            {
                VQC_LOG_DEBUG_AS("GetCertificates", 'I', check.missingText, details.c_str());
                keep = false;
            }
            else
            {
                // The certificate stays a candidate although status is nonzero here, so the caller
                // has to go by keep and not by status.
                preferred = false;
            }
        }
        else if (status != 0)
        {
            VQC_LOG_DEBUG_AS("GetCertificates", 'I', check.failText, details.c_str());
            keep = false;
        }
    }
    // These two have no softer outcome: a nonzero result rejects the certificate, whatever its
    // code.
    const std::pair<const char*, long (CCertificate::*)(const char*) const> rules[] = {
        {entry.distName, &CCertificate::VerifyDistName},
        {entry.templateIdentifier, &CCertificate::VerifyTemplateIdentifier},
    };
    for (const auto& [criteria, verify] : rules)
    {
        if (!keep || criteria[0] == '\0')
        {
            continue;
        }
        status = (candidate.*verify)(criteria);
        if (status != 0)
        {
            VQC_LOG_DEBUG_AS("GetCertificates", 'I',
                             "Certificate does not match criteria: %s\n\nCertificate details:\n%s", criteria,
                             details.c_str());
            keep = false;
        }
        else
        {
            VQC_LOG_DEBUG_AS("GetCertificates", 'I', "Certificate matches criteria: %s\n\nCertificate details:\n%s",
                             criteria, details.c_str());
        }
    }
}
} // namespace

// Reads nothing from the system: the flag is false and the result 0 on every call.
long CCertStore::GetSystemCertRevocationFlag(bool& flag)
{
    flag = false;
    return 0;
}

// Appends the user certificates that pass entry and issuers, either of which may be null but not
// both. Ownership of what is added to matches goes to the caller, and what the list already held
// is left in place. The result is 0 as soon as one certificate was added, even if a later
// candidate ended the loop with an error.
long CCertStore::GetCertificates(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& matches)
{
    if (entry == nullptr && issuers == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    std::list<CCertificate*> enumerated;
    long status = Enumerate(CERT_TYPE_USER, enumerated);
    // Adopted before the status is tested, so that certificates enumerated before a failure are
    // freed too.
    CertificateList candidates = AdoptCertificates(enumerated);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "Enumerate", status, nullptr, nullptr);
        return status;
    }
    bool moved = false;
    for (CertificatePtr& candidate : candidates)
    {
        if (candidate == nullptr)
        {
            status = CERTSTORE_ERROR_NULL_POINTER;
            break;
        }
        bool keep = true;
        bool preferred = true;
        if (entry != nullptr)
        {
            CERT_ENTRY* own = nullptr;
            status = candidate->GetEntry(own);
            // Owns the candidate's entry until the end of this block, which covers both the break
            // below and the comparison with the pattern.
            const CertEntryPtr ownedEntry(own);
            if (status != 0 || own == nullptr)
            {
                if (status != 0)
                {
                    VQC_LOG_RETURN_CODE('E', "GetEntry", status, nullptr, nullptr);
                }
                // Success without an entry is turned into an error, as there would be nothing to
                // compare with.
                status = status != 0 ? status : CERTSTORE_ERROR_NULL_POINTER;
                break;
            }
            checkCriteria(*candidate, *entry, status, keep, preferred);
            // The order of the arguments matters: empty fields in the first one match anything,
            // while empty fields in the second do not.
            if (keep && !compareCertEntry(*entry, *own))
            {
                keep = false;
            }
        }
        if (keep && issuers != nullptr)
        {
            // Only CERTSTORE_ERROR_CERT_NOT_FOUND drops the candidate. A failure with another
            // code, for instance while the chain is built, leaves it in.
            status = certFromIssuerList(candidate.get(), issuers);
            if (status == CERTSTORE_ERROR_CERT_NOT_FOUND)
            {
                keep = false;
            }
        }
        if (!keep)
        {
            candidate.reset();
            continue;
        }
        // Preferred certificates go to the front, which reverses their order among themselves, and
        // the others go to the end. If A and C are preferred and B is not, enumerating A, B, C
        // gives C, A, B.
        if (preferred)
        {
            matches.push_front(candidate.release());
        }
        else
        {
            matches.push_back(candidate.release());
        }
        moved = true;
    }
    // With nothing moved, this is the result of the last step that set status. It can be 0, since
    // a mismatch in compareCertEntry sets no code, so callers must also test for an empty list.
    return moved ? 0 : status;
}

bool CCertStore::compareCertEntry(const CERT_ENTRY& pattern, const CERT_ENTRY& candidate)
{
    if (pattern.hash.hashAlg != 0 && pattern.hash.hashAlg == candidate.hash.hashAlg &&
        pattern.hash.hashLen == candidate.hash.hashLen &&
        std::char_traits<char>::compare(reinterpret_cast<const char*>(pattern.hash.hash),
                                        reinterpret_cast<const char*>(candidate.hash.hash),
                                        std::min<unsigned int>(pattern.hash.hashLen, sizeof(pattern.hash.hash))) != 0)
    {
        return false;
    }
    // An empty field in the pattern accepts any candidate; otherwise the whole text must be equal,
    // including case.
    if (pattern.commonName[0] != '\0' && std::string(pattern.commonName) != std::string(candidate.commonName))
    {
        return false;
    }
    return pattern.subject[0] == '\0' || std::string(pattern.subject) == std::string(candidate.subject);
}

// Looks for the issuer of each chain member in the list, so an indirect issuer is enough. If a
// root issued an intermediate and that issued cert, a list naming only the root matches at the
// second member. The result is 0 on a match, otherwise the last lookup's code or that of the step
// that failed.
long CCertStore::certFromIssuerList(CCertificate* cert, CCertNameList* issuers)
{
    if (cert == nullptr || issuers == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    std::list<CCertificate*> built;
    long status = GetCertChain(cert, built);
    const CertificateList chain = AdoptCertificates(built);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertStore::GetCertChain", status, nullptr, nullptr);
        return status;
    }
    // Stands as the result when the chain has no members.
    status = CERTSTORE_ERROR_CERT_NOT_FOUND;
    for (const CertificatePtr& member : chain)
    {
        if (member == nullptr)
        {
            status = CERTSTORE_ERROR_NULL_POINTER;
            break;
        }
        CCertDistName* issuer = nullptr;
        status = member->GetIssuerDistName(issuer);
        // Each round frees its own name, also when the loop is left early.
        const std::unique_ptr<CCertDistName> ownedIssuer(issuer);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertificate::GetIssuerDistName", status, nullptr, nullptr);
            break;
        }
        status = issuers->FindName(issuer);
        if (status == 0)
        {
            break;
        }
    }
    return status;
}

// Returns how many elements the list held, null ones included. They are counted before adoption,
// and the owning list returned by AdoptCertificates is a temporary that frees them when its
// statement ends.
int CCertStore::FreeCertList(std::list<CCertificate*>& certs) const
{
    const int count = static_cast<int>(certs.size());
    // The release of a list handed out by a store.
    AdoptCertificates(certs);
    return count;
}

// Takes the first match, which is a preferred one if there is any, and frees the others. A null
// entry gives CERTSTORE_ERROR_BAD_PARAMETER from GetCertificates, because no issuer list is passed
// either. On failure cert is not touched.
long CCertStore::OpenCertificate(CERT_ENTRY* entry, CCertificate*& cert)
{
    std::list<CCertificate*> matches;
    const long status = GetCertificates(entry, nullptr, matches);
    CertificateList found = AdoptCertificates(matches);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "GetCertifcates", status, nullptr, nullptr);
        return status;
    }
    // GetCertificates can report 0 without a match, so success alone does not mean that front()
    // exists.
    if (found.empty())
    {
        return CERTSTORE_ERROR_CERT_NOT_FOUND;
    }
    cert = found.front().release();
    return 0;
}

// Computes a fingerprint for one user certificate after another, with the algorithm named in hash,
// and releases the first equal one to the caller.
long CCertStore::OpenCertificate(CERT_HASH* hash, CCertificate*& cert)
{
    if (hash == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    std::list<CCertificate*> enumerated;
    long status = Enumerate(CERT_TYPE_USER, enumerated);
    CertificateList all = AdoptCertificates(enumerated);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "Enumerate", status, nullptr, nullptr);
        return status;
    }
    status = CERTSTORE_ERROR_CERT_NOT_FOUND;
    for (CertificatePtr& candidate : all)
    {
        // A null element or a failed fingerprint ends the search, and the caller sees
        // CERTSTORE_ERROR_CERT_NOT_FOUND; the fingerprint's own code is only logged.
        if (candidate == nullptr)
        {
            break;
        }
        CERT_HASH own;
        const long hashStatus = candidate->GetFingerprint(own, static_cast<eHashAlg>(hash->hashAlg));
        if (hashStatus != 0)
        {
            VQC_LOG_RETURN_CODE('E', "GetHash", hashStatus, nullptr, nullptr);
            break;
        }
        if (compareCertHash(*hash, own))
        {
            cert = candidate.release();
            status = 0;
            break;
        }
    }
    return status;
}

// Turns the text into a CERT_HASH and leaves the search to the overload above. At most 129
// characters are accepted, which is 64 whole bytes.
long CCertStore::OpenCertificate(const std::string& hexFingerprint, CCertificate*& cert, eHashAlg alg)
{
    if (hexFingerprint.empty() || hexFingerprint.size() >= 130)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CERT_HASH hash;
    unsigned int length = sizeof(hash.hash);
    // Dividing and multiplying by 2 rounds down to whole bytes: 40 characters give 20 bytes, and
    // 41 also pass 40 digits. length carries the capacity of the array into the conversion.
    long status = CBinHex::hex2bin(hexFingerprint.c_str(), static_cast<unsigned int>(hexFingerprint.size() / 2 * 2),
                                   hash.hash, length);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CBinHex::hex2bin", status, nullptr, nullptr);
        return status;
    }
    hash.hashAlg = alg;
    hash.hashLen = static_cast<unsigned int>(hexFingerprint.size() / 2);
    status = OpenCertificate(&hash, cert);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertStore::OpenCertificate", status, nullptr, nullptr);
    }
    return status;
}

bool CCertStore::compareCertHash(const CERT_HASH& a, const CERT_HASH& b)
{
    // The length is checked against the array before std::equal reads it. As both lengths are
    // equal by then, the one bound covers both arrays.
    return a.hashAlg == b.hashAlg && a.hashLen == b.hashLen && a.hashLen <= sizeof(a.hash) &&
           std::equal(a.hash, a.hash + a.hashLen, b.hash);
}

// Replaces the earlier pins instead of adding to them, so an empty list removes them all.
void CCertStore::SetCertificatePinList(const std::list<std::string>& pins)
{
    m_certPinList = pins;
}

// Reduces an OCSP client failure to the certificate status reported for it. There is no branch for
// success, so it is meant for failures only. Codes without a branch of their own end as
// CERTIFICATE_ERROR_VERIFY_OCSP_CLIENT_ERROR.
long CCertStore::GetCertificateStatusCode(long ocspStatus)
{
    const auto index = static_cast<unsigned long>(ocspStatus) & 0xFFFF;
    // Passed through unchanged. It is tested ahead of the family, because a code outside family
    // 0x24 would otherwise become the general client error.
    if (ocspStatus == CERTIFICATE_ERROR_OCSP_RESPONDER_NOT_FOUND)
    {
        return CERTIFICATE_ERROR_OCSP_RESPONDER_NOT_FOUND;
    }
    if (StatusFamily(ocspStatus) != 0x24)
    {
        return CERTIFICATE_ERROR_VERIFY_OCSP_CLIENT_ERROR;
    }
    if (ocspStatus == OCSPCLIENT_ERROR_TIMEOUT)
    {
        return CERTIFICATE_ERROR_VERIFY_OCSP_RESPONDER_TIMEOUT;
    }
    // The index is the low 16 bits of the status, so 0x0D falls in this range and 0x10 does not.
    // This range and the one further down depend on how the OCSP client codes are numbered. A
    // named code whose index lay in this range would never reach its own test below.
    if (index >= 0x0B && index <= 0x0F)
    {
        return CERTIFICATE_ERROR_VERIFY_OCSP_REQUEST_ERROR;
    }
    if (ocspStatus == OCSPCLIENT_ERROR_RESPONSE_STATUS_REVOKED)
    {
        return CERTIFICATE_ERROR_VERIFY_REVOKED;
    }
    if (ocspStatus == OCSPCLIENT_ERROR_RESPONSE_STATUS_UNKNOWN)
    {
        return CERTIFICATE_ERROR_VERIFY_CONFIRM_NO_REVOKE_INFO;
    }
    if (ocspStatus == OCSPCLIENT_ERROR_PARSING_URL)
    {
        return CERTIFICATE_ERROR_VERIFY_OCSP_PARSING_URL;
    }
    if (ocspStatus == OCSPCLIENT_ERROR_SIGNER_CERTIFICATE_NOT_FOUND ||
        ocspStatus == OCSPCLIENT_ERROR_ISSUER_CERTIFICATE_NOT_FOUND)
    {
        return CERTIFICATE_ERROR_VERIFY_OCSP_CERTIFICATE_NOT_FOUND;
    }
    if (index >= 0x1C && index <= 0x20)
    {
        return CERTIFICATE_ERROR_VERIFY_OCSP_CERT_VERIFY_ERROR;
    }
    return CERTIFICATE_ERROR_VERIFY_OCSP_CLIENT_ERROR;
}

// Several statuses share one reason, so the way back through GetStatusCodeFromConfirmReasons need
// not give the same status. The four key usage codes, for example, all become
// CERT_CONFIRM_WRONG_USAGE.
unsigned int CCertStore::GetConfirmReasonFromStatusCode(long status)
{
    switch (status)
    {
    case 0:
        return 0;
    case CERTIFICATE_ERROR_VERIFY_NAME_FAILED:
    case CERTIFICATE_ERROR_VERIFY_SAN_NOT_FOUND:
        return CERT_CONFIRM_NAME_MISMATCH;
    case CERTIFICATE_ERROR_EXPIRED:
        return CERT_CONFIRM_EXPIRED;
    case CERTIFICATE_ERROR_NOT_VALID_YET:
        return CERT_CONFIRM_NOT_YET_VALID;
    case CERTIFICATE_ERROR_VERIFY_REVOKED_ASKUSER:
    case CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED:
    case CERTIFICATE_ERROR_VERIFY_CHAIN_POLICY_FAILED_ASKUSER:
    case CERTIFICATE_ERROR_BUILD_CHAIN_FAILED:
        return CERT_CONFIRM_UNTRUSTED;
    case CERTIFICATE_ERROR_VERIFY_KEYUSAGE_FAILED:
    case CERTIFICATE_ERROR_VERIFY_KEYUSAGE_NOT_FOUND:
    case CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_FAILED:
    case CERTIFICATE_ERROR_VERIFY_ENHKEYUSAGE_NOT_FOUND:
        return CERT_CONFIRM_WRONG_USAGE;
    case CERTIFICATE_ERROR_VERIFY_REVOKED:
        return CERT_CONFIRM_REVOKED;
    case CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT:
        return CERT_CONFIRM_NOT_FIPS;
    case CERTIFICATE_ERROR_VERIFY_CONFIRM_NO_REVOKE_INFO:
        return CERT_CONFIRM_NO_REVOCATION_INFO;
    case CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED:
        return CERT_CONFIRM_PIN;
    case CERTIFICATE_ERROR_VERIFY_OCSP_RESPONDER_TIMEOUT:
        return CERT_CONFIRM_OCSP_TIMEOUT;
    case CERTIFICATE_ERROR_VERIFY_OCSP_CERTIFICATE_NOT_FOUND:
        return CERT_CONFIRM_OCSP_NOT_FOUND;
    case CERTIFICATE_ERROR_VERIFY_OCSP_CERT_VERIFY_ERROR:
        return CERT_CONFIRM_OCSP_UNTRUSTED;
    case CERTIFICATE_ERROR_VERIFY_OCSP_PARSING_URL:
        return CERT_CONFIRM_OCSP_URL;
    case CERTIFICATE_ERROR_VERIFY_OCSP_REQUEST_ERROR:
        return CERT_CONFIRM_OCSP_REQUEST;
    case CERTIFICATE_ERROR_VERIFY_OCSP_CLIENT_ERROR:
        return CERT_CONFIRM_OCSP_CLIENT;
    default:
        // A status without a case is still reported as a reason, never as 0, so a failure does not
        // pass for success. A new status needs a case above to get a more exact reason.
        VQC_LOG_RETURN_CODE('I', "GetConfirmReasonFromStatusCode", status, nullptr, "unhandled status code conversion");
        return CERT_CONFIRM_OTHER;
    }
}

long CCertStore::GetStatusCodeFromConfirmReasons(unsigned int reasons)
{
    // The order is the priority: the first row that shares a bit with reasons decides. With both
    // CERT_CONFIRM_NOT_FIPS and CERT_CONFIRM_REVOKED set, the result is
    // CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT. The mask stands last so that the status that lets the
    // user be asked is given only when no row before it matched.
    static const std::pair<unsigned int, long> kOrder[] = {
        {CERT_CONFIRM_NOT_FIPS, CERTIFICATE_ERROR_NOT_FIPS_COMPLIANT},
        {CERT_CONFIRM_REVOKED, CERTIFICATE_ERROR_VERIFY_REVOKED},
        {CERT_CONFIRM_KEY_TOO_SHORT, CERTIFICATE_ERROR_VERIFY_KEYSIZE_FAILED},
        {CERT_CONFIRM_DISTRUSTED, CERTIFICATE_ERROR_EXPLICITLY_DISTRUSTED},
        {CERT_CONFIRM_SIGNATURE_ALGORITHM, CERTIFICATE_ERROR_VERIFY_SIGNATURE_ALGORITHM_FAILED},
        {CERT_CONFIRM_SIGNATURE, CERTIFICATE_ERROR_VERIFY_SIGNATURE},
        {CERT_CONFIRM_NAME_CHECK, CERTIFICATE_ERROR_VERIFY_INVALID_NAME},
        {CERT_CONFIRM_POLICY, CERTIFICATE_ERROR_VERIFY_INVALID_POLICY},
        {CERT_CONFIRM_MALFORMED, CERTIFICATE_ERROR_VERIFY_MALFORMED},
        {CERT_CONFIRM_PIN, CERTIFICATE_ERROR_VERIFY_CERT_PIN_CHECK_FAILED},
        {0xFC083F, CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED_ASKUSER},
    };
    for (const auto& [bits, status] : kOrder)
    {
        if ((reasons & bits) != 0)
        {
            return status;
        }
    }
    // Bits that no row covers still count as a failure; only an empty set of reasons gives 0.
    return reasons != 0 ? CERTIFICATE_ERROR_VERIFY_SERVERCERT_FAILED : 0;
}

std::list<std::string> CCertStore::GetConfirmReasonStrings(unsigned int reasons, bool translate)
{
    std::list<std::string> texts;
    bool complete = true;
    // Goes from the lowest bit up, which fixes the order of the texts: 0x5 looks up 0x1 and then
    // 0x4. The shift finally pushes the bit out of the unsigned value, and the resulting 0 ends
    // the loop.
    for (unsigned int bit = 1; bit != 0 && complete; bit <<= 1)
    {
        if ((reasons & bit) == 0)
        {
            continue;
        }
        std::string text;
        const long status = translateFromMap(bit, text);
        if (status != 0)
        {
            // The walk ends here; what it gathered is handed out translated.
            VQC_LOG_RETURN_CODE('W', "translateFromMap", status, nullptr, nullptr);
            complete = false;
        }
        else
        {
            texts.push_back(text);
        }
    }
    if (translate || !complete)
    {
        for (std::string& text : texts)
        {
            text = UITranslator::Translate(text);
        }
    }
    return texts;
}

// The mask leaves the bits 0x100, 0x1000 and 0x2000. Clearing the others first also keeps a reason
// without a text among them from ending the walk early.
std::list<std::string> CCertStore::GetFIPSReasonStrings(unsigned int reasons)
{
    return GetConfirmReasonStrings(reasons & 0x3100, true);
}

// Writes all reasons as one log message, each on its own line after a tab; an expired certificate
// alone gives "\n\tCertificate has expired.\n". Without reasons the success message is logged.
void CCertStore::LogConfirmReasonStrings(unsigned int reasons, bool translate)
{
    if (reasons == 0)
    {
        CAppLog::LogMessage(MID_QVXCOMMONCRYPT_I_SERVER_CERT_SUCCESS);
        return;
    }
    std::string text = "\n";
    for (const auto& line : GetConfirmReasonStrings(reasons, translate))
    {
        text += "\t" + line + "\n";
    }
    CAppLog::LogMessage(MID_QVXCOMMONCRYPT_I_SERVER_CERT_ERRORS, text.c_str());
}

// True for those certificate statuses that the user may be asked to decide on.
bool CCertStore::IsAskUserStatus(long status)
{
    // The indexes below have meaning only within family 0x21; the same low bits in another family
    // are a different status.
    if (StatusFamily(status) != 0x21)
    {
        return false;
    }
    const auto index = static_cast<unsigned long>(status) & 0xFFFF;
    // Accepts 0x10, 0x12 to 0x17, 0x28, 0x2A and 0x3B to 0x41, ends included: 0x17 is accepted,
    // 0x11 and 0x18 are not. The values follow the numbering of the status codes, so renumbering
    // those, or adding another status of this kind, means changing this line.
    return index == 0x10 || (index >= 0x12 && index <= 0x17) || index == 0x28 || index == 0x2A ||
           (index >= 0x3B && index <= 0x41);
}
