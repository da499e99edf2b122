#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Api/AHS/CHeadendRTT.h"

// The outcome of one headend selection: the measured headends in order, the time
// it was stored (seconds since the epoch; 0 while not stamped) and the headends the
// profile offered then (the known headends: each lower-cased headend followed by
// ";"). Copied by value.
class CCacheEntry
{
public:
    CCacheEntry() = default;
    // The list copied; not stamped, no known headends.
    explicit CCacheEntry(const std::vector<CHeadendRTT>& headends) : m_headends(headends) {}

    void SetHeadendList(const std::vector<CHeadendRTT>& headends) { m_headends = headends; }
    // Copies the list into headends; always 0.
    [[nodiscard]] long GetHeadendList(std::vector<CHeadendRTT>& headends) const;
    std::uint32_t GetListSize() const { return static_cast<std::uint32_t>(m_headends.size()); }
    // Appends a copy at the end.
    void AddHeadend(const CHeadendRTT& headend) { m_headends.push_back(headend); }

    void SetTimestamp(std::uint64_t timestamp) { m_timestamp = timestamp; }
    std::uint64_t GetTimestamp() const { return m_timestamp; }
    void SetKnownHeadends(const std::string& known) { m_knownHeadends = known; }
    std::string GetKnownHeadends() const { return m_knownHeadends; }

    // "headend list:", then a tab and each headend's toString, then "timestamp: <timestamp>".
    std::string toString() const;

private:
    std::vector<CHeadendRTT> m_headends;
    std::uint64_t m_timestamp = 0;
    std::string m_knownHeadends;
};
