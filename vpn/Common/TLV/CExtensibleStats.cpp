/*
 * Keeps tunnel counters in an ordered map and converts them to and from flat records. The key
 * packs category, sub-category and type, which lets Aggregate pick out categories with a shift.
 * Adding or setting a counter does not touch the totals, so Aggregate has to run before totals are
 * read or serialized. GetSerialized lends out the object's own buffer, while DeSerialize merges
 * records into the map.
 */
#include "Common/TLV/CExtensibleStats.h"

#include <cstring>
#include <vector>

#include "StatusCodes.h"

namespace
{
// The key fills bytes 0 to 3 and the value starts at 8, so bytes 4 to 7 of a record are padding.
constexpr unsigned kValueOffset = 8;
constexpr std::uint32_t kCategoryShift = 24;
constexpr std::uint32_t kSubCategoryShift = 16;
constexpr std::uint32_t kTypeMask = 0xFFFF;
} // namespace

CExtensibleStats::CExtensibleStats(long& result) : m_buffer(new unsigned char[MAX_SERIALIZED_SIZE]())
{
    result = 0;
}

CExtensibleStats::~CExtensibleStats() = default;

CExtensibleStats& CExtensibleStats::operator=(const CExtensibleStats& other)
{
    if (this != &other)
    {
        // Only the map is copied, so a pointer obtained earlier from GetSerialized still shows the
        // old records.
        m_stats = other.m_stats;
    }
    return *this;
}

std::uint32_t CExtensibleStats::MakeKey(StatCategory category, StatSubCategory subCategory, StatType type)
{
    // Category 1, sub-category 7 and type 5 give 0x01070005. The enum widths of 8, 8 and 16 bits
    // keep the parts from overlapping.
    return (static_cast<std::uint32_t>(category) << kCategoryShift) |
           (static_cast<std::uint32_t>(subCategory) << kSubCategoryShift) | type;
}

void CExtensibleStats::AddUserVisibleStat(StatSubCategory subCategory, StatType type, unsigned long amount)
{
    // A missing key is created with 0 first, so the first addition needs no setup, and adding 0
    // still makes ContainsStat true.
    m_stats[MakeKey(STAT_CATEGORY_USER_VISIBLE, subCategory, type)] += amount;
}

void CExtensibleStats::SetUserVisibleStat(StatSubCategory subCategory, StatType type, unsigned long value)
{
    m_stats[MakeKey(STAT_CATEGORY_USER_VISIBLE, subCategory, type)] = value;
}

void CExtensibleStats::AddStat(StatSubCategory subCategory, StatType type, unsigned long amount)
{
    // Category 0 matches neither filter in Aggregate, so these counters do not enter the totals.
    m_stats[MakeKey(static_cast<StatCategory>(0), subCategory, type)] += amount;
}

bool CExtensibleStats::ContainsStat(StatCategory category, StatSubCategory subCategory, StatType type) const
{
    return m_stats.count(MakeKey(category, subCategory, type)) != 0;
}

std::uint64_t CExtensibleStats::getStat(StatCategory category, StatSubCategory subCategory, StatType type) const
{
    const auto found = m_stats.find(MakeKey(category, subCategory, type));
    return found == m_stats.end() ? 0 : found->second;
}

void CExtensibleStats::RemoveStat(StatCategory category, StatSubCategory subCategory, StatType type)
{
    m_stats.erase(MakeKey(category, subCategory, type));
}

void CExtensibleStats::Aggregate()
{
    std::vector<StatType> totals;
    for (const auto& [key, value] : m_stats)
    {
        if ((key >> kCategoryShift) == STAT_CATEGORY_TOTALS)
        {
            totals.push_back(static_cast<StatType>(key & kTypeMask));
        }
    }
    // Existing totals restart at 0, so a second call does not count values twice. A total whose
    // visible counters are gone stays as 0 and is not removed.
    for (const StatType type : totals)
    {
        m_stats[MakeKey(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, type)] = 0;
    }
    std::vector<std::pair<StatType, std::uint64_t>> visible;
    for (const auto& [key, value] : m_stats)
    {
        if ((key >> kCategoryShift) == STAT_CATEGORY_USER_VISIBLE)
        {
            visible.emplace_back(static_cast<StatType>(key & kTypeMask), value);
        }
    }
    // Types are summed across sub-categories: visible values 10 and 20 for type 5 give a total of
    // 30.
    for (const auto& [type, value] : visible)
    {
        m_stats[MakeKey(STAT_CATEGORY_TOTALS, STAT_SUBCATEGORY_TOTAL, type)] += value;
    }
}

void CExtensibleStats::Clear()
{
    m_stats.clear();
}

long CExtensibleStats::GetSerialized(unsigned char*& data, unsigned& length)
{
    // 1024 / 16 allows 64 records. The check comes before any write, so a 65th entry cannot run
    // past the buffer.
    if (m_stats.size() > MAX_SERIALIZED_SIZE / RECORD_SIZE)
    {
        data = nullptr;
        length = 0;
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    // Clears the padding bytes and whatever an earlier, longer result left behind.
    std::memset(m_buffer.get(), 0, MAX_SERIALIZED_SIZE);
    unsigned char* record = m_buffer.get();
    for (const auto& [key, value] : m_stats)
    {
        std::memcpy(record, &key, sizeof(key));
        std::memcpy(record + kValueOffset, &value, sizeof(value));
        record += RECORD_SIZE;
    }
    data = m_buffer.get();
    length = static_cast<unsigned>(m_stats.size() * RECORD_SIZE);
    return 0;
}

long CExtensibleStats::DeSerialize(const unsigned char* data, unsigned length)
{
    if (data == nullptr || length % RECORD_SIZE != 0 || length > MAX_SERIALIZED_SIZE)
    {
        return GLOBAL_ERROR_BAD_PARAMETER;
    }
    // The length is a multiple of 16, so each pass has a whole record. If a key repeats, the later
    // record wins; length 0 changes nothing.
    for (unsigned offset = 0; offset < length; offset += RECORD_SIZE)
    {
        std::uint32_t key = 0;
        std::uint64_t value = 0;
        std::memcpy(&key, data + offset, sizeof(key));
        std::memcpy(&value, data + offset + kValueOffset, sizeof(value));
        m_stats[key] = value;
    }
    return 0;
}
