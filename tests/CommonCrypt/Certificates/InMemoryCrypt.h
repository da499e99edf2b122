#pragma once

// The process-wide obfuscation manager with a symmetric key, as it exists after
// the key exchange with the agent; the PKCS#12 container keeps its password
// enciphered through it.

#include "CommonCrypt/CSingletonObfuscationMgr.h"

namespace vqc_test
{

class InMemoryCrypt
{
public:
    InMemoryCrypt()
    {
        if (CSingletonObfuscationMgr::createSingletonInstance(m_mgr, nullptr, 0, false) == 0)
        {
            unsigned int keyRef = 0;
            m_ready = m_mgr->GenerateSymmetricKey(keyRef) == 0;
        }
    }
    ~InMemoryCrypt()
    {
        if (m_mgr != nullptr)
        {
            m_mgr->releaseInstance();
        }
    }
    InMemoryCrypt(const InMemoryCrypt&) = delete;
    InMemoryCrypt& operator=(const InMemoryCrypt&) = delete;

    bool ready() const { return m_ready; }

private:
    CSingletonObfuscationMgr* m_mgr = nullptr;
    bool m_ready = false;
};

} // namespace vqc_test
