/*
 * Answers which kind of proxy setting is in force and gives its text, from environment variables
 * or from the stored IPC texts. Each query switches on sm_proxySource at the time of the call, so
 * the source and, for IPC, the three texts must be stored before the first question. With IPC one
 * type text is compared, so at most one predicate is true; in the environment the variables are
 * independent and several may be true at once. The environment is read afresh on each call, with
 * nothing cached.
 */
#include "Common/ProxyRecord/CLinuxProxyUtility.h"

#include <string.h>

#include <cstdlib>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "StatusCodes.h"

namespace
{

const char kHttpsProxy[] = "https_proxy";
const char kNoProxy[] = "no_proxy";
const char kPacProxy[] = "pac_proxy";
const char kAutoProxy[] = "auto_proxy";
const char kFileScheme[] = "file://";

} // namespace

const std::string CLinuxProxyUtility::NoProxyType = "PST_NO_PROXY";
const std::string CLinuxProxyUtility::FixedLocalType = "PST_FIXED_LOCAL";
const std::string CLinuxProxyUtility::AutoDetectType = "PST_AUTODETECT";
const std::string CLinuxProxyUtility::LocalPacType = "PST_LOCAL_PAC";
const std::string CLinuxProxyUtility::RemotePacType = "PST_REMOTE_PAC";

int CLinuxProxyUtility::sm_proxySource = CLinuxProxyUtility::PROXY_SOURCE_ENV;
std::string CLinuxProxyUtility::sm_tstrProxyStringsIPC;
std::string CLinuxProxyUtility::sm_tstrProxyBypassIPC;
// Must stay below NoProxyType, which it copies at start-up: within one source file such objects
// are initialised in the order of their definitions.
std::string CLinuxProxyUtility::sm_tstrProxySettingTypeIPC = CLinuxProxyUtility::NoProxyType;

bool CLinuxProxyUtility::readVariable(const char* name, std::string& value)
{
    const char* text = std::getenv(name);
    if (text == nullptr)
    {
        // Unset and empty both leave the value empty; the return value alone tells them apart.
        value.clear();
        return false;
    }
    value = text;
    return true;
}

bool CLinuxProxyUtility::IsLinuxProxySettingFixedLocal() const
{
    switch (sm_proxySource)
    {
    case PROXY_SOURCE_ENV:
        // Presence alone is tested, so this can be true while GetLinuxSystemProxyStrings gives an
        // empty proxy text.
        return std::getenv(kHttpsProxy) != nullptr;
    case PROXY_SOURCE_IPC:
        return sm_tstrProxySettingTypeIPC == FixedLocalType;
    default:
        return false;
    }
}

bool CLinuxProxyUtility::IsLinuxProxySettingAutoDetect() const
{
    switch (sm_proxySource)
    {
    case PROXY_SOURCE_ENV:
        return std::getenv(kAutoProxy) != nullptr;
    case PROXY_SOURCE_IPC:
        return sm_tstrProxySettingTypeIPC == AutoDetectType;
    default:
        return false;
    }
}

bool CLinuxProxyUtility::IsLinuxProxySettingLocalPacFile() const
{
    switch (sm_proxySource)
    {
    case PROXY_SOURCE_ENV:
        return linuxGetPacUrl().starts_with(kFileScheme);
    case PROXY_SOURCE_IPC:
        return sm_tstrProxySettingTypeIPC == LocalPacType;
    default:
        return false;
    }
}

bool CLinuxProxyUtility::IsLinuxProxySettingRemotePacFile() const
{
    switch (sm_proxySource)
    {
    case PROXY_SOURCE_ENV:
    {
        const std::string url = linuxGetPacUrl();
        return !url.empty() && !url.starts_with(kFileScheme);
    }
    case PROXY_SOURCE_IPC:
        return sm_tstrProxySettingTypeIPC == RemotePacType;
    default:
        return false;
    }
}

long CLinuxProxyUtility::GetLinuxSystemProxyStrings(std::string& proxies, std::string& bypass) const
{
    proxies.clear();
    bypass.clear();
    switch (sm_proxySource)
    {
    case PROXY_SOURCE_ENV:
        if (readVariable(kHttpsProxy, proxies))
        {
            removeCredentialsFromProxyString(proxies);
        }
        // Tested after the removal: a value such as "user:pw@" is empty by now, and the bypass
        // list is then not read.
        if (!proxies.empty())
        {
            readVariable(kNoProxy, bypass);
        }
        return 0;
    case PROXY_SOURCE_IPC:
        proxies = sm_tstrProxyStringsIPC;
        // Works on the caller's copy; the stored IPC text keeps its credentials.
        removeCredentialsFromProxyString(proxies);
        bypass = sm_tstrProxyBypassIPC;
        return 0;
    default:
        VQC_LOG_DEBUG('E', "CLinuxProxyUtility::GetLinuxSystemProxyStrings proxy source not expected.");
        return LINUXPROXYUTILITY_ERROR_INCORRECT_SOURCE;
    }
}

std::string CLinuxProxyUtility::linuxGetPacUrl() const
{
    std::string url;
    switch (sm_proxySource)
    {
    case PROXY_SOURCE_ENV:
        // The return value can be ignored, as an unset variable leaves the URL empty.
        readVariable(kPacProxy, url);
        break;
    case PROXY_SOURCE_IPC:
        VQC_LOG_DEBUG('W', "CLinuxProxyUtility::linuxGetPacUrl with source as IPC is not yet supported.");
        break;
    default:
        VQC_LOG_DEBUG('E', "CLinuxProxyUtility::linuxGetPacUrl incorrect value for source.");
        break;
    }
    return url;
}

void CLinuxProxyUtility::removeCredentialsFromProxyString(std::string& text)
{
    // The last "@" is sought because a password may hold one: in "user:p@ss@proxy1:8080" it is at
    // index 9, so 10 characters go and "proxy1:8080" stays.
    const std::size_t at = text.rfind('@');
    if (at != std::string::npos)
    {
        // Zeroed first, so that no credential character stays behind in the buffer.
        SecureWipe(text.data(), at + 1);
        text.erase(0, at + 1);
    }
}

bool CLinuxProxyUtility::isLinuxProxySettingEnvSet(const std::string& name) const
{
    if (sm_proxySource != PROXY_SOURCE_ENV)
    {
        VQC_LOG_DEBUG('W',
                      "CLinuxProxyUtility::isLinuxProxySettingEnvSet was called with proxy source other than ENV.");
        return false;
    }
    if (name.empty())
    {
        VQC_LOG_DEBUG('E',
                      "CLinuxProxyUtility::isLinuxProxySettingEnvSet invalid parameter. Key passed was not proper.");
        return false;
    }
    return std::getenv(name.c_str()) != nullptr;
}
