// Loads the engine test double's script from VQC_FAKE_ENGINE before main runs,
// for the test build of the command-line client.
#include <cstdlib>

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
    return true;
}();
} // namespace
