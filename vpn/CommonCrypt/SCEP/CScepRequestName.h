#pragma once

#include <string>
#include <vector>

#include "CommonCrypt/SCEP/libscep/ScepRequest.h"

// The names an enrollment request carries: the subject name, built from
// "key=value" texts (CN, O, OU, C, L, DNQ, DC, ST or SP, EA, N, SN, GN, I, GENQ, T;
// keys ignore case) or set as DER, and the subject alternative name.
// Status codes of the CERTSCEPENROLLER family (StatusCodes.h).
class CScepRequestName
{
public:
    CScepRequestName() = default;
    CScepRequestName(const CScepRequestName&) = delete;
    CScepRequestName& operator=(const CScepRequestName&) = delete;

    void ClearDistName();
    // Comma-separated "key=value" texts, each trimmed; stops at the first failure.
    [[nodiscard]] long AddDistNameAttributes(std::string& list);
    // Split at the first "="; key and value are used as they are.
    [[nodiscard]] long AddDistNameAttribute(std::string& attribute);
    [[nodiscard]] long AddDistNameAttribute(std::string& key, std::string& value);
    // NULL_POINTER while no name was built.
    [[nodiscard]] long GetDistNameDER(std::vector<unsigned char>& der);
    // Replaces the name; BAD_PARAMETER for an empty DER.
    [[nodiscard]] long SetDistNameDER(std::vector<unsigned char>& der);

    // Kept only when validateSubjectAltName accepts it (logged otherwise).
    void SetSubjectAltName(const std::string& subjectAltName);
    // Entries of scheme, ":" and value separated by ","; BAD_PARAMETER otherwise.
    [[nodiscard]] static long validateSubjectAltName(const std::string& text);

    // The subject name built so far (null while none was), owned by this object.
    X509_NAME* GetSubjectName() const { return m_subjectName.get(); }
    const std::string& GetSubjectAltName() const { return m_subjectAltName; }

private:
    ScepX509NamePtr m_subjectName;
    std::string m_subjectAltName;
};
