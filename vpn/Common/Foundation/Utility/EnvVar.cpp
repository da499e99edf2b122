/*
 * Looks up an environment variable whose name may carry one leading '$', so "$HOME" and "HOME"
 * agree.
 */
#include "Common/Foundation/Utility/EnvVar.h"

#include <cstdlib>

std::string EnvVar::Get(std::string name)
{
    if (!name.empty() && name[0] == '$')
    {
        name.erase(0, 1);
    }
    if (name.empty())
    {
        return {};
    }
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : std::string();
}
