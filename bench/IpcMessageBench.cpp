// Encoding a message into its frame and decoding a frame back into its values,
// for payloads of 1, 16 and 60 KiB spread over string and byte attributes.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Common/IPC/CIPCTLV.h"

namespace
{
constexpr std::size_t kChunk = 512;

// A message whose payload is about size bytes: strings and byte vectors of kChunk bytes.
class BenchMessage : public CIPCTLV
{
public:
    BenchMessage(long& rc, std::size_t size) : CIPCTLV(rc, IPC_MSG_SESSION_INFO, IPC_MSG_TYPE_SESSION_INFO, nullptr)
    {
        const std::string text(kChunk - 5, 's');
        const std::vector<unsigned char> bytes(kChunk - 4, 0xA5);
        for (std::size_t filled = 0, index = 0; filled + kChunk <= size; filled += kChunk, ++index)
        {
            if (index % 2 == 0)
            {
                // The message is built from constants; the measured work is the build itself.
                static_cast<void>(addStringValue(1, text));
            }
            else
            {
                // The message is built from constants; the measured work is the build itself.
                static_cast<void>(addVectorValue(2, bytes));
            }
        }
    }
    BenchMessage(long& rc, const CIpcMessage& frame) : CIPCTLV(rc, frame, nullptr) {}
    using CIPCTLV::GetAttributeCount;
};

void BM_Encode(benchmark::State& state)
{
    long rc = 0;
    const BenchMessage message(rc, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        CIpcMessage* frame = nullptr;
        // The message is built from constants; the measured work is the build itself.
        static_cast<void>(message.getIpcMessage(frame));
        benchmark::DoNotOptimize(frame);
        frame->destroyIpcMessage();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Decode(benchmark::State& state)
{
    long rc = 0;
    const BenchMessage message(rc, static_cast<std::size_t>(state.range(0)));
    CIpcMessage* frame = nullptr;
    // The message is built from constants; the measured work is the build itself.
    static_cast<void>(message.getIpcMessage(frame));
    for (auto _ : state)
    {
        BenchMessage parsed(rc, *frame);
        const unsigned count = parsed.GetAttributeCount();
        std::string text;
        std::vector<unsigned char> bytes;
        for (unsigned i = 0; i < count / 2; ++i)
        {
            // The message is built from constants; the measured work is the build itself.
            static_cast<void>(parsed.getStringValue(1, text, i));
            static_cast<void>(parsed.getVectorValue(2, bytes, i));
        }
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(bytes);
    }
    frame->destroyIpcMessage();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Encode)->Arg(1024)->Arg(16 * 1024)->Arg(60 * 1024);
BENCHMARK(BM_Decode)->Arg(1024)->Arg(16 * 1024)->Arg(60 * 1024);
} // namespace

BENCHMARK_MAIN();
