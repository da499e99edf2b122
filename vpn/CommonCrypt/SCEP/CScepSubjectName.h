#pragma once

#include "CommonCrypt/SCEP/CScepRequestName.h"
#include "CommonCrypt/SCEP/IScepSubjectName.h"

// The subject name of an enrollment request, as the HTTP module hands it out.
class CScepSubjectName : public IScepSubjectName
{
public:
    void Clear() override;
    [[nodiscard]] long AddAttribute(std::string& attribute) override;
    [[nodiscard]] long GetDER(std::vector<unsigned char>& der) override;

private:
    CScepRequestName m_name;
};
