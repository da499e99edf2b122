#include "Api/Engine/ClientIfcInternal.h"
#include "Api/Engine/IClientEngine.h"

// Alone in its file, so that a test build can link its own engine double in
// place of this one.
std::unique_ptr<IClientEngine> CreateClientEngine(IEngineHost& host, std::shared_ptr<CSharedAccessLock> accessLock)
{
    return std::make_unique<ClientIfcInternal>(host, std::move(accessLock));
}
