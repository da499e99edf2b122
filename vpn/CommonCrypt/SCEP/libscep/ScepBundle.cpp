/*
 * Sorts the certificates of a SCEP CA's answer into CA, encryption and signature roles and keeps
 * them as a bundle, with helpers for stacks, PEM text, stores, fingerprints and logging. PEM text
 * goes through pem_to_stack to scep_stack_to_bundle, which reads key usages, checks issuers if
 * asked, and hands its picks to scep_cert_bundle_new_with_check_policy. That function copies them
 * into the bundle's own stack, and x509_stack_union then adds the rest. Role pointers and the
 * finders' results are borrowed from a stack and must not outlive it. Verification reports success
 * as 3, the stack operations as 1.
 */
#include "CommonCrypt/SCEP/libscep/ScepBundle.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <set>

#include "CommonCrypt/SCEP/libscep/ScepHelpers.h"
#include "CommonCrypt/SCEP/libscep/ScepLogging.h"

namespace
{
// OpenSSL's bit for digital signature is 0x80 and the one for key encipherment 0x20, so a
// certificate allowed both has at least 0xA0.
constexpr unsigned long kDigitalSignature = KU_DIGITAL_SIGNATURE;
constexpr unsigned long kKeyEncipherment = KU_KEY_ENCIPHERMENT;

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The key-usage bits of a certificate, 0 without the extension.
unsigned long keyUsage(X509* certificate)
{
    // The flag has to be tested first: without the extension X509_get_key_usage answers with all
    // bits set, and such a certificate would then pass as general.
    if (certificate == nullptr || (X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) == 0)
    {
        return 0;
    }
    return X509_get_key_usage(certificate);
}

// Both bits must be set, other bits do not matter: 0xA0 and 0xE0 are general, 0x80 or 0x20 alone
// is not.
bool isGeneral(unsigned long usage)
{
    return (usage & kDigitalSignature) != 0 && (usage & kKeyEncipherment) != 0;
}

std::string hex(const unsigned char* bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t index = 0; index < length; ++index)
    {
        // High half first, then the low half, so the byte 0x3F becomes "3F" and every byte gives
        // exactly two characters.
        out += kDigits[bytes[index] >> 4];
        out += kDigits[bytes[index] & 0x0F];
    }
    return out;
}

// The issuer of certificate among the candidates, checked by signature.
X509* findIssuer(const std::vector<X509*>& candidates, X509* certificate)
{
    X509* issuer = nullptr;
    for (X509* candidate : candidates)
    {
        // The name alone picks the candidate and the search ends at the first match; the signature
        // is checked afterwards, on that one only. The result is borrowed from the candidates.
        if (X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(certificate)) == 0)
        {
            issuer = candidate;
            break;
        }
    }
    if (issuer == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "No issuing cert found to verify against.");
        return nullptr;
    }
    if (scep_verify_cert(issuer, certificate) != 3)
    {
        scep_log(SCEP_LOG_ERROR, "Signature cert did not verify.");
        return nullptr;
    }
    return issuer;
}

// Walks up from the CA certificate as far as the answer allows; only logs.
void walkChain(STACK_OF(X509) * stack, X509* start)
{
    // Holds the certificates already visited. Issuers are looked up in the same stack, so
    // comparing pointers is enough to notice a return to one of them; without this, A issued by B
    // and B issued by A would loop forever.
    std::set<X509*> seen;
    X509* current = start;
    // The walk ends without a message at a certificate whose subject equals its issuer, the top of
    // the chain. Each early return below logs its reason, and the caller goes on either way.
    while (X509_NAME_cmp(X509_get_subject_name(current), X509_get_issuer_name(current)) != 0)
    {
        if (!seen.insert(current).second)
        {
            scep_log(SCEP_LOG_ERROR, "CA certificates of the reply issue each other in a circle.");
            return;
        }
        X509* issuer = X509_find_by_subject(stack, X509_get_issuer_name(current));
        if (issuer == nullptr)
        {
            scep_log(SCEP_LOG_ERROR, "CA cert is not self-signed, but no higher cert given in reply.");
            return;
        }
        if (X509_check_ca(issuer) == 0)
        {
            scep_log(SCEP_LOG_ERROR, "Next cert turns out not to be a CA cert.");
            return;
        }
        if (scep_verify_cert(issuer, current) != 3)
        {
            scep_log(SCEP_LOG_ERROR, "current cert did not verify.");
            return;
        }
        current = issuer;
    }
}
// The certificate's first extension of the NID.
X509_EXTENSION* scep_find_extension_in(X509* certificate, int nid)
{
    // Passing -1 starts the search at the first extension, and a negative result means there is
    // none of this kind.
    const int index = X509_get_ext_by_NID(certificate, nid, -1);
    return index >= 0 ? X509_get_ext(certificate, index) : nullptr;
}
} // namespace

ScepBundlePtr scep_cert_bundle_new(X509* ca, X509* encryptionOrGeneral, X509* signature)
{
    return scep_cert_bundle_new_with_check_policy(ca, encryptionOrGeneral, signature, false);
}

ScepBundlePtr scep_cert_bundle_new_with_check_policy(X509* ca, X509* encryptionOrGeneral, X509* signature,
                                                     bool allowNonCa)
{
    // With purpose -1 OpenSSL only parses and caches the extensions, and a negative answer means
    // that this failed. It comes first because the key usages and the CA test below are read from
    // that cached data.
    if (signature != nullptr && X509_check_purpose(signature, -1, 0) < 0)
    {
        scep_log(SCEP_LOG_ERROR, "Could not check purpose of sigcert");
        return nullptr;
    }
    if (encryptionOrGeneral != nullptr && X509_check_purpose(encryptionOrGeneral, -1, 0) < 0)
    {
        scep_log(SCEP_LOG_ERROR, "Could not check purpose of enccert_or_usage");
        return nullptr;
    }
    if (ca != nullptr && X509_check_purpose(ca, -1, 0) < 0)
    {
        scep_log(SCEP_LOG_ERROR, "Could not check purpose of cacert");
        return nullptr;
    }
    const unsigned long signatureUsage = keyUsage(signature);
    const unsigned long encryptionUsage = keyUsage(encryptionOrGeneral);

    auto bundle = std::make_unique<scep_cert_bundle_t>();
    bundle->certificates.reset(sk_X509_new_null());
    if (bundle->certificates == nullptr)
    {
        return nullptr;
    }
    STACK_OF(X509)* stack = bundle->certificates.get();
    if (ca != nullptr)
    {
        // X509_check_ca answers 0 for a certificate that is no CA and different non-zero values
        // for the ways to be one, so only 0 is tested.
        if (X509_check_ca(ca) == 0)
        {
            if (!allowNonCa)
            {
                scep_log(SCEP_LOG_ERROR, "Certificate is not a CA cert");
                return nullptr;
            }
            scep_log(SCEP_LOG_WARN, "Certificate is not a CA cert, assuming SCEP proxy.");
        }
        // The bundle keeps its own copy, so the caller's certificate may be freed afterwards. The
        // pointer stays valid as long as the bundle's stack holds the copy.
        bundle->caCert = sk_X509_dup_push(stack, ca);
        if (bundle->caCert == nullptr)
        {
            return nullptr;
        }
    }
    // The order of these cases matters. One certificate given alone must be general, in whichever
    // parameter it comes; two general ones are refused before the pair case, which they would also
    // satisfy. For example, encryption usage 0x20 with signature usage 0x80 makes a pair, as does
    // 0xA0 with 0x80, while 0x80 alone is refused. With neither given, no case applies and the
    // kind stays SCEP_BUNDLE_CA_ONLY.
    if (encryptionOrGeneral != nullptr && signature == nullptr && isGeneral(encryptionUsage))
    {
        bundle->encryptionCert = sk_X509_dup_push(stack, encryptionOrGeneral);
        bundle->kind = SCEP_BUNDLE_GENERAL_RA;
    }
    else if (signature != nullptr && encryptionOrGeneral == nullptr && isGeneral(signatureUsage))
    {
        bundle->encryptionCert = sk_X509_dup_push(stack, signature);
        bundle->kind = SCEP_BUNDLE_GENERAL_RA;
    }
    else if (signature != nullptr && encryptionOrGeneral != nullptr && isGeneral(signatureUsage) &&
             isGeneral(encryptionUsage))
    {
        scep_log(SCEP_LOG_ERROR, "certs passed in are both general usage.");
        return nullptr;
    }
    else if (signature != nullptr && encryptionOrGeneral != nullptr && (encryptionUsage & kKeyEncipherment) != 0 &&
             (signatureUsage & kDigitalSignature) != 0)
    {
        bundle->encryptionCert = sk_X509_dup_push(stack, encryptionOrGeneral);
        bundle->signatureCert = sk_X509_dup_push(stack, signature);
        bundle->kind = SCEP_BUNDLE_ENC_SIG_PAIR;
    }
    else if (signature != nullptr || encryptionOrGeneral != nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "certs passed in are neither general purpose nor encryption/signature pair");
        return nullptr;
    }
    // The copies made in the cases above were not checked there. A role that the kind promises but
    // whose copy failed is caught here, so scep_enccert_get and scep_sigcert_get do not silently
    // fall back to the CA certificate.
    if ((bundle->kind != SCEP_BUNDLE_CA_ONLY && bundle->encryptionCert == nullptr) ||
        (bundle->kind == SCEP_BUNDLE_ENC_SIG_PAIR && bundle->signatureCert == nullptr))
    {
        return nullptr;
    }
    bundle->count = sk_X509_num(stack);
    return bundle;
}

int scep_cert_bundle_count(const scep_cert_bundle_t* bundle)
{
    return bundle != nullptr ? bundle->count : 0;
}

STACK_OF(X509) * scep_cert_bundle_sk(const scep_cert_bundle_t* bundle)
{
    return bundle != nullptr ? bundle->certificates.get() : nullptr;
}

X509* scep_cacert_get(const scep_cert_bundle_t* bundle)
{
    return bundle != nullptr ? bundle->caCert : nullptr;
}

// Falls back to the CA certificate when there is no separate encryption certificate. The result
// can still be null, for a null bundle or one built without a CA.
X509* scep_enccert_get(const scep_cert_bundle_t* bundle)
{
    if (bundle == nullptr)
    {
        return nullptr;
    }
    if (bundle->kind != SCEP_BUNDLE_CA_ONLY && bundle->encryptionCert != nullptr)
    {
        return bundle->encryptionCert;
    }
    return bundle->caCert;
}

X509* scep_sigcert_get(const scep_cert_bundle_t* bundle)
{
    if (bundle == nullptr)
    {
        return nullptr;
    }
    // A general certificate is stored only in encryptionCert, even when it was passed as the
    // signature, so for this kind the signer is read from that field.
    if (bundle->kind == SCEP_BUNDLE_GENERAL_RA && bundle->encryptionCert != nullptr)
    {
        return bundle->encryptionCert;
    }
    if (bundle->kind == SCEP_BUNDLE_ENC_SIG_PAIR && bundle->signatureCert != nullptr)
    {
        return bundle->signatureCert;
    }
    return bundle->caCert;
}

// Works in three steps: sort the certificates by CA status and key usage, choose the CA, then
// build a bundle of copies. The raw pointers used on the way are borrowed from the stack, which is
// left unchanged.
ScepBundlePtr scep_stack_to_bundle(STACK_OF(X509) * stack, bool verify)
{
    const int total = stack != nullptr ? sk_X509_num(stack) : 0;
    if (total <= 0)
    {
        scep_log(SCEP_LOG_ERROR, "No certs passed in.");
        return nullptr;
    }
    std::vector<X509*> caCerts;
    X509* general = nullptr;
    X509* signature = nullptr;
    X509* encryption = nullptr;
    for (int index = 0; index < total; ++index)
    {
        X509* certificate = sk_X509_value(stack, index);
        scep_log_cert_info(certificate, SCEP_HASH_SHA1);
        X509_check_purpose(certificate, -1, 0);
        if (X509_check_ca(certificate) != 0)
        {
            // Equal CA certificates count once. Otherwise an answer that carries the same CA twice
            // would have two entries in caCerts and be refused below as ambiguous.
            bool known = false;
            for (X509* other : caCerts)
            {
                known = known || X509_cmp(other, certificate) == 0;
            }
            if (!known)
            {
                caCerts.push_back(certificate);
            }
            continue;
        }
        const unsigned long usage = keyUsage(certificate);
        const bool signs = (usage & kDigitalSignature) != 0;
        const bool enciphers = (usage & kKeyEncipherment) != 0;
        if (!signs && !enciphers)
        {
            scep_log(SCEP_LOG_ERROR, "Unknown cert type in reply");
            continue;
        }
        // Points at the variable for this usage: 0xA0 selects general, 0x80 signature and 0x20
        // encryption. The messages below only log; the assignment after them still runs, so the
        // last certificate of a kind is the one used.
        X509** slot = signs && enciphers ? &general : (signs ? &signature : &encryption);
        if (*slot != nullptr)
        {
            scep_log(SCEP_LOG_ERROR, slot == &general ? "Multiple general usage certs in reply?!"
                                                      : (slot == &signature ? "Multiple signature certs in reply?!"
                                                                            : "Multiple encryption certs in reply?!"));
        }
        else if ((slot == &general && (signature != nullptr || encryption != nullptr)) ||
                 (slot != &general && general != nullptr))
        {
            scep_log(SCEP_LOG_ERROR, "Both general-usage and sig/enc certs!");
        }
        *slot = certificate;
    }

    X509* ca = nullptr;
    // Issuers are checked only if asked and if there is something to check against. A single
    // certificate, or a call without verify, goes to the other branch, where having no CA is
    // allowed but more than one is not.
    if (verify && total > 1)
    {
        if (general != nullptr)
        {
            ca = findIssuer(caCerts, general);
            if (ca == nullptr)
            {
                return nullptr;
            }
        }
        else if (signature != nullptr && encryption != nullptr)
        {
            X509* signatureIssuer = findIssuer(caCerts, signature);
            // The second lookup is skipped once the first has failed, so only one failure is
            // logged.
            X509* encryptionIssuer = signatureIssuer != nullptr ? findIssuer(caCerts, encryption) : nullptr;
            if (signatureIssuer == nullptr || encryptionIssuer == nullptr)
            {
                return nullptr;
            }
            // Comparing pointers is enough, since both results come from caCerts, where equal
            // certificates were merged.
            if (signatureIssuer != encryptionIssuer)
            {
                scep_log(SCEP_LOG_ERROR, "encryption cert and signature cert have different issuers!");
                return nullptr;
            }
            ca = signatureIssuer;
        }
        else
        {
            // An answer without any RA certificate also gets here. The same CA sent twice, for
            // example, leaves one entry in caCerts and is accepted as a CA-only bundle. A lone
            // signature or encryption certificate passes this point too, but is refused when the
            // bundle is built.
            scep_log(SCEP_LOG_ERROR, "We have only have one of sig or enc, but need both.");
            if (caCerts.size() != 1)
            {
                scep_log(SCEP_LOG_ERROR, caCerts.empty() ? "No CA certificate found in the bundle."
                                                         : "Multiple cacerts provided. How do I choose?");
                return nullptr;
            }
            ca = caCerts.front();
        }
        if (X509_check_ca(ca) == 0)
        {
            scep_log(SCEP_LOG_ERROR, "CA cert turns out not to be a CA cert.");
            return nullptr;
        }
        // The result for the caller does not depend on this walk, which only leaves messages about
        // gaps further up the chain.
        walkChain(stack, ca);
    }
    else
    {
        if (caCerts.size() > 1)
        {
            scep_log(SCEP_LOG_ERROR, "Multiple cacerts provided. How do I choose?");
            return nullptr;
        }
        ca = caCerts.empty() ? nullptr : caCerts.front();
    }
    ScepBundlePtr bundle =
        scep_cert_bundle_new_with_check_policy(ca, general != nullptr ? general : encryption, signature, false);
    // The bundle so far holds only the chosen certificates. The union adds copies of the others,
    // such as higher CAs, and skips the chosen ones because it compares contents, not pointers.
    if (bundle == nullptr || x509_stack_union(stack, bundle->certificates.get()) != 1)
    {
        return nullptr;
    }
    return bundle;
}

ScepX509StackPtr pem_to_stack(const std::string& text)
{
    // The BIO reads straight from the text's memory without copying it, so the text must stay
    // unchanged until reading is done.
    BioPtr input(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    ScepX509StackPtr stack(sk_X509_new_null());
    if (input == nullptr || stack == nullptr)
    {
        return nullptr;
    }
    // Text between PEM blocks is skipped. Reading stops at the end of the text or at the first
    // block that cannot be read, and the certificates found before that are kept.
    while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr))
    {
        if (sk_X509_push(stack.get(), certificate) == 0)
        {
            // The stack has not taken the certificate when the push fails, so it is freed here;
            // those pushed earlier go with the stack.
            X509_free(certificate);
            return nullptr;
        }
    }
    // The loop ends through a failed read, which leaves an entry in OpenSSL's error queue.
    // Clearing it keeps a later check of the queue from taking it for a real failure.
    ERR_clear_error();
    return sk_X509_num(stack.get()) > 0 ? std::move(stack) : nullptr;
}

std::string stack_to_pem(STACK_OF(X509) * stack)
{
    if (stack == nullptr || sk_X509_num(stack) == 0)
    {
        scep_log(SCEP_LOG_ERROR, "No Certificates in stack.");
        return {};
    }
    BioPtr output(BIO_new(BIO_s_mem()));
    if (output == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "Could not write pem cert to mem: %s", std::strerror(errno));
        return {};
    }
    for (int index = 0; index < sk_X509_num(stack); ++index)
    {
        if (PEM_write_bio_X509(output.get(), sk_X509_value(stack, index)) != 1)
        {
            scep_log(SCEP_LOG_ERROR, "Could not convert x509 to pem");
            return {};
        }
    }
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed
    // on return. The length is passed along because the buffer has no terminating zero.
    const long length = BIO_get_mem_data(output.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

ScepBundlePtr scep_pem_to_bundle(const std::string& text, bool verify)
{
    ScepX509StackPtr stack = pem_to_stack(text);
    return stack != nullptr ? scep_stack_to_bundle(stack.get(), verify) : nullptr;
}

std::string scep_bundle_to_pem(const scep_cert_bundle_t* bundle)
{
    return stack_to_pem(scep_cert_bundle_sk(bundle));
}

ScepStorePtr bundle_to_store(const scep_cert_bundle_t* bundle)
{
    STACK_OF(X509)* stack = scep_cert_bundle_sk(bundle);
    if (stack == nullptr || sk_X509_num(stack) == 0)
    {
        return nullptr;
    }
    ScepStorePtr store(X509_STORE_new());
    if (store == nullptr)
    {
        return nullptr;
    }
    // These names belong to certificates in the bundle's stack, which outlives this list, so
    // nothing is freed. Of several certificates with one subject, the first in the stack goes into
    // the store, and the CA copy is pushed before the RA copies.
    std::vector<X509_NAME*> subjects;
    for (int index = 0; index < sk_X509_num(stack); ++index)
    {
        X509* certificate = sk_X509_value(stack, index);
        bool known = false;
        for (X509_NAME* subject : subjects)
        {
            known = known || X509_NAME_cmp(subject, X509_get_subject_name(certificate)) == 0;
        }
        if (known)
        {
            continue;
        }
        if (X509_STORE_add_cert(store.get(), certificate) != 1)
        {
            return nullptr;
        }
        subjects.push_back(X509_get_subject_name(certificate));
    }
    return store;
}

int scep_verify_cert(X509* issuer, X509* certificate)
{
    // X509_check_issued compares names and the related extensions but no signature, so the
    // signature is verified separately with the issuer's key. X509_verify can also return a
    // negative value on error, hence the comparison with 1.
    if (issuer == nullptr || certificate == nullptr || X509_check_issued(issuer, certificate) != X509_V_OK)
    {
        return 0;
    }
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    return key != nullptr && X509_verify(certificate, key) == 1 ? 3 : 0;
}

std::string scep_cert_fingerprint(X509* certificate, int hashSelector)
{
    // Selector 0 is refused here, while scep_cert_info_bio turns it into SHA-1 before calling.
    if (hashSelector == 0)
    {
        scep_log(SCEP_LOG_ERROR, "No hash algorithm type specified in scep_key_fingerprint.");
        return {};
    }
    const EVP_MD* digest = scep_hashalg(hashSelector);
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (certificate == nullptr || digest == nullptr || X509_digest(certificate, digest, bytes, &length) != 1)
    {
        scep_log(SCEP_LOG_ERROR, "X509-digest failed.");
        return {};
    }
    return hex(bytes, length);
}

int scep_cert_verify_fingerprint(X509* certificate, const char* text, int hashSelector)
{
    if (text == nullptr || *text == '\0')
    {
        return 0;
    }
    const std::string fingerprint = scep_cert_fingerprint(certificate, hashSelector);
    // The comparison is exact: the text needs upper-case digits and no separators, so "AB:CD" or
    // "abcd" does not match "ABCD". For SHA-1 that means 40 characters. A failed digest gives an
    // empty fingerprint, which never matches.
    return !fingerprint.empty() && fingerprint == text ? 3 : 0;
}

std::string scep_fingerprint(const unsigned char* bytes, std::size_t length, int selector)
{
    const EVP_MD* digest = scep_hashalg(selector);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    // A null pointer is accepted only together with length 0, which gives the digest of empty
    // input.
    if (digest == nullptr || (bytes == nullptr && length > 0) ||
        EVP_Digest(bytes, length, out, &outLength, digest, nullptr) != 1)
    {
        return {};
    }
    return hex(out, outLength);
}

std::string key_fingerprint(EVP_PKEY* key, int selector)
{
    unsigned char* der = nullptr;
    // With der null on entry, i2d_PUBKEY allocates the buffer itself. It has to be released with
    // OPENSSL_free, after the digest has been taken.
    const int length = key != nullptr ? i2d_PUBKEY(key, &der) : 0;
    if (length <= 0)
    {
        scep_log(SCEP_LOG_ERROR, "error allocating memory");
        return {};
    }
    std::string fingerprint = scep_fingerprint(der, static_cast<std::size_t>(length), selector);
    OPENSSL_free(der);
    return fingerprint;
}

X509* sk_X509_dup_push(STACK_OF(X509) * stack, X509* certificate)
{
    if (stack == nullptr || certificate == nullptr)
    {
        return nullptr;
    }
    X509* copy = X509_dup(certificate);
    if (copy == nullptr || sk_X509_push(stack, copy) == 0)
    {
        // Serves both failures: X509_free ignores null when the copy failed, and frees the copy
        // when the push did. The caller's certificate is untouched.
        X509_free(copy);
        return nullptr;
    }
    return copy;
}

int x509_stack_union(STACK_OF(X509) * from, STACK_OF(X509) * into)
{
    for (int index = 0; from != nullptr && index < sk_X509_num(from); ++index)
    {
        X509* certificate = sk_X509_value(from, index);
        bool known = false;
        // The size of into is read again for each certificate, so copies just added are compared
        // too, and a certificate that occurs twice in from is added once. After a failure, into
        // keeps what was added so far.
        for (int other = 0; other < sk_X509_num(into) && !known; ++other)
        {
            known = X509_cmp(sk_X509_value(into, other), certificate) == 0;
        }
        if (!known && sk_X509_dup_push(into, certificate) == nullptr)
        {
            return 0;
        }
    }
    return 1;
}

int sk_X509_push_uniq(STACK_OF(X509) * stack, X509* certificate)
{
    if (stack == nullptr || certificate == nullptr)
    {
        return 0;
    }
    if (find_cert_by_cert(stack, certificate) != nullptr)
    {
        // The caller's reference is used up although nothing was pushed, so the pointer must not
        // be used after a result of 1. When the result is 0, the certificate still belongs to the
        // caller.
        X509_free(certificate);
        return 1;
    }
    return sk_X509_push(stack, certificate) > 0 ? 1 : 0;
}

int x509_stack_merge(STACK_OF(X509) * from, STACK_OF(X509) * into)
{
    int result = 1;
    // Each certificate is taken out before it is handed on, so it never has two owners. A failed
    // push does not end the loop: the certificate is freed, the result becomes 0 and the rest is
    // still moved.
    while (from != nullptr && sk_X509_num(from) > 0)
    {
        X509* certificate = sk_X509_shift(from);
        if (sk_X509_push_uniq(into, certificate) != 1)
        {
            X509_free(certificate);
            result = 0;
        }
    }
    // Frees just the container, which is empty by now. The caller must not use from again,
    // whatever the result.
    sk_X509_free(from);
    return result;
}

ScepX509StackPtr scep_bundle_to_stack(ScepBundlePtr bundle)
{
    // Moving the stack out keeps the certificates alive while the record is destroyed on return.
    // Pointers obtained earlier from scep_cacert_get and its siblings stay valid as long as the
    // new owner keeps the stack.
    return bundle != nullptr ? std::move(bundle->certificates) : nullptr;
}

X509* find_cert_by_subject(STACK_OF(X509) * stack, X509_NAME* name)
{
    return stack != nullptr && name != nullptr ? X509_find_by_subject(stack, name) : nullptr;
}

X509* find_cert_by_cert(STACK_OF(X509) * stack, X509* certificate)
{
    for (int index = 0; stack != nullptr && certificate != nullptr && index < sk_X509_num(stack); ++index)
    {
        if (X509_cmp(sk_X509_value(stack, index), certificate) == 0)
        {
            return sk_X509_value(stack, index);
        }
    }
    return nullptr;
}

X509* find_p7_cert_by_key(PKCS7* p7, EVP_PKEY* key)
{
    // A message that is not signed data, or has no certificates, gives a null stack, which the
    // finder answers with null. The same holds for the two functions below.
    return find_cert_by_key(find_certs_p7(p7), key);
}

X509* find_p7_cert_by_serial(PKCS7* p7, const ASN1_INTEGER* serial)
{
    return find_cert_by_serial(find_certs_p7(p7), serial);
}

X509* find_p7_cert_by_subject(PKCS7* p7, X509_NAME* name)
{
    return find_cert_by_subject(find_certs_p7(p7), name);
}

bool scep_name_is_ra(X509_NAME* name)
{
    char value[1024] = {};
    // A negative result means that the name has no such entry. Values are cut to 1023 characters
    // to fit the buffer.
    if (name == nullptr || X509_NAME_get_text_by_NID(name, NID_organizationalUnitName, value, sizeof(value)) < 0)
    {
        return false;
    }
    return std::strcmp(value, SCEP_RA_ORGANIZATIONAL_UNIT) == 0;
}

std::string scep_x509_ext_to_str(X509_EXTENSION* extension)
{
    BioPtr output(BIO_new(BIO_s_mem()));
    // With flags 0 OpenSSL does not print an extension it cannot interpret, so such an extension
    // also gives an empty string.
    if (extension == nullptr || output == nullptr || X509V3_EXT_print(output.get(), extension, 0, 0) != 1)
    {
        return {};
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(output.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

int scep_cert_info_bio(BIO* output, X509* certificate, int hashSelector)
{
    if (output == nullptr || certificate == nullptr)
    {
        return 0;
    }
    char subject[1024] = {};
    char issuer[1024] = {};
    X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof(subject));
    X509_NAME_oneline(X509_get_issuer_name(certificate), issuer, sizeof(issuer));
    const int selector = hashSelector != 0 ? hashSelector : SCEP_HASH_SHA1;
    const EVP_MD* digest = scep_hashalg(selector);
    // Each later write is guarded by this flag, so after the first failure nothing more is written
    // and the function returns 0.
    bool written = BIO_printf(output, "found certificate with:\n   subject: %s\n", subject) > 0 &&
                   BIO_printf(output, "   issuer: %s\n", issuer) > 0;
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    if (serial != nullptr)
    {
        written =
            written && BIO_printf(output, "   Serial: %lu\n", static_cast<unsigned long>(ASN1_INTEGER_get(serial))) > 0;
    }
    written =
        written && BIO_printf(output, "   %s fingerprint: %s\n", digest != nullptr ? EVP_MD_get0_name(digest) : "",
                              scep_cert_fingerprint(certificate, selector).c_str()) > 0;
    X509_EXTENSION* usage = scep_find_extension_in(certificate, NID_key_usage);
    if (usage != nullptr)
    {
        written = written && BIO_printf(output, "   usage: %s\n", scep_x509_ext_to_str(usage).c_str()) > 0;
    }
    // Writes one byte, the terminating zero of the empty string, so that the buffer of a memory
    // BIO can be read as a C string. The byte counts in the BIO's length, and scep_log_cert_info
    // takes it off again.
    return written && BIO_write(output, "", 1) == 1 ? 1 : 0;
}

X509* find_cert_by_serial(STACK_OF(X509) * stack, const ASN1_INTEGER* serial)
{
    for (int index = 0; stack != nullptr && serial != nullptr && index < sk_X509_num(stack); ++index)
    {
        X509* certificate = sk_X509_value(stack, index);
        if (ASN1_INTEGER_cmp(X509_get0_serialNumber(certificate), serial) == 0)
        {
            return certificate;
        }
    }
    return nullptr;
}

X509* find_cert_by_key(STACK_OF(X509) * stack, EVP_PKEY* key)
{
    for (int index = 0; stack != nullptr && key != nullptr && index < sk_X509_num(stack); ++index)
    {
        X509* certificate = sk_X509_value(stack, index);
        // EVP_PKEY_eq returns negative values for keys it cannot compare, so only 1 counts as
        // equal. The name test passes over self-signed certificates, such as the one a SCEP client
        // may make with the same key to sign its request.
        if (EVP_PKEY_eq(X509_get0_pubkey(certificate), key) == 1 &&
            X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) != 0)
        {
            return certificate;
        }
    }
    return nullptr;
}

STACK_OF(X509) * find_certs_p7(PKCS7* p7)
{
    if (p7 == nullptr || PKCS7_type_is_signed(p7) == 0 || p7->d.sign == nullptr)
    {
        scep_log(SCEP_LOG_ERROR, "wrong PKCS#7 type");
        return nullptr;
    }
    // The stack belongs to the PKCS#7 structure: callers must not free it, and it becomes invalid
    // with p7.
    STACK_OF(X509)* certificates = p7->d.sign->cert;
    if (certificates == nullptr || sk_X509_num(certificates) == 0)
    {
        scep_log(SCEP_LOG_ERROR, "cannot find certificates");
        return nullptr;
    }
    return certificates;
}

void scep_log_cert_info(X509* certificate, int hashSelector)
{
    // The level is tested first, so the digest and the text are not produced when nobody will see
    // them.
    if ((scep_logging_level() & SCEP_LOG_DEBUG) == 0 || certificate == nullptr)
    {
        return;
    }
    BioPtr output(BIO_new(BIO_s_mem()));
    if (output == nullptr || scep_cert_info_bio(output.get(), certificate, hashSelector) != 1)
    {
        return;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(output.get(), &data);
    // Drops the terminating zero that scep_cert_info_bio appended: 201 bytes in the BIO become a
    // text of 200 characters, and 200 is the number logged. A length of 0 stays 0 instead of
    // becoming negative.
    const std::string text(data, static_cast<std::size_t>(length > 0 ? length - 1 : 0));
    scep_log(SCEP_LOG_DEBUG, "%d:%s", static_cast<int>(text.size()), text.c_str());
}
