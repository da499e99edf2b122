#pragma once

// Builders of DNS messages in wire form for the codec tests and the benchmark.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vqc_test
{

using Bytes = std::vector<unsigned char>;

inline void appendWord(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

inline void appendName(Bytes& out, const std::string& dotted)
{
    std::size_t start = 0;
    while (start < dotted.size())
    {
        std::size_t dot = dotted.find('.', start);
        dot = dot == std::string::npos ? dotted.size() : dot;
        out.push_back(static_cast<unsigned char>(dot - start));
        out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    out.push_back(0);
}

// Header with the given flag bytes and counts.
inline Bytes header(std::uint16_t id, unsigned char flags1, unsigned char flags2, std::uint16_t questions,
                    std::uint16_t answers, std::uint16_t authority = 0, std::uint16_t additional = 0)
{
    Bytes out;
    appendWord(out, id);
    out.push_back(flags1);
    out.push_back(flags2);
    for (std::uint16_t count : {questions, answers, authority, additional})
    {
        appendWord(out, count);
    }
    return out;
}

inline void appendQuestion(Bytes& out, const std::string& name, std::uint16_t type)
{
    appendName(out, name);
    appendWord(out, type);
    appendWord(out, 1);
}

// A record whose owner is a pointer to offset 12 (the first question's name).
inline void appendPointerRecord(Bytes& out, std::uint16_t type, std::uint32_t ttl, const Bytes& data)
{
    out.push_back(0xC0);
    out.push_back(0x0C);
    appendWord(out, type);
    appendWord(out, 1);
    appendWord(out, static_cast<std::uint16_t>(ttl >> 16));
    appendWord(out, static_cast<std::uint16_t>(ttl & 0xFFFF));
    appendWord(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// A response (QR, RD, RA) to an A question for name with one A record per address.
inline Bytes replyWithAddresses(const std::string& name, const std::vector<Bytes>& addresses, std::uint32_t ttl = 300,
                                unsigned char rcode = 0)
{
    Bytes out =
        header(0x1234, 0x81, static_cast<unsigned char>(0x80 | rcode), 1, static_cast<std::uint16_t>(addresses.size()));
    appendQuestion(out, name, 1);
    for (const Bytes& address : addresses)
    {
        appendPointerRecord(out, 1, ttl, address);
    }
    return out;
}

} // namespace vqc_test
