#pragma once

#include <curl/curl.h>

#include <string>

#include "Api/Config/PreferenceMgr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Http/CurlMemory.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"

namespace vqc_test
{

// What a test driver that makes HTTP requests needs before its first request:
// libcurl's process-wide set-up, an obfuscation manager with an active symmetric
// key, the storage paths and a user-scope preference manager (the transport reads
// its local policy through it). Released in reverse order when it goes.
class DriverSingletons
{
public:
    DriverSingletons()
    {
        if (InitCurlGlobal() != CURLE_OK)
        {
            m_error = "no libcurl";
            return;
        }
        m_curl = true;
        unsigned int keyRef = 0;
        if (CSingletonObfuscationMgr::createSingletonInstance(m_obfuscation, nullptr, 0, false) != 0 ||
            m_obfuscation->GenerateSymmetricKey(keyRef) != 0 || m_obfuscation->SetActiveSymmetricKey(keyRef) != 0)
        {
            m_error = "no obfuscation manager";
            return;
        }
        if (CStoragePath::CreateSingletonInstance(m_paths) != 0 ||
            PreferenceMgr::createSingletonInstance(m_preferences, false, nullptr, VPN_TUNNEL_SCOPE_USER, true, {}) != 0)
        {
            m_error = "no preference manager";
        }
    }
    ~DriverSingletons()
    {
        if (m_preferences != nullptr)
        {
            m_preferences->releaseInstance();
        }
        if (m_paths != nullptr)
        {
            m_paths->releaseInstance();
        }
        if (m_obfuscation != nullptr)
        {
            m_obfuscation->releaseInstance();
        }
        if (m_curl)
        {
            curl_global_cleanup();
        }
    }
    DriverSingletons(const DriverSingletons&) = delete;
    DriverSingletons& operator=(const DriverSingletons&) = delete;

    // Empty when every piece was made, else what was missing.
    const std::string& error() const { return m_error; }
    PreferenceMgr& preferences() const { return *m_preferences; }

private:
    std::string m_error;
    bool m_curl = false;
    CSingletonObfuscationMgr* m_obfuscation = nullptr;
    CStoragePath* m_paths = nullptr;
    PreferenceMgr* m_preferences = nullptr;
};

} // namespace vqc_test
