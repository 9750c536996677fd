// Throughput of the per-message path: cutting, escaping and framing an
// outgoing message, and finding the command of an incoming one.
#include "channel/command_names.h"
#include "channel/framing.h"
#include "channel/text_frames.h"
#include "engine/event_text.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>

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

// An engine event converted, escaped and framed in one pass, as the host
// relays it, each frame's buffer handed on as the output does.
void StreamEvent(benchmark::State& state, const std::u16string& data) {
    for (auto _ : state) {
        std::size_t bytes = 0;
        FrameBuffer spare;
        WellFormedFrameWriter writer([&](FrameBuffer& frames, bool) {
            bytes += frames.size;
            std::swap(frames, spare);
        });
        StreamEventMessage("big", data.c_str(), writer);
        writer.Finish();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}

void BM_StreamEventPlainText(benchmark::State& state) {
    StreamEvent(state, std::u16string(static_cast<std::size_t>(state.range(0)), u'x'));
}

// JSON-looking text with accented letters, CJK, an emoji and control
// characters: every kind of unit, plain ASCII weighing most.
void BM_StreamEventMixedText(benchmark::State& state) {
    const std::u16string pattern =
        u"{\"name\":\"caf\u00e9\", \"path\":\"C:\\\\x\", \"text\":\"\u6f22\u5b57 \U0001F600\n\"}, ";
    std::u16string data;
    while (data.size() < static_cast<std::size_t>(state.range(0))) data += pattern;
    data.resize(static_cast<std::size_t>(state.range(0)));
    if (data.back() >= 0xD800 && data.back() <= 0xDBFF) data.back() = u'x';
    StreamEvent(state, data);
}

void BM_RecognizeCommand(benchmark::State& state) {
    const std::string message = R"({"JSONCommand":"ping","id":"webext1@corvanta.example"})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(RecognizeCommand(BrowserMessage(message)));
    }
}

}  // namespace

BENCHMARK(BM_FramePlainText)->Arg(1 << 10)->Arg(1 << 20)->Arg(8 << 20);
BENCHMARK(BM_FrameQuoteHeavyJson)->Arg(1 << 20)->Arg(8 << 20);
BENCHMARK(BM_StreamEventPlainText)->Arg(8 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamEventMixedText)->Arg(8 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecognizeCommand);
BENCHMARK_MAIN();
