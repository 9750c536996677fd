// The browser's pipes belong to the host alone: an engine that starts a
// child passing on every inheritable handle, or that reads and writes the
// standard handles as a console program would, never reaches them; and a
// browser that stops reading while the host writes ends the host. The
// engine is the stand-in library (tests/standin/standin_stdio.cpp).
#include "support/browser_harness.h"
#include "support/log_lines.h"

#include "base/win_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using harness::Clock;
using harness::HostProcess;
using nlohmann::json;
using namespace std::chrono_literals;

std::string Ping() { return json{{"JSONCommand", "ping"}}.dump(); }

struct HostRun {
    std::string folder;
    std::unique_ptr<HostProcess> host;
};

HostRun StartHostWithEngine() {
    HostRun run;
    run.folder = harness::MakeTestFolder();
    const std::string exe = harness::CopyHost(run.folder);
    harness::CopyEngine(run.folder);
    run.host = std::make_unique<HostProcess>(exe, harness::ChromiumLaunch());
    return run;
}

// The announcement, then the report that loads the engine.
void LoadEngine(HostProcess& host) {
    ASSERT_TRUE(host.ReadMessage().has_value());
    ASSERT_TRUE(host.ReadMessage().has_value());
    host.WriteJson({{"cmd", "report"}});
    const auto report = host.ReadJsonMessage();
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->value("topic", ""), "report");
}

// The data of the next message, which must be the event `topic`.
std::string EventData(HostProcess& host, const std::string& topic) {
    const auto event = host.ReadJsonMessage();
    if (!event) {
        ADD_FAILURE() << "no event " << topic;
        return {};
    }
    EXPECT_EQ(event->value("topic", ""), topic) << event->dump();
    return event->value("data", "");
}

bool ProcessRuns(DWORD pid) {
    UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    return process.IsValid() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

// A child that the engine starts with every inheritable handle passed on
// sleeps on after the host has ended; the browser must see its output end
// with the host, not with the child. (A browser waits for the end of the
// output before it reports the host gone.)
TEST(BrowserPipe, OutputEndsWithTheHostWhileTheEngineChildLivesOn) {
    HostRun run = StartHostWithEngine();
    HostProcess& host = *run.host;
    LoadEngine(host);
    host.WriteJson({{"cmd", "spawn"}, {"ms", 8000}});
    const std::string child = EventData(host, "spawned");
    ASSERT_FALSE(child.empty());
    ASSERT_EQ(child.find("failed"), std::string::npos) << child;
    const DWORD childPid = static_cast<DWORD>(std::stoul(child));

    host.CloseInput();
    ASSERT_EQ(host.WaitExit(10s), 0u);
    const auto hostEnded = Clock::now();
    EXPECT_TRUE(ProcessRuns(childPid)) << "the child must outlive the host for the case to hold";
    EXPECT_EQ(host.ReadAllRaw(15s), "") << "nothing after the input closed";
    const auto outputEnded = Clock::now();
    // Generous for a loaded machine; the child holding the pipe makes it
    // about seven seconds.
    EXPECT_LT(outputEnded - hostEnded, 1s)
        << "the output ended "
        << std::chrono::duration_cast<std::chrono::milliseconds>(outputEnded - hostEnded).count()
        << " ms after the host";
}

// An engine that reads 10 bytes of standard input through each of the
// three roads (the handle, descriptor 0, the stdin stream) and writes to
// standard output and error the same ways reads nothing and writes nowhere:
// the 40 pings behind it are all answered, in whole frames, and nothing else
// comes out.
TEST(BrowserPipe, EngineReadingAndWritingStandardHandlesLeavesTheFramingInStep) {
    HostRun run = StartHostWithEngine();
    HostProcess& host = *run.host;
    LoadEngine(host);
    std::string bytes = harness::Frame(json{{"cmd", "stdio"}}.dump());
    constexpr int kPings = 40;
    for (int i = 0; i < kPings; ++i) bytes += harness::Frame(Ping());
    ASSERT_TRUE(host.WriteRaw(bytes));

    const std::string reads = EventData(host, "stdio");
    const json got = json::parse(reads, nullptr, false);
    ASSERT_TRUE(got.is_object()) << reads;
    EXPECT_EQ(got.value("handleRead", -2), 0) << "ReadFile on GetStdHandle read the browser's pipe";
    EXPECT_EQ(got.value("descriptorRead", -2), 0) << "descriptor 0 read the browser's pipe";
    EXPECT_EQ(got.value("streamRead", -2), 0) << "the stdin stream read the browser's pipe";
    int pongs = 0;
    for (int i = 0; i < kPings; ++i) {
        const auto answer = host.ReadJsonMessage(5s);
        if (!answer) break;
        EXPECT_EQ(answer->value("topic", ""), "pong") << answer->dump();
        ++pongs;
    }
    EXPECT_EQ(pongs, kPings);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(10s), 0u);
    EXPECT_EQ(host.ReadAllRaw(2s), "") << "the engine's writes reached the browser";
}

// The browser stops reading (its end of the host's output closes) while an
// event of many frames is on its way, but leaves the host's input open: the
// first failed write is the last one, it is logged once, and the host ends
// as when its input closes.
TEST(BrowserPipe, BrowserClosingItsReadEndWhileTheHostWritesEndsTheHost) {
    HostRun run = StartHostWithEngine();
    HostProcess& host = *run.host;
    LoadEngine(host);
    // About 20 MB: over twenty frames, far more than the pipe holds.
    host.WriteJson(
        {{"cmd", "reply"}, {"topic", "big"}, {"data", "0123456789"}, {"repeat", 2000000}});
    ASSERT_TRUE(host.ReadFrame().has_value()) << "the event's first frame";
    host.CloseOutput();
    EXPECT_EQ(host.WaitExit(10s), 0u) << "the host goes on with no one reading";
    const auto log = harness::LogMessages(run.folder);
    size_t failures = 0;
    for (const auto& line : log)
        failures += line.rfind(harness::LinePrefix(kLogBrowserWriteFailed), 0) == 0 ? 1 : 0;
    EXPECT_EQ(failures, 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "**** Exit ****");
}

}  // namespace
