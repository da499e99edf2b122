/*
 * Builds a list of X.509 names, singly or from an OpenSSL stack, and searches it from front to
 * back by equality. Duplicates are kept, since nothing is compared on adding.
 */
#include "CommonCrypt/Certificates/CCertNameList.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

CCertNameList::CCertNameList(long& status)
{
    status = 0;
}

long CCertNameList::AddName(CCertDistName* name)
{
    if (name == nullptr)
    {
        return CERTSTORE_ERROR_NULL_POINTER;
    }
    m_names.emplace_back(name);
    return 0;
}

long CCertNameList::AddStack(const STACK_OF(X509_NAME) * names)
{
    if (names == nullptr)
    {
        return CERTSTORE_ERROR_BAD_PARAMETER;
    }
    for (int i = 0; i < sk_X509_NAME_num(names); ++i)
    {
        const X509_NAME* entry = sk_X509_NAME_value(names, i);
        if (entry == nullptr)
        {
            continue;
        }
        long status = 0;
        auto name = std::make_unique<CCertDistName>(status, entry);
        // Names added before the failure stay: if the third of five non-null names fails, the
        // first two remain and the last two are not read.
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CCertDistName", status, nullptr, nullptr);
            return status;
        }
        m_names.push_back(std::move(name));
    }
    return 0;
}

long CCertNameList::FindName(const CCertDistName* name) const
{
    for (const auto& entry : m_names)
    {
        // Tested per entry, so a null name on an empty list gives not found instead.
        if (entry == nullptr || name == nullptr)
        {
            return CERTSTORE_ERROR_NULL_POINTER;
        }
        if (*entry == *name)
        {
            return 0;
        }
    }
    return CERTSTORE_ERROR_CERT_NOT_FOUND;
}
