/*
 * Wipes the values, not the names, before the base list frees them.
 */
#include "Api/ConnectMgr/Attempt/CredentialList.h"

#include "Common/Foundation/Utility/SecureString.h"

CredentialList::~CredentialList()
{
    for (auto& entry : *this)
    {
        SecureString<std::string>::Reset(entry.second);
    }
}
