#pragma once

#include <cstdint>
#include <map>
#include <memory>

// Key parts of a counter: category in bits 24-31, sub-category in 16-23, type in 0-15.
enum StatCategory : std::uint8_t
{
    STAT_CATEGORY_USER_VISIBLE = 1,
    STAT_CATEGORY_TOTALS = 2
};

enum StatSubCategory : std::uint8_t
{
    STAT_SUBCATEGORY_TOTAL = 7
};

enum StatType : std::uint16_t
{
    STAT_ENCRYPTED_BYTES_SENT = 1,
    STAT_ENCRYPTED_BYTES_RECEIVED = 2,
    STAT_ENCRYPTED_PACKETS_SENT = 3,
    STAT_ENCRYPTED_PACKETS_RECEIVED = 4,
    STAT_BYTES_SENT = 5,
    STAT_BYTES_RECEIVED = 6,
    STAT_PACKETS_SENT = 7,
    STAT_PACKETS_RECEIVED = 8,
    STAT_CONTROL_BYTES_SENT = 9,
    STAT_CONTROL_BYTES_RECEIVED = 10,
    STAT_CONTROL_PACKETS_SENT = 11,
    STAT_CONTROL_PACKETS_RECEIVED = 12,
    STAT_COMPRESSED_BYTES_SENT = 13,
    STAT_COMPRESSED_BYTES_RECEIVED = 14,
    STAT_COMPRESSED_PACKETS_SENT = 15,
    STAT_COMPRESSED_PACKETS_RECEIVED = 16,
    STAT_INBOUND_DISCARDED = 17,
    STAT_OUTBOUND_DISCARDED = 18,
    STAT_INBOUND_BYPASSED = 19,
    STAT_OUTBOUND_BYPASSED = 20,
    STAT_TIME_CONNECTED = 21,
    STAT_SESSION_DISCONNECT = 22
};

// The tunnel counters: a map from a 32-bit key to a 64-bit value (additions wrap)
// with a flat serialized form of one 16-byte record per entry in ascending key
// order (key, 4 padding bytes, value; host order), at most 64 entries. The
// serialized form lives in a 1024-byte buffer the object owns.
class CExtensibleStats
{
public:
    static constexpr unsigned RECORD_SIZE = 16;
    static constexpr unsigned MAX_SERIALIZED_SIZE = 1024;

    explicit CExtensibleStats(long& result);
    ~CExtensibleStats();
    CExtensibleStats(const CExtensibleStats&) = delete;
    // Copies the counters; the serialization buffer stays this object's own.
    CExtensibleStats& operator=(const CExtensibleStats& other);

    static std::uint32_t MakeKey(StatCategory category, StatSubCategory subCategory, StatType type);

    void AddUserVisibleStat(StatSubCategory subCategory, StatType type, unsigned long amount);
    void SetUserVisibleStat(StatSubCategory subCategory, StatType type, unsigned long value);
    // Adds under the key of the sub-category and type with category bits 0.
    void AddStat(StatSubCategory subCategory, StatType type, unsigned long amount);
    bool ContainsStat(StatCategory category, StatSubCategory subCategory, StatType type) const;
    // 0 when absent.
    std::uint64_t getStat(StatCategory category, StatSubCategory subCategory, StatType type) const;
    void RemoveStat(StatCategory category, StatSubCategory subCategory, StatType type);
    // Each total (2, 7, t) becomes the sum over category 1 of the values of type t.
    void Aggregate();
    void Clear();

    // data points into this object's buffer until the next call or its end;
    // GLOBAL_ERROR_BAD_PARAMETER (null, 0) for more than 64 entries.
    [[nodiscard]] long GetSerialized(unsigned char*& data, unsigned& length);
    // Sets the value of each record's key, keeping other entries.
    // GLOBAL_ERROR_BAD_PARAMETER for no data, or a length that is not a multiple
    // of 16 or above 1024; the map is then unchanged.
    [[nodiscard]] long DeSerialize(const unsigned char* data, unsigned length);

private:
    std::map<std::uint32_t, std::uint64_t> m_stats;
    std::unique_ptr<unsigned char[]> m_buffer;
};
