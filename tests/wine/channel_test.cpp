// The channel against a browser and an engine that misbehave: a flood of
// tiny frames while the host cannot write, an engine that calls back from
// threads of its own with events larger than a frame, and an event topic
// that is not UTF-8. The engine is the stand-in library
// (tests/standin/standin_commands.cpp).
#include "support/browser_harness.h"

#include "base/win_handles.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using harness::HostProcess;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kForeignThreadLine[] = "Engine callback from thread ";

std::string Ping() { return json{{"JSONCommand", "ping"}}.dump(); }

struct HostRun {
    std::string folder;
    std::unique_ptr<HostProcess> host;
};

HostRun StartHost(const char* engineVariant) {
    HostRun run;
    run.folder = harness::MakeTestFolder();
    const std::string exe = harness::CopyHost(run.folder);
    if (engineVariant != nullptr) harness::CopyEngine(run.folder, engineVariant);
    run.host = std::make_unique<HostProcess>(exe, harness::ChromiumLaunch());
    return run;
}

// The announcement, then the report that loads the engine.
void LoadEngine(HostProcess& host) {
    host.ReadMessage();
    host.ReadMessage();
    host.WriteJson({{"cmd", "report"}});
    const auto report = host.ReadJsonMessage();
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->value("topic", ""), "report");
}

size_t CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t count = 0;
    for (const auto& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------
// Input bound

// Writes `block` over and over to the host's input on a thread of its own,
// until `total` bytes went or a write fails (the host is gone).
class InputFlood {
public:
    InputFlood(HostProcess& host, std::string block, size_t total)
        : thread_([this, &host, block = std::move(block), total] {
              while (written_ < total && host.WriteRaw(block)) written_ += block.size();
              done_ = true;
          }) {}
    ~InputFlood() { thread_.join(); }

    size_t Written() const { return written_; }
    bool Done() const { return done_; }

    // Waits until the flood has ended or has made no progress for `still`.
    void WaitUntilStalled(std::chrono::milliseconds still) {
        size_t seen = written_;
        auto since = harness::Clock::now();
        while (!done_ && harness::Clock::now() - since < still) {
            std::this_thread::sleep_for(100ms);
            if (written_ != seen) {
                seen = written_;
                since = harness::Clock::now();
            }
        }
    }

private:
    std::atomic<size_t> written_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The host's main thread is held in a write of a pong the test never reads;
// meanwhile one-byte frames keep coming. Their queue must stop at its bound
// counted in the memory each frame really holds: counted by bodies alone, 8 M
// such frames are 8 MiB of bodies, far under the bound, but half a gigabyte
// of memory.
TEST(InputBound, FloodOfTinyFramesWhileTheOutputIsNotReadStaysUnder256MiB) {
    HostRun run = StartHost(nullptr);
    HostProcess& host = *run.host;
    UniqueHandle process(OpenProcess(
        PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, host.Pid()));
    ASSERT_TRUE(process.IsValid()) << "OpenProcess failed: " << GetLastError();

    // 2 MB of pongs fill the 1 MiB output pipe: the main thread stops in a
    // write, before it takes the first tiny frame.
    std::string pings;
    for (int i = 0; i < 40000; ++i) pings += harness::Frame(Ping());
    ASSERT_TRUE(host.WriteRaw(pings));
    std::string tiny;
    for (int i = 0; i < 13107; ++i) tiny += harness::Frame("x");
    constexpr size_t kFloodBytes = 40u << 20;  // 8 M frames of one byte
    {
        InputFlood flood(host, tiny, kFloodBytes);
        flood.WaitUntilStalled(3s);
        EXPECT_FALSE(flood.Done()) << "the host took all " << flood.Written()
                                   << " bytes of tiny frames without pausing its reader";
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        // No ASSERT before the end of the scope: the flood's thread waits in
        // its write until the host is gone.
        EXPECT_TRUE(K32GetProcessMemoryInfo(process.Get(), &memory, sizeof memory));
        const double peakMiB = static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20);
        EXPECT_LT(peakMiB, 256.0) << "after " << flood.Written() << " bytes of one-byte frames";
        // Ends the flood's write that waits for the host.
        TerminateProcess(process.Get(), 0xDEAD);
    }
}

// ---------------------------------------------------------------------------
// An engine that calls back from threads of its own

// A 1.6 MB event data: two chunk frames at least.
const std::string kUnit = "0123456789abcdef";
constexpr int kRepeat = 100000;

std::string ExpectedSenderData(int sender, int index) {
    std::string data = std::to_string(sender) + ":" + std::to_string(index) + ":";
    data.reserve(data.size() + kUnit.size() * kRepeat);
    for (int i = 0; i < kRepeat; ++i) data += kUnit;
    return data;
}

// Checks one event of the "threads" command: whole, and next in its
// sender's order.
void CheckSenderEvent(const std::string& data, std::map<int, int>& nextIndex) {
    const size_t colon = data.find(':');
    const size_t second = data.find(':', colon + 1);
    ASSERT_NE(second, std::string::npos) << data.substr(0, 40);
    const int sender = std::stoi(data.substr(0, colon));
    const int index = std::stoi(data.substr(colon + 1, second - colon - 1));
    EXPECT_EQ(index, nextIndex[sender]) << "sender " << sender;
    nextIndex[sender] = index + 1;
    EXPECT_EQ(data.size(), ExpectedSenderData(sender, index).size())
        << "sender " << sender << " event " << index;
    EXPECT_TRUE(data == ExpectedSenderData(sender, index))
        << "sender " << sender << " event " << index << " differs";
}

// Two engine threads and the host's thread send 1.6 MB events at once, with
// pump requests before each, while pings and engine messages arrive: every
// message comes whole in frames of its own (a pong or another event inside
// an event's frames would change its text), none is lost, the foreign pump
// requests read nothing (every engine message reaches the engine on the
// host's thread), and the host ends when the browser goes.
TEST(ForeignThreadEngine, EventsArriveWholeNothingIsLostAndTheHostEnds) {
    HostRun run = StartHost("normal");
    HostProcess& host = *run.host;
    LoadEngine(host);
    constexpr int kThreads = 2;
    constexpr int kCount = 4;
    constexpr int kPings = 20;
    host.WriteJson({{"cmd", "threads"},
                    {"threads", kThreads},
                    {"count", kCount},
                    {"data", kUnit},
                    {"repeat", kRepeat},
                    {"here", true},
                    {"pump", true}});
    std::vector<std::string> notes;
    for (int i = 0; i < kPings; ++i) {
        host.WriteFrame(Ping());
        notes.push_back(json{{"note", i}}.dump());
        host.WriteFrame(notes.back());
    }
    host.WriteJson({{"cmd", "report"}});

    std::map<int, int> nextIndex;
    int events = 0, pongs = 0, reports = 0;
    while (events < (kThreads + 1) * kCount || pongs < kPings || reports < 1) {
        const auto message = host.ReadJsonMessage(60s);
        ASSERT_TRUE(message.has_value())
            << "after " << events << " events, " << pongs << " pongs, " << reports << " reports";
        const std::string topic = message->value("topic", "");
        if (topic == "thread") {
            ++events;
            CheckSenderEvent(message->value("data", ""), nextIndex);
        } else if (topic == "pong") {
            ++pongs;
        } else if (topic == "report") {
            ++reports;
            const json report = json::parse(message->value("data", ""), nullptr, false);
            EXPECT_EQ(report.value("foreignCalls", -1), 0);
            std::vector<std::string> texts = report.value("texts", std::vector<std::string>{});
            // The first call's text, the first report, the threads command.
            ASSERT_GE(texts.size(), 3u);
            texts.erase(texts.begin(), texts.begin() + 3);
            ASSERT_FALSE(texts.empty());
            texts.pop_back();  // this report
            EXPECT_EQ(texts, notes);
        } else {
            ADD_FAILURE() << "unexpected message " << message->dump().substr(0, 200);
        }
    }
    EXPECT_EQ(nextIndex, (std::map<int, int>{{0, kCount}, {1, kCount}, {2, kCount}}));
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(30s), 0u) << "the host did not end after its input closed";
    EXPECT_EQ(CountLinesStartingWith(harness::LogMessages(run.folder), kForeignThreadLine), 1u);
}

// Whole frames in `bytes`, each a chunk frame no larger than the browsers
// accept; false when the bytes end inside a frame.
bool WholeFrames(const std::string& bytes, size_t& frames) {
    size_t at = 0;
    frames = 0;
    while (bytes.size() - at >= 4) {
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
        if (length > 1048576 || bytes.size() - at - 4 < length) return false;
        if (bytes.compare(at + 4, 9, "{\"data\":\"") != 0) return false;
        at += 4 + length;
        ++frames;
    }
    return at == bytes.size();
}

// The browser goes while two engine threads are still sending large events:
// the host ends by itself, and what it wrote up to its end is whole frames.
TEST(ForeignThreadEngine, BrowserClosingWhileThreadsSendEndsTheHost) {
    HostRun run = StartHost("normal");
    HostProcess& host = *run.host;
    LoadEngine(host);
    host.WriteJson(
        {{"cmd", "threads"}, {"threads", 2}, {"count", 40}, {"data", kUnit}, {"repeat", kRepeat}});
    for (int i = 0; i < 3; ++i) {
        const auto message = host.ReadJsonMessage(30s);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->value("topic", ""), "thread");
    }
    host.CloseInput();
    const std::string rest = host.ReadAllRaw(60s);
    EXPECT_EQ(host.WaitExit(5s), 0u) << "the host did not end after its input closed";
    size_t frames = 0;
    EXPECT_TRUE(WholeFrames(rest, frames)) << "after " << frames << " frames";
    EXPECT_GE(rest.size(), 15u);
    EXPECT_EQ(rest.substr(rest.size() - 11), "{\"data\":\"\"}") << "the last message is cut";
}

// ---------------------------------------------------------------------------
// Event topics that are not UTF-8

TEST(EventTopic, BytesThatAreNotUtf8ArriveRepaired) {
    HostRun run = StartHost("normal");
    HostProcess& host = *run.host;
    LoadEngine(host);
    // Each character of rawTopic is one byte: a Latin-1 byte, a surrogate's
    // encoding (three bytes, each its own U+FFFD), a quote, and a lead byte
    // cut short by the end of the topic.
    host.WriteJson({{"cmd", "reply"},
                    {"rawTopic", "caf\xc3\xa9 \xc3\xad\xc2\xa0\xc2\x80\"\xc3\xa6\xc2\xbc"},
                    {"data", "d"}});
    const auto text = host.ReadMessage();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(
        *text,
        "{\"topic\":\"caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\\\"\xef\xbf\xbd\", "
        "\"data\":\"d\"}");
    const json parsed = json::parse(*text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["data"], "d");
    // A topic that is UTF-8 already is passed byte for byte.
    host.WriteJson({{"cmd", "reply"}, {"rawTopic", "plain"}, {"data", "e"}});
    EXPECT_EQ(host.ReadMessage(), std::string(R"({"topic":"plain", "data":"e"})"));
}

// The engine's topic as large as an event's data: the host streams it as
// it streams the data, repaired and escaped block by block, never copied
// whole. Its peak memory, seen from here, grows by the engine's own text
// and a little, not by the two further copies a whole repaired and escaped
// topic would take; the event arrives whole, escaped as any topic.
TEST(EventTopic, HugeTopicIsStreamedNotCopied) {
    HostRun run = StartHost("normal");
    HostProcess& host = *run.host;
    LoadEngine(host);
    UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, host.Pid()));
    ASSERT_TRUE(process.IsValid()) << "OpenProcess failed: " << GetLastError();
    PROCESS_MEMORY_COUNTERS before{};
    before.cb = sizeof before;
    ASSERT_TRUE(K32GetProcessMemoryInfo(process.Get(), &before, sizeof before));

    // Each character of rawTopic is one byte: a quote, a backslash, a control
    // byte, a two-byte character, a Latin-1 byte (repaired to U+FFFD).
    const std::string unit = "ab\"\\\x01\xc3\xa9\xe9z";
    const std::string repairedUnit = "ab\"\\\x01\xc3\xa9\xef\xbf\xbdz";
    // 32 MiB of topic in the engine: the ratio is the point, and the test's
    // own reading of the event takes most of the time.
    const size_t kRepeat = (32u << 20) / unit.size();
    const size_t engineText = unit.size() * kRepeat;
    host.WriteJson({{"cmd", "reply"},
                    {"rawTopic", "ab\"\\\u0001\u00c3\u00a9\u00e9z"},
                    {"topicRepeat", kRepeat},
                    {"data", "d"}});
    const auto message = host.ReadJsonMessage(120s);
    ASSERT_TRUE(message.has_value()) << "no event";
    const std::string topic = message->value("topic", "");
    EXPECT_EQ(topic.size(), repairedUnit.size() * kRepeat);
    bool whole = topic.size() == repairedUnit.size() * kRepeat;
    for (size_t at = 0; whole && at < topic.size(); at += repairedUnit.size())
        whole = topic.compare(at, repairedUnit.size(), repairedUnit) == 0;
    EXPECT_TRUE(whole) << "the topic differs from the engine's";
    EXPECT_EQ(message->value("data", ""), "d");

    PROCESS_MEMORY_COUNTERS after{};
    after.cb = sizeof after;
    ASSERT_TRUE(K32GetProcessMemoryInfo(process.Get(), &after, sizeof after));
    const double grownMiB = (static_cast<double>(after.PeakWorkingSetSize) -
                             static_cast<double>(before.PeakWorkingSetSize)) /
                            (1 << 20);
    const double engineMiB = static_cast<double>(engineText) / (1 << 20);
    EXPECT_LT(grownMiB, 1.5 * engineMiB) << "the engine's text is " << engineMiB << " MiB";
    std::printf(
        "peak working set %.1f MiB before the event, %.1f MiB after (engine text %.1f MiB)\n",
        static_cast<double>(before.PeakWorkingSetSize) / (1 << 20),
        static_cast<double>(after.PeakWorkingSetSize) / (1 << 20), engineMiB);
    host.WriteJson({{"JSONCommand", "ping"}});
    EXPECT_EQ(host.ReadJsonMessage(), (json{{"topic", "pong"}}));
}

}  // namespace
