/*
 * Answers a certificate request in two steps that share the decoded certificate and key. Prepare
 * decodes the DER form and attaches the signer to the public key; Complete fetches the chain,
 * compares issuers with the names the server sent, and then hands certificate and key to the
 * caller. Complete needs a successful Prepare first and gives both objects away, so each Prepare
 * serves one offer. Failing to load a chain is not an error.
 */
#include "Common/Http/CClientCertOffer.h"

#include <openssl/err.h>

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/COpensslUtility.h"
#include "CommonCrypt/Certificates/CCertHelper.h"
#include "CommonCrypt/Certificates/CCertPKCS7.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/COpenSSLCertUtils.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kFunction = "ClientCertRequestCB";
} // namespace

CClientCertOffer::CClientCertOffer(CCertificate& certificate, CClientCertSigner& signer)
    : m_certificate(certificate), m_signer(signer)
{
}

int CClientCertOffer::Prepare(CClientCertSigner::SignInitHook init, CClientCertSigner::SignHook sign)
{
    if (!decode())
    {
        return -1;
    }
    // The earlier method has to go first: Attach looks up the method registered for the key type
    // and would otherwise save the earlier hooks as the originals.
    CClientCertSigner::RemoveSigningMethod();
    if (!m_signer.Attach(m_publicKey.get(), m_certificate, init, sign))
    {
        return -1;
    }
    if (COpenSSLCertUtils::GetX509NameString(X509_get_subject_name(m_x509.get()), COpenSSLCertUtils::kOneLineFlags,
                                             m_subject) == 0)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'I', "Using client cert: %s", m_subject.c_str());
    }
    return 1;
}

bool CClientCertOffer::decode()
{
    unsigned int derLength = 0;
    unsigned char* der = nullptr;
    const long status = m_certificate.GetCertDERAlloc(derLength, der);
    // Owned before the status is looked at, so that a buffer is freed on the failure path too.
    const std::unique_ptr<unsigned char[]> derOwner(der);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "CCertificate::GetCertDERAlloc", status, nullptr, nullptr);
        return false;
    }
    // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a copy.
    const unsigned char* cursor = der;
    m_x509.reset(d2i_X509(nullptr, &cursor, derLength));
    if (!m_x509)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'E', "d2i_X509 failed");
        return false;
    }
    m_publicKey.reset(X509_get_pubkey(m_x509.get()));
    if (!m_publicKey)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'E', "X509_get_pubkey failed");
        return false;
    }
    return true;
}

int CClientCertOffer::Complete(SSL_CTX* context, const STACK_OF(X509_NAME) * caNames, unsigned int storeMask,
                               const std::string& userName, X509** certificate, EVP_PKEY** key)
{
    const Chain chain = loadChain(storeMask, userName);
    if (caNames != nullptr && sk_X509_NAME_num(caNames) > 0 && !issuerNamed(caNames, chain))
    {
        VQC_LOG_DEBUG_AS(kFunction, 'I', "Issuer not found in CA Names from server for cert: %s", m_subject.c_str());
        return 0;
    }
    // Done after the issuer check, so that a refused offer adds nothing to the context. The
    // release calls that follow pass ownership to the caller.
    addChain(context, chain);
    *certificate = m_x509.release();
    *key = m_publicKey.release();
    return 1;
}

CClientCertOffer::Chain CClientCertOffer::loadChain(unsigned int storeMask, const std::string& userName)
{
    long status = 0;
    CCertHelper helper(status, storeMask, userName);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'W', "CCertHelper", status, nullptr, nullptr);
        return nullptr;
    }
    CCertPKCS7 bundle(status);
    if (status == 0)
    {
        status = helper.GetCertPKCS7(&m_certificate, bundle);
    }
    STACK_OF(X509)* stack = nullptr;
    if (status == 0)
    {
        status = bundle.GetX509StackAlloc(stack);
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'W', "CCertHelper::GetCertPKCS7", status, nullptr, nullptr);
    }
    return Chain(stack);
}

// The chain is searched as well because a server may name only the root: with a leaf issued by Sub
// and Sub issued by Root, the leaf does not match Root but the Sub certificate does.
bool CClientCertOffer::issuerNamed(const STACK_OF(X509_NAME) * caNames, const Chain& chain) const
{
    const auto named = [caNames](X509* member)
    {
        for (int i = 0; i < sk_X509_NAME_num(caNames); ++i)
        {
            if (X509_NAME_cmp(sk_X509_NAME_value(caNames, i), X509_get_issuer_name(member)) == 0)
            {
                return true;
            }
        }
        return false;
    };
    if (named(m_x509.get()))
    {
        return true;
    }
    for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i)
    {
        if (named(sk_X509_value(chain.get(), i)))
        {
            return true;
        }
    }
    return false;
}

void CClientCertOffer::addChain(SSL_CTX* context, const Chain& chain)
{
    // Index 0 is the leaf, which is handed out separately; a chain of three adds members 1 and 2.
    for (int i = 1; chain && i < sk_X509_num(chain.get()); ++i)
    {
        X509* member = sk_X509_value(chain.get(), i);
        if (member == nullptr)
        {
            VQC_LOG_DEBUG_AS(kFunction, 'E', "unexpected null pointer in X509 stack");
            break;
        }
        // The context takes over a certificate it accepts, while the chain frees its own members,
        // so a duplicate is added. When adding fails, the duplicate still has to be freed here.
        X509* copy = X509_dup(member);
        if (copy == nullptr || SSL_CTX_add_extra_chain_cert(context, copy) != 1)
        {
            X509_free(copy);
            COpensslUtility::LoadErrorStrings();
            VQC_LOG_DEBUG_AS(kFunction, 'E', "SSL_CTX_add_extra_chain_cert %s",
                             ERR_error_string(ERR_get_error(), nullptr));
            break;
        }
    }
}
