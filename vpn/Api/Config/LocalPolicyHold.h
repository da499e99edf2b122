#pragma once

#include <string>

#include "Api/Config/LocalKLPolicyInfo.h"

class XmlLocalKLPolMgr;

// A hold on the process-wide local-policy manager: taken (and the policy loaded
// when this creates the manager) at the first read, given back by release or
// destruction. No lock of its own: its holder serialises the calls.
class LocalPolicyHold
{
public:
    LocalPolicyHold() = default;
    ~LocalPolicyHold();
    LocalPolicyHold(const LocalPolicyHold&) = delete;
    LocalPolicyHold& operator=(const LocalPolicyHold&) = delete;

    // A copy of the local policy; PREFERENCEMGR_ERROR_LOCAL_POLICY_LOAD_FAILED when
    // the new manager cannot load it.
    [[nodiscard]] long getLocalPolicyInfo(LocalKLPolicyInfo& info);
    // PREFERENCEMGR_ERROR_NOT_INITIALIZED before the first read.
    [[nodiscard]] long GetLocalPolicyLocation(std::string& directory, std::string& fileName) const;
    bool FipsModeModifiedOnDisk() const;
    // Rereads the local policy file; PREFERENCEMGR_ERROR_NULL_POINTER before the
    // first read.
    [[nodiscard]] long reloadLocalPolicy();
    void release();

private:
    XmlLocalKLPolMgr* m_localPolicy = nullptr;
};
