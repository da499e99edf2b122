/*
 * Turns OpenSSL contexts, X509 stacks and lists, and PKCS7 bundles into DER and passes them to the
 * certificate store behind store(), which does the actual verifying, searching and importing. The
 * VerifyServerCertificate overloads funnel into two: a list becomes a temporary context and a
 * bundle becomes a stack, and both of these end in verifyOpened. Intermediates are state kept in
 * the store, so the order is fixed: add them, verify the leaf, clear them. Results are status
 * codes with 0 for success, drawn from both the CERTSTORE and the CERTIFICATE families. A raw
 * CCertificate pointer handed out belongs to the caller; inside the methods, owning wrappers or
 * FreeCertificates release them.
 */
#include "CommonCrypt/Certificates/CCertHelper.h"

#include <algorithm>
#include <vector>

#include "Common/Foundation/IPv6/CIPv6Util.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/URL.h"
#include "CommonCrypt/Certificates/CCertNameList.h"
#include "CommonCrypt/Certificates/CCertPKCS7.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/CertificateOwners.h"
#include "StatusCodes.h"

namespace
{
// Orders client certificates: ECDSA before RSA, then larger keys, then later expiry.
bool certPred(const CCertificate* a, const CCertificate* b)
{
    CERT_PROPERTIES* pa = nullptr;
    CERT_PROPERTIES* pb = nullptr;
    bool before = false;
    // When either certificate gives no properties, before stays false, so no order is claimed for
    // the pair.
    if (a->GetProperties(pa) == 0 && b->GetProperties(pb) == 0)
    {
        // Key type outranks size: a 256-bit ECDSA key goes before a 4096-bit RSA key. The reverse
        // pair matches neither branch and yields false, as a sort predicate must.
        if (pa->keyType == CERT_KEY_ECDSA && pb->keyType == CERT_KEY_RSA)
        {
            before = true;
        }
        else if (pa->keyType == pb->keyType)
        {
            // Within one key type, 4096 bits go before 2048 whatever the expiry dates; notAfter
            // counts only when the sizes are equal.
            before = pa->keySize > pb->keySize ||
                     (pa->keySize == pb->keySize &&
                      static_cast<std::uint64_t>(pa->notAfter) > static_cast<std::uint64_t>(pb->notAfter));
        }
    }
    // Tested separately because the first GetProperties may have filled its record before the
    // second one failed.
    if (pa != nullptr)
    {
        // Set records are released without fail.
        (void)a->FreeProperties(pa);
    }
    if (pb != nullptr)
    {
        // Set records are released without fail.
        (void)b->FreeProperties(pb);
    }
    return before;
}

// Wraps X509ToDER for callers that want a vector. A failure, including a null x, comes back as an
// empty vector, so callers must test empty() before using the bytes.
std::vector<unsigned char> derOf(X509* x)
{
    unsigned char* der = nullptr;
    unsigned int length = 0;
    std::vector<unsigned char> bytes;
    if (CCertHelper::X509ToDER(x, length, der) == 0)
    {
        // Takes over the buffer from X509ToDER, so it is released even if the copy below throws.
        const AllocatedBytes owned(der);
        bytes.assign(der, der + length);
    }
    return bytes;
}
} // namespace

// A constructor cannot return a code, so the result goes to status. After a failure the handle is
// dropped, and the methods that need the store find store() null and refuse to work instead of
// using a half-acquired one.
CCertHelper::CCertHelper(long& status, unsigned int storeMask, const std::string& userName)
{
    status = CCollectiveCertStore::AcquireStore(m_handle, storeMask, userName, CERT_CONTEXT_ANY);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::AcquireStore", status, nullptr, nullptr);
        m_handle.reset();
    }
}

// Encodes in two passes: the first i2d_X509 call only measures, the second writes into a buffer of
// that size. length and der are set only on success, and the caller then owns the buffer.
long CCertHelper::X509ToDER(X509* x, unsigned int& length, unsigned char*& der)
{
    if (x == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    const int size = i2d_X509(x, nullptr);
    if (size <= 0)
    {
        VQC_LOG_RETURN_CODE('E', "i2d_X509", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    AllocatedBytes bytes(new unsigned char[static_cast<std::size_t>(size)]);
    // i2d_X509 moves the pointer it is given past the bytes written, so it gets a copy and bytes
    // keeps the start of the buffer.
    unsigned char* cursor = bytes.get();
    // A second length that differs from the measured one counts as a failure, since length is
    // reported from the first pass.
    if (i2d_X509(x, &cursor) != size)
    {
        VQC_LOG_RETURN_CODE('E', "i2d_X509", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr, nullptr);
        return CERTSTORE_ERROR_PROVIDER_ERROR;
    }
    der = bytes.release();
    length = static_cast<unsigned int>(size);
    return 0;
}

// Ends a verification by dropping the intermediates added for it, so that one peer's certificates
// do not take part in the check of the next. The caller must have made sure that store() is not
// null. A failure is only logged and does not change the verification's result.
void CCertHelper::clearVerificationCerts()
{
    const long status = store()->ClearVerificationCertificates();
    // A store that has no such operation is an expected case and is not worth a warning.
    if (status != 0 && status != CERTSTORE_ERROR_NOT_IMPLEMENTED)
    {
        VQC_LOG_RETURN_CODE('W', "CCertStore::ClearVerificationCerts", status, nullptr, nullptr);
    }
}

// The last step shared by the context and stack overloads, which must already have added their
// intermediates. The caller chooses the log level and name, so the log tells which path failed.
// The store's status is returned unchanged, with the statuses that ask for a user decision marked
// in the log only.
long CCertHelper::verifyOpened(unsigned int length, const unsigned char* der, eCertContextID context,
                               const char* serverName, unsigned int& confirmReasons,
                               eCertVerifyRevocationType revocation, bool collectAll, unsigned int verifyMask,
                               char failureImportance, const char* failureName)
{
    const long status = store()->VerifyServerCertificate(length, der, context, serverName, confirmReasons, revocation,
                                                         collectAll, verifyMask);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE(failureImportance, failureName, static_cast<unsigned>(status),
                            CCertStore::IsAskUserStatus(status) ? "Ask User Error" : "", nullptr);
    }
    return status;
}

// Verifies the leaf of an OpenSSL context, with the context's untrusted certificates as
// intermediates. The thumbprint is taken before the verification, so a caller has it even when the
// verification fails, for example to show it to the user. It is empty after the early returns.
long CCertHelper::VerifyServerCertificate(const X509_STORE_CTX* ctx, eCertContextID context, const char* serverName,
                                          std::string& sha1Thumbprint, unsigned int& confirmReasons,
                                          eCertVerifyRevocationType revocation, bool collectAll,
                                          unsigned int verifyMask)
{
    sha1Thumbprint.clear();
    if (ctx == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    // The cast only serves the OpenSSL getters; neither this method nor AddVerificationCerts
    // changes the context.
    X509_STORE_CTX* storeCtx = const_cast<X509_STORE_CTX*>(ctx);
    if (X509_STORE_CTX_get0_untrusted(storeCtx) != nullptr)
    {
        const long added = AddVerificationCerts(ctx);
        if (added != 0)
        {
            // Only a warning: the verification still runs with the intermediates that were added,
            // and the store decides whether they are enough.
            VQC_LOG_RETURN_CODE('W', "CCertHelper::AddVerificationCerts", added, nullptr, nullptr);
        }
    }
    // A context without a leaf gives empty bytes here as well, and so ends as
    // CERTSTORE_ERROR_PROVIDER_ERROR.
    const std::vector<unsigned char> der = derOf(X509_STORE_CTX_get0_cert(storeCtx));
    long status = der.empty() ? CERTSTORE_ERROR_PROVIDER_ERROR : 0;
    if (status == 0)
    {
        CCertificate* opened = nullptr;
        status = store()->OpenCertificate(static_cast<unsigned int>(der.size()), der.data(), opened);
        // Takes ownership before the status is looked at, so whatever OpenCertificate handed over
        // is released on both paths.
        const CertificatePtr cert(opened);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::OpenCertificate", status, nullptr, nullptr);
        }
        else
        {
            status = cert->GetFingerprint(sha1Thumbprint, HASH_ALG_SHA1);
            if (status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "CCertificate::GetFingerprint", status, nullptr, nullptr);
            }
        }
    }
    // A leaf that cannot be opened or fingerprinted is not verified at all; the earlier error is
    // what the caller gets.
    if (status == 0)
    {
        status = verifyOpened(static_cast<unsigned int>(der.size()), der.data(), context, serverName, confirmReasons,
                              revocation, collectAll, verifyMask, 'W', "CCollectiveCertStore::VerifyServerCertificate");
    }
    // Reached from every path after the intermediates were added, failures included. The returns
    // above come before anything is added and need no clearing.
    clearVerificationCerts();
    return status;
}

// Unpacks the bundle into an X509 stack and leaves the rest to the stack overload, which takes the
// first certificate as the server's. An empty bundle is refused with a CERTIFICATE code, while the
// later steps can return CERTSTORE codes, so callers should not test for one family only.
long CCertHelper::VerifyServerCertificate(const std::vector<unsigned char>& pkcs7, eCertContextID context,
                                          const char* serverName, unsigned int& confirmReasons,
                                          eCertVerifyRevocationType revocation, bool collectAll,
                                          unsigned int verifyMask)
{
    if (pkcs7.empty())
    {
        VQC_LOG_DEBUG('E', "CCertHelper::VerifyServerCertificate parameter, PKCS7, is empty");
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    long status = 0;
    CCertPKCS7 bundle(status, pkcs7);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::CCertPKCS7", status, nullptr, nullptr);
        return status;
    }
    // This method does not free the stack and uses it only while bundle is alive.
    STACK_OF(X509)* stack = nullptr;
    status = bundle.GetX509Stack(stack);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::GetX509Stack", status, nullptr, nullptr);
        return status;
    }
    if (stack == nullptr)
    {
        VQC_LOG_DEBUG('E', "certificate chain is NULL");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    status = VerifyServerCertificate(stack, context, serverName, confirmReasons, revocation, collectAll, verifyMask);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::VerifyServerCertificate", status, nullptr, nullptr);
    }
    return status;
}

// Verifies a chain given as a stack, where position 0 must hold the server certificate. With three
// certificates, number 0 is kept aside and numbers 1 and 2 are added as intermediates. Unlike the
// context overload, it is strict: one certificate that is null, does not encode or is not accepted
// by the store stops the verification.
long CCertHelper::VerifyServerCertificate(const STACK_OF(X509) * certs, eCertContextID context, const char* serverName,
                                          unsigned int& confirmReasons, eCertVerifyRevocationType revocation,
                                          bool collectAll, unsigned int verifyMask)
{
    if (certs == nullptr)
    {
        VQC_LOG_DEBUG('E', "CCertHelper::VerifyServerCertificate was passed NULL to the STACKOF(X509)parameter");
        return CERTIFICATE_ERROR_NULL_POINTER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    std::vector<unsigned char> server;
    long status = 0;
    for (int i = 0; i < sk_X509_num(certs); ++i)
    {
        X509* x = sk_X509_value(certs, i);
        // A null element and one that fails to encode both become empty bytes, so a single test
        // covers them and only the log message tells them apart.
        const std::vector<unsigned char> der = x != nullptr ? derOf(x) : std::vector<unsigned char>();
        if (der.empty())
        {
            VQC_LOG_DEBUG('E', x == nullptr ? "sk_X509_value returned NULL" : "i2d_X509 returned 0");
            status = CERTIFICATE_ERROR_UNKNOWN;
            // Leaves the loop rather than the method, because certificates added in earlier rounds
            // still have to be cleared below.
            break;
        }
        if (i == 0)
        {
            // The server certificate is the one to be judged, so it is not added to the
            // intermediates.
            server = der;
            continue;
        }
        status = store()->AddVerificationCertificate(static_cast<unsigned int>(der.size()), der.data());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertHelper::AddVerifcationCert", status, nullptr, nullptr);
            break;
        }
    }
    if (status == 0)
    {
        // An empty stack gets this far with status 0 and no server bytes; the store is then called
        // with length 0 and a null pointer, and its answer is the result.
        status = verifyOpened(static_cast<unsigned int>(server.size()), server.empty() ? nullptr : server.data(),
                              context, serverName, confirmReasons, revocation, collectAll, verifyMask, 'E',
                              "CCertStore::VerifyServerCertificate");
    }
    clearVerificationCerts();
    return status;
}

// Copies the list into a temporary context, first certificate as the leaf, and verifies that. The
// thumbprint the context overload produces is not passed on. The caller's certificates are only
// duplicated, so they stay its own.
long CCertHelper::VerifyServerCertificate(const std::list<const X509*>& certs, eCertContextID context,
                                          const char* serverName, unsigned int& confirmReasons,
                                          eCertVerifyRevocationType revocation, bool collectAll,
                                          unsigned int verifyMask)
{
    if (certs.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (ctx == nullptr)
    {
        VQC_LOG_DEBUG('E', "Memory allocation failure.");
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    long status = initStoreCtx(certs, ctx);
    std::string thumbprint;
    if (status == 0)
    {
        status = VerifyServerCertificate(ctx, context, serverName, thumbprint, confirmReasons, revocation, collectAll,
                                         verifyMask);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::VerifyServerCertificate", status, nullptr, nullptr);
    }
    // Must come before X509_STORE_CTX_free: the copies are found through the context, which does
    // not own them and would not free them itself.
    clearStoreCtx(ctx);
    X509_STORE_CTX_free(ctx);
    return status;
}

// Fills ctx with copies of the listed certificates: the first becomes the leaf, the later ones the
// untrusted stack, and null entries are passed over. For a list of null, A, B the leaf is A and
// the stack holds only B. A list of nothing but nulls leaves the context without a leaf, which the
// users of the context then report as an encoding failure.
long CCertHelper::initStoreCtx(const std::list<const X509*>& certs, X509_STORE_CTX* ctx)
{
    if (ctx == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    // X509_STORE_CTX_init does not release what a context already holds, so earlier contents are
    // dropped first.
    X509_STORE_CTX_cleanup(ctx);
    X509* leaf = nullptr;
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (const X509* entry : certs)
    {
        if (entry == nullptr)
        {
            continue;
        }
        X509* copy = X509_dup(const_cast<X509*>(entry));
        if (copy == nullptr)
        {
            VQC_LOG_DEBUG('E', "X509_dup returned NULL");
            continue;
        }
        if (leaf == nullptr)
        {
            leaf = copy;
        }
        else if (untrusted == nullptr || sk_X509_push(untrusted, copy) <= 0)
        {
            // Nothing else refers to a copy that did not get onto the stack, so it is freed here
            // and the chain goes on without it.
            X509_free(copy);
        }
    }
    // No X509_STORE is passed because OpenSSL does not verify with this context; it only carries
    // the leaf and the stack to methods that read them back.
    if (X509_STORE_CTX_init(ctx, nullptr, leaf, untrusted) != 1)
    {
        X509_free(leaf);
        sk_X509_pop_free(untrusted, X509_free);
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    return 0;
}

// Frees the copies that initStoreCtx put into the context. It must not be used on a context that
// came from a TLS handshake, whose certificates belong to OpenSSL.
void CCertHelper::clearStoreCtx(X509_STORE_CTX* ctx)
{
    if (ctx == nullptr)
    {
        return;
    }
    X509_free(X509_STORE_CTX_get0_cert(ctx));
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(ctx);
    sk_X509_pop_free(untrusted, X509_free);
    // Both pointers are reset so that the context, which lives on until the caller frees it, does
    // not keep addresses of freed memory.
    X509_STORE_CTX_set_cert(ctx, nullptr);
    X509_STORE_CTX_set0_untrusted(ctx, nullptr);
}

// Adds the context's untrusted certificates to the store as intermediates. It stops at the first
// failure without taking back the ones already added; they stay until clearVerificationCerts runs.
// No untrusted stack means nothing to do and counts as success.
long CCertHelper::AddVerificationCerts(const X509_STORE_CTX* ctx)
{
    if (ctx == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    X509_STORE_CTX* context = const_cast<X509_STORE_CTX*>(ctx);
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(context);
    for (int i = 0; untrusted != nullptr && i < sk_X509_num(untrusted); ++i)
    {
        X509* x = sk_X509_value(untrusted, i);
        if (x == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "sk_X509_value", CERTSTORE_ERROR_NULL_POINTER, nullptr, nullptr);
            return CERTSTORE_ERROR_NULL_POINTER;
        }
        // The untrusted stack of a TLS peer can repeat the leaf, which is the certificate to be
        // judged and not an intermediate, so it is left out.
        if (leaf != nullptr && X509_cmp(x, leaf) == 0)
        {
            continue;
        }
        const std::vector<unsigned char> der = derOf(x);
        if (der.empty())
        {
            return CERTSTORE_ERROR_PROVIDER_ERROR;
        }
        const long status = store()->AddVerificationCertificate(static_cast<unsigned int>(der.size()), der.data());
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::AddVerificationCertificate", status, nullptr, nullptr);
            return status;
        }
    }
    return 0;
}

// Adds one intermediate ahead of a verification. It serves the next verification only, since the
// context and stack overloads of VerifyServerCertificate clear the store's intermediates when they
// finish. The length is passed on unchecked.
long CCertHelper::AddVerificationCert(unsigned int length, const unsigned char* der)
{
    if (der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    return store()->AddVerificationCertificate(length, der);
}

// Lists the bundle's certificates as DER, in the order GetDERCertList gives them. It works from
// the bundle alone and needs no store.
long CCertHelper::GetCertificateChain(const std::vector<unsigned char>& pkcs7,
                                      std::list<std::vector<unsigned char>>& ders)
{
    long status = 0;
    CCertPKCS7 bundle(status, pkcs7);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::CCertPKCS7", status, nullptr, nullptr);
        return status;
    }
    status = bundle.GetDERCertList(ders);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::GetDERCertList", status, nullptr, nullptr);
    }
    return status;
}

// Takes the first certificate of the bundle as the server's, the same convention as in the stack
// overload of VerifyServerCertificate. der is written only on success.
long CCertHelper::GetServerCertificate(const std::vector<unsigned char>& pkcs7, std::vector<unsigned char>& der)
{
    std::list<std::vector<unsigned char>> ders;
    const long status = GetCertificateChain(pkcs7, ders);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetCertificateChain", status, nullptr, nullptr);
        return status;
    }
    // A bundle can parse well and still hold no certificate, and front() on an empty list is
    // undefined.
    if (ders.empty())
    {
        VQC_LOG_DEBUG('E', "No server certificate");
        return CERTIFICATE_ERROR_UNKNOWN;
    }
    der = ders.front();
    return 0;
}

// Looks for the client certificate in every store, not just those of one mask, then bundles it
// with its chain.
long CCertHelper::GetCertPKCS7(const std::string& sha1, std::vector<unsigned char>& pkcs7)
{
    CCertificate* opened = nullptr;
    const long status = OpenClientCertificate(sha1, opened, CERT_STORE_ALL);
    // Owns the certificate until the return, so the bundle must be finished within the call below.
    const CertificatePtr cert(opened);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::OpenClientCertificate", status, nullptr, nullptr);
        return status;
    }
    return GetCertPKCS7(cert.get(), pkcs7);
}

// Runs three steps that each need the one before: create an empty bundle, fill it with the chain,
// encode it. All failures meet in one log entry, so the name logged there does not prove that the
// encoding was the step that failed.
long CCertHelper::GetCertPKCS7(CCertificate* cert, std::vector<unsigned char>& pkcs7)
{
    long status = 0;
    CCertPKCS7 bundle(status);
    if (status == 0)
    {
        status = GetCertPKCS7(cert, bundle);
    }
    if (status == 0)
    {
        status = bundle.GetPKCS7(pkcs7);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::GetPKCS7", status, nullptr, nullptr);
    }
    return status;
}

// Replaces the content of the caller's bundle with the chain of cert as the store builds it. The
// bundle is reset only after the chain was obtained, so a failure to build the chain leaves its
// old content in place.
long CCertHelper::GetCertPKCS7(CCertificate* cert, CCertPKCS7& pkcs7)
{
    if (cert == nullptr)
    {
        return CERTIFICATE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    std::list<CCertificate*> chain;
    long status = store()->GetCertChain(cert, chain);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::GetCertChain", status, nullptr, nullptr);
    }
    if (status == 0)
    {
        status = pkcs7.Reset();
    }
    if (status == 0)
    {
        status = pkcs7.AddCertListToPKCS7(chain);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertPKCS7::AddCertListToPKCS7", status, nullptr, nullptr);
        }
    }
    // Runs on success and failure alike, as a failed GetCertChain may have left some certificates
    // in the list. The bundle must not depend on these objects afterwards.
    FreeCertificates(chain);
    return status;
}

// Bundles what the peer sent, as held in the context, without asking the store for a chain; it
// therefore works without a store. pkcs7 is emptied first, so a failure before the final encoding
// leaves nothing old in it.
long CCertHelper::GetCertPKCS7(const X509_STORE_CTX* ctx, std::vector<unsigned char>& pkcs7)
{
    pkcs7.clear();
    long status = 0;
    CCertPKCS7 bundle(status);
    if (status != 0)
    {
        return status;
    }
    X509_STORE_CTX* context = const_cast<X509_STORE_CTX*>(ctx);
    // A null context is treated like one without a leaf, and both end in
    // CERTIFICATE_ERROR_UNKNOWN.
    X509* leaf = context != nullptr ? X509_STORE_CTX_get0_cert(context) : nullptr;
    if (leaf == nullptr)
    {
        VQC_LOG_DEBUG('E', "CCertHelper::GetCertPKCS7 - missing peer certificate");
        return CERTIFICATE_ERROR_UNKNOWN;
    }
    status = bundle.AddCertToPKCS7(leaf);
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(context);
    for (int i = 0; status == 0 && untrusted != nullptr && i < sk_X509_num(untrusted); ++i)
    {
        X509* x = sk_X509_value(untrusted, i);
        // The leaf has been added already, so a repeat of it in the untrusted stack is skipped.
        // Null elements are skipped too, where AddVerificationCerts would fail.
        if (x != nullptr && X509_cmp(x, leaf) != 0)
        {
            status = bundle.AddCertToPKCS7(x);
        }
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::AddCertToPKCS7", status, nullptr, nullptr);
        return status;
    }
    status = bundle.GetPKCS7(pkcs7);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertPKCS7::GetPKCS7", status, nullptr, nullptr);
    }
    return status;
}

// Finds the client certificate by thumbprint in the stores of mask and appends the DER of each
// chain member to ders. The list is not emptied first, and after a failure midway it keeps the
// members already appended, so a caller should use it only when the status is 0.
long CCertHelper::GetCertDERChain(const std::string& sha1, std::list<std::vector<unsigned char>>& ders,
                                  unsigned int mask)
{
    CCertificate* opened = nullptr;
    long status = OpenClientCertificate(sha1, opened, mask);
    const CertificatePtr cert(opened);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::OpenClientCertificate", status, nullptr, nullptr);
        return status;
    }
    std::list<CCertificate*> built;
    // No null test is needed for store() here, because OpenClientCertificate succeeds only with a
    // store.
    status = store()->GetCertChain(cert.get(), built);
    // Adopted before the status test, so that a partly built chain is released on failure as well.
    const CertificateList chain = AdoptCertificates(built);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::GetCertChain", status, nullptr, nullptr);
        return status;
    }
    for (const CertificatePtr& member : chain)
    {
        unsigned int length = 0;
        unsigned char* der = nullptr;
        status = member->GetCertDERAlloc(length, der);
        // Owned before the status test for the same reason; each round frees its own buffer after
        // copying it into ders.
        const AllocatedBytes owned(der);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertificate::GetCertDER", status, nullptr, nullptr);
            break;
        }
        ders.emplace_back(der, der + length);
    }
    return status;
}

// Hands over the chain as the store built it; the caller releases it with FreeCertificates.
long CCertHelper::GetCertChain(CCertificate* cert, std::list<CCertificate*>& chain)
{
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    return store()->GetCertChain(cert, chain);
}

// Opens a CCertificate for each element of the stack and appends it to certs. On failure the ones
// opened before stay in the list, and the caller has to release them whatever the status;
// GetCertCDPsFromChain makes use of such a partial list.
long CCertHelper::stackOfX509ToCertList(STACK_OF(X509) * stack, std::list<CCertificate*>& certs)
{
    if (stack == nullptr)
    {
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    for (int i = 0; i < sk_X509_num(stack); ++i)
    {
        X509* x = sk_X509_value(stack, i);
        if (x == nullptr)
        {
            VQC_LOG_RETURN_CODE('E', "sk_X509_value", CERTSTORE_ERROR_NULL_POINTER, nullptr, nullptr);
            return CERTSTORE_ERROR_NULL_POINTER;
        }
        const std::vector<unsigned char> der = derOf(x);
        if (der.empty())
        {
            VQC_LOG_RETURN_CODE('E', "CCertOpenSSLAdapter::X509ToDER", CERTSTORE_ERROR_PROVIDER_ERROR, nullptr,
                                nullptr);
            return CERTSTORE_ERROR_PROVIDER_ERROR;
        }
        CCertificate* opened = nullptr;
        const long status = store()->OpenCertificate(static_cast<unsigned int>(der.size()), der.data(), opened);
        CertificatePtr cert(opened);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::OpenCertificate", status, nullptr, nullptr);
            return status;
        }
        // Ownership moves to the list only here, after a successful open; until then cert would
        // release the object.
        certs.push_back(cert.release());
    }
    return 0;
}

// Turns distribution point URLs into host locators and appends those not yet in the list. The
// first URL that does not parse ends the call, with the locators appended so far left in place.
long CCertHelper::addLocators(const std::list<std::string>& points, ADDR_FAMILY family,
                              std::list<CHostLocator>& locators)
{
    for (const auto& point : points)
    {
        long status = 0;
        URL url(status, point);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "URL", status, nullptr, nullptr);
            return status;
        }
        if (url.getPort().empty())
        {
            // Filling in the port before the comparison below gives a point without a port and the
            // same point with an explicit 80 the same port, so that alone does not keep both.
            url.setPort(80);
        }
        const CHostLocator locator(status, url, nullptr, nullptr, false, nullptr, family,
                                   CHostLocator::DEFAULT_TIME_LIMIT_MS);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CHostLocator", status, nullptr, nullptr);
            return status;
        }
        // Certificates of one chain often name the same point; the search keeps each once, in the
        // order first met.
        if (std::find(locators.begin(), locators.end(), locator) == locators.end())
        {
            locators.push_back(locator);
        }
    }
    return 0;
}

// Collects the CRL distribution points of the leaf and then of the untrusted certificates. The
// leaf may occur in the untrusted stack again, which does no harm because addLocators drops
// repeats. If the properties or points of one certificate cannot be read, the walk stops with that
// status, though locators may hold earlier results.
long CCertHelper::GetCertCDPsFromChain(const X509_STORE_CTX* ctx, std::list<CHostLocator>& locators)
{
    locators.clear();
    if (ctx == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    X509_STORE_CTX* storeCtx = const_cast<X509_STORE_CTX*>(ctx);
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(storeCtx);
    if (untrusted != nullptr)
    {
        const long added = AddVerificationCerts(ctx);
        if (added != 0)
        {
            // Tolerated, because the points are read from the certificates themselves and not from
            // the store's intermediates.
            VQC_LOG_RETURN_CODE('W', "CCertHelper::AddVerificationCerts", added, nullptr, nullptr);
        }
    }
    const std::vector<unsigned char> der = derOf(X509_STORE_CTX_get0_cert(storeCtx));
    CCertificate* leaf = nullptr;
    long status = der.empty() ? CERTSTORE_ERROR_PROVIDER_ERROR
                              : store()->OpenCertificate(static_cast<unsigned int>(der.size()), der.data(), leaf);
    // Owns the leaf through the early return below and until it moves into certs.
    CertificatePtr ownedLeaf(leaf);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::OpenCertificate", status, nullptr, nullptr);
        return status;
    }
    std::list<CCertificate*> issuers;
    if (untrusted != nullptr)
    {
        const long converted = stackOfX509ToCertList(untrusted, issuers);
        if (converted != 0)
        {
            // Logged but not returned: the points of the leaf and of the certificates converted
            // before the failure are still collected.
            VQC_LOG_RETURN_CODE('E', "CCertHelper::stackOfX509ToCertList", converted, nullptr, nullptr);
        }
    }
    CertificateList certs = AdoptCertificates(issuers);
    // The leaf goes in front so that its points come first in locators.
    certs.push_front(std::move(ownedLeaf));
    // Without IPv6 support for the connection, the locators are limited to IPv4 addresses, as an
    // IPv6 one could not be used.
    const ADDR_FAMILY family = CIPv6Util::IsIPv6VpnConnectionSupported() ? ADDR_FAMILY_ANY : ADDR_FAMILY_IPV4;
    for (auto cert = certs.begin(); status == 0 && cert != certs.end(); ++cert)
    {
        CERT_PROPERTIES* props = nullptr;
        status = (*cert)->GetProperties(props);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertificate::GetProperties", status, nullptr, nullptr);
        }
        else
        {
            status = addLocators(props->crlDistributionPoints, family, locators);
        }
        // The record is released on failure as well, if GetProperties set one.
        if (props != nullptr)
        {
            // A set record is released without fail.
            (void)(*cert)->FreeProperties(props);
        }
    }
    return status;
}

// Works like the list overload of VerifyServerCertificate: the certificates are copied into a
// temporary context, the first as the leaf, and the context overload does the collecting. For an
// empty list locators is left as it was, not cleared.
long CCertHelper::GetCertCDPsFromChain(const std::list<const X509*>& certs, std::list<CHostLocator>& locators)
{
    if (certs.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (ctx == nullptr)
    {
        VQC_LOG_DEBUG('E', "Memory allocation failure.");
        return CERTIFICATE_ERROR_MEMALLOC_FAILED;
    }
    long status = initStoreCtx(certs, ctx);
    if (status == 0)
    {
        status = GetCertCDPsFromChain(ctx, locators);
    }
    clearStoreCtx(ctx);
    X509_STORE_CTX_free(ctx);
    return status;
}

long CCertHelper::FlushCachedCRLsIfNeeded(const std::list<const X509*>&, const std::string&, unsigned int)
{
    return 0;
}

long CCertHelper::flushCachedCRL(const std::string&)
{
    return 0;
}

// Opens the DER as a certificate through the store, since the fingerprint comes from CCertificate.
// thumbprint is emptied before any check, so the early returns cannot leave an old value that
// might be taken for the result.
long CCertHelper::GetCertThumbprint(const std::vector<unsigned char>& der, std::string& thumbprint, eHashAlg alg)
{
    thumbprint.clear();
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    if (der.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    CCertificate* opened = nullptr;
    long status = store()->OpenCertificate(static_cast<unsigned int>(der.size()), der.data(), opened);
    const CertificatePtr cert(opened);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::OpenCertificate", status, nullptr, nullptr);
    }
    else
    {
        status = cert->GetFingerprint(thumbprint, alg);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertificate::GetFingerprint", status, nullptr, nullptr);
        }
    }
    return status;
}

// Fingerprints the leaf of the context. A missing leaf, or one that does not encode, turns into
// empty bytes, which GetCertThumbprint answers with CERTSTORE_ERROR_BAD_PARAMETER.
long CCertHelper::GetServerCertThumbprint(const X509_STORE_CTX* ctx, eHashAlg alg, std::string& thumbprint)
{
    thumbprint.clear();
    if (ctx == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    return GetCertThumbprint(derOf(X509_STORE_CTX_get0_cert(const_cast<X509_STORE_CTX*>(ctx))), thumbprint, alg);
}

// Fingerprints the first certificate of the bundle, the one GetServerCertificate picks. The store
// is tested first because parsing the bundle would be wasted without it.
long CCertHelper::GetCertThumbprintPKCS7(const std::vector<unsigned char>& pkcs7, std::string& thumbprint, eHashAlg alg)
{
    thumbprint.clear();
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    std::vector<unsigned char> der;
    const long status = GetServerCertificate(pkcs7, der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetServerCertificate", status, nullptr, nullptr);
        return status;
    }
    return GetCertThumbprint(der, thumbprint, alg);
}

// Compares the leaf's thumbprint with an expected one. A mismatch has its own status,
// CERTSTORE_ERROR_HASH_MISMATCH, so callers can tell a different certificate from one that could
// not be read.
long CCertHelper::CheckServerCertThumbprint(const X509_STORE_CTX* ctx, const std::string& expected, eHashAlg alg)
{
    // An empty expected value is a caller's mistake and is refused here, not compared.
    if (ctx == nullptr || expected.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    std::string thumbprint;
    const long status = GetServerCertThumbprint(ctx, alg, thumbprint);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::GetServerCertThumbprint", status, nullptr, nullptr);
        return status;
    }
    // The texts are compared exactly, so expected must have the form GetFingerprint writes for
    // alg: ab12 and AB12 would not match.
    if (thumbprint != expected)
    {
        VQC_LOG_RETURN_CODE('E', "CCertHelper::CheckServerCertThumbprint", CERTSTORE_ERROR_HASH_MISMATCH, nullptr,
                            nullptr);
        return CERTSTORE_ERROR_HASH_MISMATCH;
    }
    return 0;
}

// Copies the issuer names a TLS server sent with its request for a client certificate into a new
// CCertNameList. names is assigned before the outcome is known, so the caller owns the list even
// when the status is an error raised after that point; the earlier returns leave names untouched.
long CCertHelper::GetAcceptableIssuerList(const SSL* ssl, CCertNameList*& names)
{
    if (ssl == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    const STACK_OF(X509_NAME)* issuers = SSL_get_client_CA_list(ssl);
    // The stack belongs to the SSL object and is not freed here. A server may send no names at
    // all, so this case is logged as a warning, yet it is still returned as an error because there
    // is no list to hand out.
    if (issuers == nullptr || sk_X509_NAME_num(issuers) == 0)
    {
        VQC_LOG_RETURN_CODE('W', "SSL_get_client_CA_list", CERTSTORE_ERROR_NULL_POINTER, nullptr, nullptr);
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    long status = 0;
    names = new CCertNameList(status);
    if (status == 0)
    {
        status = names->AddStack(issuers);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertNameList::AddStack", status, nullptr, nullptr);
    }
    return status;
}

// Lists certificates of one type and then keeps those from the stores in storeMask. certs is
// released and refilled, so it must hold either nothing or certificates the caller no longer
// needs. A missing store is reported as CERTSTORE_ERROR_BAD_PARAMETER here, not as
// CERTSTORE_ERROR_NOT_INITIALIZED.
long CCertHelper::Enumerate(eCertType type, std::list<CCertificate*>& certs, unsigned int storeMask)
{
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    FreeCertificates(certs);
    const long status = store()->Enumerate(type, certs);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCertStore::Enumerate", status, nullptr, nullptr);
        return status;
    }
    for (auto it = certs.begin(); it != certs.end();)
    {
        // The store type is a bit: with storeMask 6, a certificate of type 1 gives 1 & 6 = 0 and
        // is dropped, while type 2 gives 2 and stays. Null entries are kept.
        if (*it != nullptr && ((*it)->GetStoreType() & storeMask) == 0)
        {
            // Takes the pointer before erase invalidates the iterator, and frees the certificate
            // at the end of this block.
            const CertificatePtr dropped(*it);
            it = certs.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return 0;
}

// Puts the preferred client certificates first, by certPred. Only pointers are rearranged, so
// ownership does not change, and certificates that rank equal keep their order because the sort is
// stable.
void CCertHelper::SortCertList(std::list<CCertificate*>& certs)
{
    if (certs.size() > 1)
    {
        // std::stable_sort needs random access, which a list does not offer, so the pointers are
        // sorted in a vector and written back.
        std::vector<CCertificate*> ordered(certs.begin(), certs.end());
        std::stable_sort(ordered.begin(), ordered.end(), certPred);
        certs.assign(ordered.begin(), ordered.end());
    }
}

// Lists client certificates in one of two ways: by the given criteria if there is an entry or an
// issuer list, otherwise all user certificates in the stores of storeMask. The old content of
// certs is released first. The result is not sorted; SortCertList is a separate step.
long CCertHelper::GetClientCertificates(CERT_ENTRY* entry, CCertNameList* issuers, std::list<CCertificate*>& certs,
                                        unsigned int storeMask)
{
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    FreeCertificates(certs);
    long status = 0;
    if (entry != nullptr || issuers != nullptr)
    {
        status = store()->GetCertificates(entry, issuers, certs, storeMask);
        if (status != 0)
        {
            // A warning and not an error in the log, since having no matching certificate is an
            // ordinary outcome; the status still goes to the caller.
            VQC_LOG_RETURN_CODE('W', "CCollectiveCertStore::GetCertificates", static_cast<unsigned>(status),
                                "No certificates were found using the specified certificate matching criteria",
                                nullptr);
        }
    }
    else
    {
        status = store()->Enumerate(CERT_TYPE_USER, certs, storeMask);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CCollectiveCertStore::Enumerate", status, nullptr, nullptr);
        }
    }
    return status;
}

// Finds a user certificate by going through all of them in the stores of mask and comparing SHA-1
// thumbprints as exact text. The first match wins and passes to the caller; cert is null in every
// other case. A certificate whose fingerprint cannot be taken is skipped and does not end the
// search.
long CCertHelper::OpenClientCertificate(const std::string& sha1, CCertificate*& cert, unsigned int mask)
{
    cert = nullptr;
    if (store() == nullptr)
    {
        VQC_LOG_RETURN_CODE('E', "GetClientCertificates", CERTSTORE_ERROR_NOT_INITIALIZED, nullptr, nullptr);
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    std::list<CCertificate*> certs;
    const long status = store()->Enumerate(CERT_TYPE_USER, certs, mask);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "CCollectiveCertStore::Enumerate", status, nullptr, nullptr);
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::Enumerate", status, nullptr, nullptr);
        FreeCertificates(certs);
        return status;
    }
    for (auto it = certs.begin(); it != certs.end(); ++it)
    {
        std::string thumbprint;
        if (*it != nullptr && (*it)->GetFingerprint(thumbprint, HASH_ALG_SHA1) == 0 && thumbprint == sha1)
        {
            cert = *it;
            // The match has to leave the list before FreeCertificates below, or the caller would
            // get a freed object. erase invalidates the iterator, so the loop must end right after
            // it.
            certs.erase(it);
            break;
        }
    }
    FreeCertificates(certs);
    return cert != nullptr ? 0 : CERTIFICATE_ERROR_NO_SUCH_ENTRY;
}

// Releases the certificates through the store and returns its result. Without a store, the list is
// left as it is and 0 is returned.
int CCertHelper::FreeCertificates(std::list<CCertificate*>& certs)
{
    if (store() == nullptr)
    {
        return 0;
    }
    return store()->FreeCertList(certs);
}

// Opens DER bytes as a certificate that the caller then owns. The early returns leave cert as it
// was, so it should be initialized before the call.
long CCertHelper::OpenCertificate(unsigned int length, const unsigned char* der, CCertificate*& cert)
{
    if (der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    const long status = store()->OpenCertificate(length, der, cert);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::OpenCertificate", status, nullptr, nullptr);
    }
    return status;
}

long CCertHelper::DeleteCertificate(const std::string& sha1, unsigned int mask, const std::string& userName)
{
    // A mask of 0 selects no store and an empty thumbprint names no certificate, so both are
    // refused before the store is asked to delete anything.
    if (mask == 0 || sha1.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    const long status = store()->DeleteCertificate(sha1, mask, userName);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::DeleteCertificate", status, nullptr, nullptr);
    }
    return status;
}

// Passes a PKCS12 container to the stores of storeMask, with the container's password and the
// store's password as separate arguments. cert is not touched when the input is empty or there is
// no store.
long CCertHelper::ImportPKCS12(unsigned int length, const unsigned char* der, const std::string& password,
                               const std::string& storePassword, CCertificate*& cert, unsigned int storeMask)
{
    if (length == 0 || der == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    const long status = store()->ImportPKCS12(length, der, password, storePassword, cert, storeMask);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::ImportPKCS12", status, nullptr, nullptr);
    }
    return status;
}

long CCertHelper::ImportCertificate(const std::vector<unsigned char>& der, const std::string& text, eCertType type,
                                    unsigned int storeMask, CCertificate** cert)
{
    if (der.empty())
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    // The store takes storeMask before type, the reverse of this method's own parameter order, so
    // take care when changing either call.
    const long status = store()->ImportCertificate(der, text, storeMask, type, cert);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CCollectiveCertStore::ImportCertificate", status, nullptr, nullptr);
    }
    return status;
}

// Returns false for empty input and for a missing store as well as for a certificate that is not
// there; only the log tells these apart.
bool CCertHelper::FindCertInStore(const std::vector<unsigned char>& der, unsigned int storeMask, eCertType type)
{
    if (der.empty())
    {
        VQC_LOG_DEBUG('E', "Bad Parameter");
        return false;
    }
    if (store() == nullptr)
    {
        VQC_LOG_DEBUG('E', "Not initialized");
        return false;
    }
    return store()->FindCertInStore(der, storeMask, type);
}

// Without a store the answer is false, not an error.
bool CCertHelper::ExternalVerificationNeeded()
{
    return store() != nullptr && store()->ExternalVerificationNeeded();
}

// Const because only the store behind the handle changes, not the helper. The store's call gives
// no result here, so 0 means that the pins were handed over, not that they were checked.
long CCertHelper::SetCertificatePinList(const std::list<std::string>& pins) const
{
    if (store() == nullptr)
    {
        return CERTSTORE_ERROR_NOT_INITIALIZED;
    }
    store()->SetCertificatePinList(pins);
    return 0;
}
