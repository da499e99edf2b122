/*
 * Turns one probe result into newline-terminated text, so several can be concatenated.
 */
#include "Api/AHS/CHeadendRTT.h"

std::string CHeadendRTT::toString() const
{
    return "headend: " + m_headend + ", rtt: " + std::to_string(m_rtt) + "\n";
}
