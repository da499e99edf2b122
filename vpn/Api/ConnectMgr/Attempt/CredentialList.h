#pragma once

#include <list>
#include <string>
#include <utility>

// A list of (name, value) answers whose values are zero-filled when it goes.
class CredentialList : public std::list<std::pair<std::string, std::string>>
{
public:
    CredentialList() = default;
    CredentialList(const CredentialList&) = default;
    CredentialList& operator=(const CredentialList&) = default;
    virtual ~CredentialList();
};
