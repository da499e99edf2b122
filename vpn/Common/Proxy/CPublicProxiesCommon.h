#pragma once

#include "Common/Foundation/Utility/CAcquiredInstance.h"
#include "Common/Proxy/CProxyCommonInfo.h"

// The reference-counted process-wide proxy-discovery object. The creator holds
// the first reference; every acquireInstance adds one, every releaseInstance
// gives one back, and the last deletes the instance. A second object made while
// the instance lives is not registered (PUBLICPROXIES_ERROR_INSTANCE_ALREADY_EXISTS).
// A private object is never registered: it belongs to its maker alone, whatever
// the instance does. The registry is guarded by one lock, so references may be taken and given
// back on any thread; the object itself belongs to one thread at a time.
class CPublicProxiesCommon : public CProxyCommonInfo, public CAcquiredInstance<CPublicProxiesCommon>
{
protected:
    friend class CAcquiredInstance<CPublicProxiesCommon>;

    // Becomes the instance with a count of 1 (result 0) unless one lives already
    // (result PUBLICPROXIES_ERROR_INSTANCE_ALREADY_EXISTS, not registered). A
    // private object (singleton false) is not registered; result 0.
    explicit CPublicProxiesCommon(long& result, bool singleton = true);
    // Unregistered by its registry; the base clears the cached credentials.
    ~CPublicProxiesCommon() override = default;
};
