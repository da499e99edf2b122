#pragma once

#include "CommonCrypt/SCEP/CCertSCEPEnroller.h"
#include "CommonCrypt/SCEP/IScepSubjectName.h"

// The subject-name builder of an enroller, as the HTTP module hands it out.
class CScepSubjectName : public IScepSubjectName
{
public:
    void Clear() override;
    [[nodiscard]] long AddAttribute(std::string& attribute) override;
    [[nodiscard]] long GetDER(std::vector<unsigned char>& der) override;

private:
    CCertSCEPEnroller m_enroller;
};
