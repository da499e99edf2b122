// Decoding DNS replies as the own DNS client does (parse, then extract the
// addresses) and writing its queries. The replies are a typical one of two A
// records and a large one of 30 AAAA records behind a CNAME, names compressed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Common/Network/CUDPDNS.h"

namespace
{
using Bytes = std::vector<unsigned char>;

// Builds DNS replies byte by byte in wire format and measures CUDPDNS on them: parsing with
// extraction, parsing alone, and encoding a query. The helpers append to one growing buffer, so
// they must be called in message order: header, question, then answers. Replies are built before
// the timed loop, while the CUDPDNS object is constructed anew in every iteration and its cost is
// included.
void appendWord(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

// Writes each label as a length byte followed by its text, then a zero byte: "a.bc" becomes 1 'a'
// 2 'b' 'c' 0. After the last label find returns npos, which min turns into the end of the string.
// An empty name gives only the zero byte.
void appendName(Bytes& out, const std::string& dotted)
{
    std::size_t start = 0;
    while (start < dotted.size())
    {
        const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
        out.push_back(static_cast<unsigned char>(dot - start));
        out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    out.push_back(0);
}

// The owner name is a compression pointer, 0xC0 0x0C, to offset 12, where the question's name
// starts right after the 12-byte header. A record is therefore valid only in a message that
// already holds its header and question.
void appendRecord(Bytes& out, std::uint16_t type, const Bytes& data)
{
    out.push_back(0xC0);
    out.push_back(0x0C);
    appendWord(out, type);
    appendWord(out, 1);
    // The time to live is a 32-bit field written as two words, high word first: 0 and 300 make 300
    // seconds.
    appendWord(out, 0);
    appendWord(out, 300);
    appendWord(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

Bytes reply(std::uint16_t type, unsigned count, bool withCname)
{
    Bytes out = {0x12, 0x34, 0x81, 0x80};
    appendWord(out, 1);
    // The answer count must include the CNAME: 30 addresses with a CNAME give 31.
    appendWord(out, static_cast<std::uint16_t>(count + (withCname ? 1 : 0)));
    appendWord(out, 0);
    appendWord(out, 0);
    appendName(out, "vpn-gateway.corp.example.test");
    appendWord(out, type);
    appendWord(out, 1);
    if (withCname)
    {
        Bytes target;
        appendName(target, "edge.corp.example.test");
        appendRecord(out, 5, target);
    }
    for (unsigned i = 0; i < count; ++i)
    {
        Bytes address(type == 1 ? 4 : 16, 0x20);
        address.back() = static_cast<unsigned char>(i);
        appendRecord(out, type, address);
    }
    return out;
}

void decode(benchmark::State& state, const Bytes& message, unsigned type)
{
    // The list is declared outside the loop and handed to every ExtractResponse call, so its
    // construction is not timed.
    DnsResponseList records;
    for (auto _ : state)
    {
        CUDPDNS parsed(0, false);
        unsigned char rcode = 0;
        if (parsed.Unflatten(message.data(), static_cast<unsigned>(message.size())) != 0 ||
            parsed.ExtractResponse(type, records, rcode) != 0)
        {
            state.SkipWithError("decode failed");
            // After SkipWithError the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_DecodeTypicalReply(benchmark::State& state)
{
    decode(state, reply(1, 2, false), 1);
}
BENCHMARK(BM_DecodeTypicalReply);

void BM_DecodeLargeReply(benchmark::State& state)
{
    decode(state, reply(28, 30, true), 28);
}
BENCHMARK(BM_DecodeLargeReply);

// Leaves out ExtractResponse, so the difference from the large decode benchmark shows what
// extracting the addresses costs.
void BM_ParseLargeReply(benchmark::State& state)
{
    const Bytes message = reply(28, 30, true);
    for (auto _ : state)
    {
        CUDPDNS parsed(0, false);
        benchmark::DoNotOptimize(parsed.Unflatten(message.data(), static_cast<unsigned>(message.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ParseLargeReply);

void BM_EncodeQuery(benchmark::State& state)
{
    unsigned char buffer[512];
    // Declared outside the loop because the size of the last encoded query is needed afterwards
    // for the byte rate.
    unsigned written = 0;
    for (auto _ : state)
    {
        CUDPDNS query(0, true);
        if (query.InitHeader(1, 1, 0, 0, 0) != 0 || query.AddQueryRecord(28, "vpn-gateway.corp.example.test") != 0 ||
            query.Flatten(buffer, sizeof(buffer), written) != 0)
        {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_EncodeQuery);

} // namespace

BENCHMARK_MAIN();
