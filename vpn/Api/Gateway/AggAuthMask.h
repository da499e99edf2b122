#pragma once

#include <string>

// Aggregate-authentication documents as log lines show them: the text of every
// element whose name speaks of a session, password, PIN, challenge answer, token,
// cookie or secret becomes "****" (a CDATA section within it included); the rest
// is kept as it was.
class AggAuthMask
{
public:
    static std::string Mask(const std::string& xml);
};
