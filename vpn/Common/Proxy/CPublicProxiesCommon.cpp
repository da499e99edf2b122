#include "Common/Proxy/CPublicProxiesCommon.h"

#include "StatusCodes.h"

CPublicProxiesCommon* CPublicProxiesCommon::sm_pInstance = nullptr;
std::uint32_t CPublicProxiesCommon::sm_uiAcquisitionCount = 0;
std::mutex CPublicProxiesCommon::sm_instanceLock;

CPublicProxiesCommon::CPublicProxiesCommon(long& result, bool singleton)
{
    result = 0;
    if (!singleton)
    {
        return;
    }
    const std::lock_guard<std::mutex> guard(sm_instanceLock);
    if (sm_pInstance != nullptr)
    {
        result = PUBLICPROXIES_ERROR_INSTANCE_ALREADY_EXISTS;
        return;
    }
    sm_pInstance = this;
    sm_uiAcquisitionCount = 1;
}

CPublicProxiesCommon::~CPublicProxiesCommon()
{
    const std::lock_guard<std::mutex> guard(sm_instanceLock);
    if (sm_pInstance == this)
    {
        sm_pInstance = nullptr;
        sm_uiAcquisitionCount = 0;
    }
}

CPublicProxiesCommon* CPublicProxiesCommon::acquireInstance()
{
    const std::lock_guard<std::mutex> guard(sm_instanceLock);
    if (sm_pInstance != nullptr)
    {
        ++sm_uiAcquisitionCount;
    }
    return sm_pInstance;
}

void CPublicProxiesCommon::releaseInstance()
{
    {
        const std::lock_guard<std::mutex> guard(sm_instanceLock);
        if (sm_pInstance == this)
        {
            if (--sm_uiAcquisitionCount > 0)
            {
                return;
            }
            // Unregistered under the lock, so no one can acquire what is deleted next.
            sm_pInstance = nullptr;
        }
    }
    delete this;
}

std::uint32_t CPublicProxiesCommon::GetAcquisitionCount()
{
    const std::lock_guard<std::mutex> guard(sm_instanceLock);
    return sm_uiAcquisitionCount;
}
