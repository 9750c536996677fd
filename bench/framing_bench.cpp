// Throughput of the per-message path: cutting, escaping and framing an
// outgoing message, and finding the command of an incoming one.
#include "channel/command_names.h"
#include "channel/framing.h"
#include "engine/event_text.h"

#include "tests/reference/utf16_to_utf8.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

std::string MakeText(std::size_t size, const std::string& alphabet) {
    // The fixed seed yields the same text on every run, which keeps timings comparable.
    std::mt19937 random(42);
    // `alphabet` must not be empty: size() - 1 would wrap around and the picks would run past its
    // end.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += alphabet[pick(random)];
    return text;
}

void FrameMessage(benchmark::State& state, const std::string& alphabet) {
    // Built before the loop, so generating the text is not timed.
    const std::string text = MakeText(static_cast<std::size_t>(state.range(0)), alphabet);
    for (auto _ : state) benchmark::DoNotOptimize(BuildMessageFrames(text));
    // Counts input bytes, so growth from escaping does not raise the reported rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_FramePlainText(benchmark::State& state) { FrameMessage(state, "abcdefghij {}:,"); }
// Four of these six characters (quote, backslash, newline and 0x01) need escaping in JSON, about
// two thirds of the text.
void BM_FrameQuoteHeavyJson(benchmark::State& state) { FrameMessage(state, "\"\\ab\n\x01"); }

// An engine event streamed into frames, as the host relays it (the pure
// UTF-8 conversion stands in for WideCharToMultiByte).
void BM_StreamEventPlainText(benchmark::State& state) {
    // Each 'x' is one UTF-16 unit and one UTF-8 byte, so the range serves as both the unit count
    // here and the byte count below.
    const std::u16string data(static_cast<std::size_t>(state.range(0)), u'x');
    for (auto _ : state) {
        std::size_t bytes = 0;
        // The sink only adds up sizes, which keeps the cost of storing frames out of the result.
        MessageFrameWriter writer([&bytes](std::string_view frames) { bytes += frames.size(); });
        StreamEventMessage("big", data, &reference::AppendUtf8,
                           [&writer](std::string_view part) { writer.Append(part); });
        // Must precede the use of `bytes`, so that anything handed out at the end is counted.
        writer.Finish();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RecognizeCommand(benchmark::State& state) {
    const std::string message = R"({"JSONCommand":"ping","id":"webext1@corvanta.example"})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RecognizeCommand(message.c_str(), static_cast<int32_t>(message.size())));
    }
}

}  // namespace

BENCHMARK(BM_FramePlainText)->Arg(1 << 10)->Arg(1 << 20)->Arg(8 << 20);
BENCHMARK(BM_FrameQuoteHeavyJson)->Arg(1 << 20)->Arg(8 << 20);
BENCHMARK(BM_StreamEventPlainText)->Arg(8 << 20);
BENCHMARK(BM_RecognizeCommand);
BENCHMARK_MAIN();
