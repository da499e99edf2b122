/*
 * Decides whether a code signer's certificate may vouch for a file: it must parse, be issued for
 * code signing and chain to a certificate of one folder. VerifySigner runs these checks in that
 * order and leaves at the first failure through refuse, which logs the reason and gives the one
 * error status. OpenSSL objects sit in unique_ptr with the deleters below, so an early return
 * frees them. No state is kept between calls; the anchors are read from the folder each time.
 */
#include "CommonCrypt/CodeSign/CCodeSignTrust.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/Certificates/CFileCertStore.h"
#include "StatusCodes.h"

namespace
{
struct X509Free
{
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree
{
    void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};
struct StackFree
{
    // Frees the certificates along with the stack, so a pushed certificate must have no other
    // owner.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parse(const std::vector<unsigned char>& der)
{
    const unsigned char* at = der.data();
    // d2i_X509 moves at past the bytes it consumed, which the comparison below relies on.
    X509Ptr cert(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
    // Bytes behind the certificate would ride along unchecked.
    if (cert != nullptr && at != der.data() + der.size())
    {
        cert.reset();
    }
    return cert;
}

bool carriesCodeSigningPurpose(X509* cert)
{
    // Computes the extension flags; the purpose itself is not one OpenSSL checks.
    X509_check_purpose(cert, -1, 0);
    const std::uint32_t flags = X509_get_extension_flags(cert);
    // Without the extension OpenSSL reports every usage bit as set, so EXFLAG_XKUSAGE is tested
    // before XKU_CODE_SIGN; the bit alone would admit a certificate that names no purpose.
    if ((flags & EXFLAG_INVALID) != 0 || (flags & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) == 0)
    {
        return false;
    }
    return (flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE) != 0;
}

// Adds every certificate of the folder's ".pem" and ".crt" files to the store.
void addAnchors(X509_STORE* store, const std::string& folder)
{
    std::error_code error;
    // With the error code a folder that cannot be opened gives an empty range instead of an
    // exception; the store then stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string extension = entry.path().extension().string();
        if (extension != ".pem" && extension != ".crt")
        {
            continue;
        }
        BIO* bio = BIO_new_file(entry.path().c_str(), "r");
        if (bio == nullptr)
        {
            continue;
        }
        STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i)
        {
            // A PEM file may hold several certificates as well as keys and CRLs; entries of the
            // other kinds have a null x509.
            X509* cert = sk_X509_INFO_value(infos, i)->x509;
            // The store takes its own reference, so freeing infos below does not take the
            // certificate away from it.
            if (cert != nullptr && X509_STORE_add_cert(store, cert) != 1)
            {
                VQC_LOG_DEBUG('W', "Could not use a CA certificate of %s", entry.path().c_str());
            }
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
}

long refuse(const char* reason)
{
    VQC_LOG_RETURN_CODE('E', "CCodeSignTrust::VerifySigner", CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED, nullptr, "%s",
                        reason);
    return CERTIFICATE_ERROR_UNTRUSTED_CERT_DISALLOWED;
}
} // namespace

std::string CCodeSignTrust::AnchorFolder()
{
    return std::string(CFileCertStore::kMachineRoot) + CFileCertStore::kStoreDir + "ca/";
}

long CCodeSignTrust::VerifySigner(const std::vector<unsigned char>& signerDer,
                                  const std::vector<unsigned char>& intermediateDer)
{
    X509Ptr signer = parse(signerDer);
    if (signer == nullptr)
    {
        return refuse("The signer certificate does not parse");
    }
    if (!carriesCodeSigningPurpose(signer.get()))
    {
        return refuse("The signer certificate is not issued for code signing");
    }
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    if (untrusted == nullptr)
    {
        return refuse("No memory for the chain");
    }
    if (!intermediateDer.empty())
    {
        X509Ptr intermediate = parse(intermediateDer);
        if (intermediate == nullptr)
        {
            return refuse("The intermediate certificate does not parse");
        }
        if (sk_X509_push(untrusted.get(), intermediate.get()) <= 0)
        {
            return refuse("No memory for the chain");
        }
        // The stack owns the certificate from here; without the release it would be freed twice.
        intermediate.release();
    }
    std::unique_ptr<X509_STORE, StoreFree> anchors(X509_STORE_new());
    // Declared last and so destroyed first, while the store, stack and signer it points to still
    // exist.
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (anchors == nullptr || context == nullptr)
    {
        return refuse("No memory for the chain");
    }
    addAnchors(anchors.get(), AnchorFolder());
    // Certificates of the untrusted stack can link the signer to an anchor but do not count as
    // anchors themselves.
    if (X509_STORE_CTX_init(context.get(), anchors.get(), signer.get(), untrusted.get()) != 1)
    {
        return refuse("The chain check could not be set up");
    }
    // Keeps the current time out of the check, so a signer that has expired since signing does not
    // fail here.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_NO_CHECK_TIME);
    if (X509_verify_cert(context.get()) != 1)
    {
        const int error = X509_STORE_CTX_get_error(context.get());
        VQC_LOG_RETURN_CODE('E', "X509_verify_cert", error, nullptr, "%s", X509_verify_cert_error_string(error));
        return refuse("The signer does not chain to a CA certificate of the machine store");
    }
    return 0;
}
