#pragma once

#include <string>

// Environment lookup.
class EnvVar
{
public:
    // The value of the variable, a leading '$' of the name dropped; empty when
    // unset or for an empty name.
    static std::string Get(std::string name);
};
