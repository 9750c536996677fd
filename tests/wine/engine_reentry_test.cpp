// An engine that calls back into the host from inside the host's own calls:
// hooks the engine puts on the host's imports of the functions the host
// calls while it measures and sends an event, and on one it calls after
// messaging mode has ended. The engine is the stand-in library (its "hook"
// command, tests/standin/standin_hooks.cpp).
#include "support/browser_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::HostProcess;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kNestedLine[] =
    "Engine callback made while a message was being sent: events are sent after it, pump "
    "requests ignored";
constexpr int kPings = 41;

struct EngineRun {
    std::string folder;
    std::unique_ptr<HostProcess> host;

    std::string Journal() const {
        std::ifstream file(folder + "\\standin-engine.log", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

EngineRun StartWithEngine(const char* variant) {
    EngineRun run;
    run.folder = harness::MakeTestFolder();
    const std::string exe = harness::CopyHost(run.folder);
    harness::CopyEngine(run.folder, variant);
    run.host = std::make_unique<HostProcess>(exe, harness::ChromiumLaunch());
    HostProcess& host = *run.host;
    host.ReadMessage();  // the announcement
    host.ReadMessage();
    host.WriteJson({{"cmd", "report"}});
    const auto report = host.ReadJsonMessage();
    EXPECT_TRUE(report.has_value() && report->value("topic", "") == "report");
    return run;
}

// The engine hooks `function` in the host, then sends the event "outer"
// with `outerData` repeated `outerRepeat` times; while the host measures or
// sends it, the hook calls back into the host `shots` times with
// `hookTopic` (an event, or a pump request while 41 pings wait).
struct ReentryCase {
    const char* name;
    const char* function;
    bool anyThread;  // false: the hook calls back only on the host's thread
    const char* hookTopic;
    const char* outerData;
    int outerRepeat;
    int nestedEvents;  // the hook's events that reach the browser
};

void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

class EngineReentry : public testing::TestWithParam<ReentryCase> {};

// The host never deadlocks on its own callback: every ping is answered, the
// event in progress arrives whole, each nested event arrives whole after it
// (the hook's events from the host's own thread keep their order), and the
// host ends when the browser goes.
TEST_P(EngineReentry, NestedCallbackNeverWedgesTheHost) {
    const ReentryCase& c = GetParam();
    EngineRun run = StartWithEngine("normal");
    HostProcess& host = *run.host;
    constexpr int kShots = 3;
    host.WriteJson({{"cmd", "hook"},
                    {"function", c.function},
                    {"topic", c.hookTopic},
                    {"data", "\u00e9 "},
                    {"shots", kShots},
                    {"anyThread", c.anyThread}});
    std::string outer;
    for (int i = 0; i < c.outerRepeat; ++i) outer += c.outerData;
    // The pings wait in the pipe while the event goes out, for a pump
    // request from the hook to find.
    std::string frames = harness::Frame(json{
        {"cmd", "reply"},
        {"topic", "outer"},
        {"data", c.outerData},
        {"repeat", c.outerRepeat}}.dump());
    for (int i = 0; i < kPings; ++i) frames += harness::Frame(json{{"JSONCommand", "ping"}}.dump());
    ASSERT_TRUE(host.WriteRaw(frames));

    int pongs = 0, outers = 0;
    std::vector<std::string> nested;
    while (pongs < kPings || outers < 1 || static_cast<int>(nested.size()) < c.nestedEvents) {
        const auto message = host.ReadJsonMessage(30s);
        ASSERT_TRUE(message.has_value()) << "after " << pongs << " pongs, " << outers
                                         << " outer events, " << nested.size() << " nested";
        const std::string topic = message->value("topic", "");
        if (topic == "pong") {
            ++pongs;
        } else if (topic == "outer") {
            ++outers;
            EXPECT_TRUE(message->value("data", "") == outer) << "the outer event is not whole";
            if (!c.anyThread) {
                EXPECT_TRUE(nested.empty()) << "a nested event came first";
            }
        } else if (topic == "nested") {
            nested.push_back(message->value("data", ""));
        } else {
            ADD_FAILURE() << "unexpected message " << message->dump().substr(0, 200);
        }
    }
    EXPECT_EQ(outers, 1);
    for (int i = 0; i < c.nestedEvents; ++i) {
        const std::string expected = std::string("\u00e9 ") + c.function + " " + std::to_string(i);
        if (c.anyThread) {
            EXPECT_NE(std::find(nested.begin(), nested.end(), expected), nested.end()) << expected;
        } else {
            EXPECT_EQ(nested[static_cast<size_t>(i)], expected);
        }
    }
    // The hook did call back as many times as it had shots, whatever came
    // of its callbacks.
    const std::string journal = run.Journal();
    EXPECT_NE(
        journal.find(std::string("hook fired: ") + c.function + " " + std::to_string(kShots - 1)),
        std::string::npos)
        << journal;
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(30s), 0u) << "the host did not end after its input closed";
    // Which thread takes the shots of a hook on every thread is not fixed.
    if (!c.anyThread) {
        const auto log = harness::LogMessages(run.folder);
        EXPECT_EQ(
            std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.rfind(kNestedLine, 0) == 0; }),
            1);
    }
}

// A 1.6 MB event: several frames, all but the last written by the host's
// write thread.
INSTANTIATE_TEST_SUITE_P(
    Hooks, EngineReentry,
    testing::Values(ReentryCase{"EventFromAHookOnTheFrameWrite", "WriteFile", false, "nested", "x",
                                1, 3},
                    ReentryCase{"PumpRequestFromAHookOnTheFrameWrite", "WriteFile", false,
                                "_internalPumpMessage", "x", 1, 0},
                    ReentryCase{"EventsFromAHookOnEveryThreadWhileALargeEventGoesOut", "WriteFile",
                                true, "nested", "0123456789abcdef", 100000, 3}),
    [](const testing::TestParamInfo<ReentryCase>& info) { return std::string(info.param.name); });

// An engine without shutdownLibrary stays loaded, and its hook on the
// runtime's exit calls back once messaging mode has ended, after the records
// the callback served are gone (their stack has been used again since): the
// callback is ignored, the host writes nothing more and ends normally.
TEST(EngineReentry, CallbackAfterMessagingModeEndedIsIgnored) {
    EngineRun run = StartWithEngine("no_shutdown");
    HostProcess& host = *run.host;
    host.WriteJson({{"cmd", "hook"},
                    {"function", "exit"},
                    {"topic", "late"},
                    {"data", "after the end"},
                    {"shots", 1}});
    host.WriteJson({{"JSONCommand", "ping"}});
    EXPECT_EQ(host.ReadJsonMessage(), (json{{"topic", "pong"}}));
    host.CloseInput();
    const std::string rest = host.ReadAllRaw(30s);
    EXPECT_EQ(host.WaitExit(30s), 0u);
    EXPECT_EQ(rest.find("late"), std::string::npos) << "written after the end: " << rest;
    EXPECT_NE(run.Journal().find("hook fired: exit 0"), std::string::npos)
        << "the engine never called back: " << run.Journal();
}

}  // namespace
