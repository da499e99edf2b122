#pragma once

#include <string>
#include <vector>

// The subject name of a certificate request as certificate enrollment builds it
// from "key=value" components. Made by the HTTP module (the SCEP library lives
// there); the program reaches it only through these virtual functions.
class IScepSubjectName
{
public:
    virtual ~IScepSubjectName() = default;

    // Forgets every component.
    virtual void Clear() = 0;
    // Appends one "key=value" component (split at the first "="); a
    // CERTSCEPENROLLER status when the key or value is refused.
    [[nodiscard]] virtual long AddAttribute(std::string& attribute) = 0;
    // The name in DER; a CERTSCEPENROLLER status when it is empty or cannot be encoded.
    [[nodiscard]] virtual long GetDER(std::vector<unsigned char>& der) = 0;
};
