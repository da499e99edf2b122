/*
 * Decides at construction whether an object becomes the process-wide instance.
 */
#include "Common/Proxy/CPublicProxiesCommon.h"

#include "StatusCodes.h"

CPublicProxiesCommon::CPublicProxiesCommon(long& result, bool singleton)
{
    result = 0;
    if (!singleton)
    {
        return;
    }
    // Held across test and registration, so two threads cannot both register.
    CAutoLock guard(instanceLock());
    if (hasInstance())
    {
        result = PUBLICPROXIES_ERROR_INSTANCE_ALREADY_EXISTS;
        return;
    }
    registerInstance(this);
}
