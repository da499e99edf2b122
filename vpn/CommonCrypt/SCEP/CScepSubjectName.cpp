/*
 * Forwards each call to the CScepRequestName it owns, passing that object's status codes back
 * unchanged.
 */
#include "CommonCrypt/SCEP/CScepSubjectName.h"

void CScepSubjectName::Clear()
{
    m_name.ClearDistName();
}

long CScepSubjectName::AddAttribute(std::string& attribute)
{
    return m_name.AddDistNameAttribute(attribute);
}

long CScepSubjectName::GetDER(std::vector<unsigned char>& der)
{
    return m_name.GetDistNameDER(der);
}
