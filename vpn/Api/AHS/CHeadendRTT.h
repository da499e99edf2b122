#pragma once

#include <cstdint>
#include <string>

// One headend as probed ("host" or "host:port", an IPv6 host in brackets) with its
// RTT metric: the smallest non-zero time of its probes in milliseconds, at most
// 9999 (see CSelectionThread for the special values 0 and 9999).
class CHeadendRTT
{
public:
    CHeadendRTT() = default;
    CHeadendRTT(const std::string& headend, std::uint32_t rtt) : m_headend(headend), m_rtt(rtt) {}

    std::string GetHeadend() const { return m_headend; }
    std::uint32_t GetRTT() const { return m_rtt; }

    // Orders by RTT only, for the ascending ranking.
    bool operator<(const CHeadendRTT& other) const { return m_rtt < other.m_rtt; }

    // "headend: <headend>, rtt: <rtt>" and a line feed.
    std::string toString() const;

private:
    std::string m_headend;
    std::uint32_t m_rtt = 0;
};
