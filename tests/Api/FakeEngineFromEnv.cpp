// Loads the engine test double's script from VQC_FAKE_ENGINE before main runs,
// for the test build of the command-line client, and lets the script act at the
// program's named points.
#include <cstdlib>

#include "Common/Foundation/Utility/CTestPoints.h"
#include "FakeEngine.h"

namespace
{
const bool sLoaded = []
{
    const char* script = std::getenv("VQC_FAKE_ENGINE");
    if (script != nullptr)
    {
        fakeEngine().load(script);
    }
    CTestPoints::setHook(&fakeEngineReached);
    return true;
}();
} // namespace
