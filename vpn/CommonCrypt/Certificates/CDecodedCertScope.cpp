/*
 * Keeps a per-thread stack of scopes, linked through m_pOuter, and serves decodes from the
 * certificates they offer before turning to OpenSSL. Scopes must end in the reverse order of their
 * creation, because the destructor restores the outer one without checking.
 */
#include "CommonCrypt/Certificates/CDecodedCertScope.h"

#include <cstring>
#include <utility>

namespace
{
thread_local CDecodedCertScope* sm_pInnermost = nullptr;
} // namespace

CDecodedCertScope::CDecodedCertScope(const std::vector<X509*>& certs) : m_pOuter(sm_pInnermost)
{
    for (X509* cert : certs)
    {
        const int length = cert != nullptr ? i2d_X509(cert, nullptr) : 0;
        if (length <= 0)
        {
            continue;
        }
        Offered offered{cert, std::vector<unsigned char>(static_cast<std::size_t>(length))};
        unsigned char* cursor = offered.der.data();
        if (i2d_X509(cert, &cursor) == length)
        {
            m_offered.push_back(std::move(offered));
        }
    }
    // Set last: if an allocation above throws, the destructor never runs, and the thread's pointer
    // must not be left naming this object.
    sm_pInnermost = this;
}

CDecodedCertScope::~CDecodedCertScope()
{
    sm_pInnermost = m_pOuter;
}

X509* CDecodedCertScope::Decode(const unsigned char* der, long length)
{
    if (der == nullptr || length <= 0)
    {
        return nullptr;
    }
    for (const CDecodedCertScope* scope = sm_pInnermost; scope != nullptr; scope = scope->m_pOuter)
    {
        for (const Offered& offered : scope->m_offered)
        {
            if (offered.der.size() == static_cast<std::size_t>(length) &&
                std::memcmp(offered.der.data(), der, offered.der.size()) == 0 && X509_up_ref(offered.cert) == 1)
            {
                return offered.cert;
            }
        }
    }
    // d2i_X509 advances the pointer it is given, so it gets a copy.
    const unsigned char* cursor = der;
    return d2i_X509(nullptr, &cursor, length);
}
