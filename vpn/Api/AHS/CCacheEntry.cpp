/*
 * Copies the ranked or unranked headends out as stored, and renders them with the timestamp but
 * without the known headends.
 */
#include "Api/AHS/CCacheEntry.h"

long CCacheEntry::GetHeadendList(std::vector<CHeadendRTT>& headends) const
{
    headends = m_headends;
    return 0;
}

std::string CCacheEntry::toString() const
{
    std::string text = "headend list: \n";
    for (const CHeadendRTT& headend : m_headends)
    {
        text += "\t" + headend.toString();
    }
    return text + "timestamp: " + std::to_string(m_timestamp) + "\n";
}
