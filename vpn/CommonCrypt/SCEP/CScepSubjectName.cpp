#include "CommonCrypt/SCEP/CScepSubjectName.h"

void CScepSubjectName::Clear()
{
    m_enroller.ClearDistName();
}

long CScepSubjectName::AddAttribute(std::string& attribute)
{
    return m_enroller.AddDistNameAttribute(attribute);
}

long CScepSubjectName::GetDER(std::vector<unsigned char>& der)
{
    return m_enroller.GetDistNameDER(der);
}
