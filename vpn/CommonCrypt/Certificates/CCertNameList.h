#pragma once

#include <openssl/x509.h>

#include <list>
#include <memory>

#include "CommonCrypt/Certificates/CCertDistName.h"

// An owning list of distinguished names: the issuers a gateway accepts for a TLS
// client certificate. CERTSTORE codes.
class CCertNameList
{
public:
    explicit CCertNameList(long& status);

    // Takes ownership; CERTSTORE_ERROR_NULL_POINTER for null.
    [[nodiscard]] long AddName(CCertDistName* name);
    // Appends every non-null name of the stack; stops at the first that fails.
    [[nodiscard]] long AddStack(const STACK_OF(X509_NAME) * names);
    // 0 at the first equal entry, CERTSTORE_ERROR_CERT_NOT_FOUND without one.
    [[nodiscard]] long FindName(const CCertDistName* name) const;
    std::size_t size() const { return m_names.size(); }

private:
    std::list<std::unique_ptr<CCertDistName>> m_names;
};
