// An engine update killed part-way: what the next start makes of the files
// it left (the working engine set aside, the checked copy under its staging
// name), and which leftovers it removes.
#include "support/file_hold.h"
#include "support/update_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::ErrorLine;
using harness::ExpectInOrder;
using harness::HasLine;
using harness::HasLineStartingWith;
using harness::HostProcess;
using harness::LaunchOptions;
using harness::LogLine;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace update;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The folder as an update killed at one of its steps leaves it: the working
// engine set aside (or never there), the checked new copy under its staging
// name, or both. The next host puts an engine back before it announces
// itself, so the extension is not asked for one, and removes the rest.
// Which copy the next start gives the engine's name.
enum class RestoredFrom { StagingCopy, SetAsideCopy };

struct InterruptedUpdate {
    const char* name;
    const char* asideFile;   // the set-aside engine, a signed test file; none when null
    const char* stagedFile;  // the staging file's content: a signed test file
    RestoredFrom restored;
};
void PrintTo(const InterruptedUpdate& c, std::ostream* os) { *os << c.name; }

const InterruptedUpdate kInterruptedUpdates[] = {
    {"AfterSettingAside", "engine-a.dll", "engine-a.dll", RestoredFrom::StagingCopy},
    {"AfterSettingAsideWithAnotherPublishersCopy", "engine-a.dll", "engine-b.dll",
     RestoredFrom::SetAsideCopy},
    {"BeforeTheFirstEngineTookItsName", nullptr, "engine-a.dll", RestoredFrom::StagingCopy},
};

// A start that finds no engine to put back: it asks the extension for one,
// answers, and leaves nothing but itself and its log in the folder (no
// engine took the name, and none was loaded: the stand-in writes a log of
// its own once loaded). The log is written from the host's own thread a
// little after each event, and the leftovers go once the first answers are
// out, so both are waited for.
void ExpectStartWithoutEngine(const SignedHost& run) {
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::None);
    ExpectPong(*host);
    const auto expected = Sorted({kHostName, kLogName});
    EXPECT_TRUE(harness::WaitUntil([&] { return FolderContents(run.folder) == expected; }));
    EXPECT_EQ(FolderContents(run.folder), expected);
    host->CloseInput();
    ExpectCleanExit(*host);
}

class EngineUpdateInterrupted : public testing::TestWithParam<InterruptedUpdate> {};

TEST_P(EngineUpdateInterrupted, NextStartRestoresAnEngineAndRemovesTheRest) {
    const InterruptedUpdate& c = GetParam();
    const SignedHost run(Engine::None);
    const std::string previous = c.asideFile ? SignedBytes(c.asideFile) : std::string();
    const std::string staged = SignedBytes(c.stagedFile);
    const DWORD killed = harness::EndedProcessId();
    harness::WriteFileBytes(StagingPath(run, killed), staged);
    if (c.asideFile) harness::WriteFileBytes(SetAsidePath(run, killed, 0), previous);

    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::Beside);
    const bool fromStaging = c.restored == RestoredFrom::StagingCopy;
    EXPECT_TRUE(FileHolds(run.EnginePath(), fromStaging ? staged : previous));
    ExpectEngineAnswers(*host);
    // The rest goes once the first answers are out.
    const auto expected = Sorted({kHostName, kEngineName, kLogName, kEngineLogName});
    EXPECT_TRUE(harness::WaitUntil([&] { return FolderContents(run.folder) == expected; }));
    EXPECT_EQ(FolderContents(run.folder), expected);
    host->CloseInput();
    ExpectCleanExit(*host);
    const std::string source =
        fromStaging ? StagingPath(run, killed) : SetAsidePath(run, killed, 0);
    EXPECT_TRUE(HasLine(run.Log(), LogLine(kLogRestoredEngine, kEngineName, source)));
}

INSTANTIATE_TEST_SUITE_P(Update, EngineUpdateInterrupted, testing::ValuesIn(kInterruptedUpdates),
                         [](const testing::TestParamInfo<InterruptedUpdate>& info) {
                             return std::string(info.param.name);
                         });

// Two hosts started together against what a killed update left: no engine,
// and its checked copy under the staging name. Each holds the copy open for
// its publisher check while the other may be moving it; one puts it back,
// the other finds it, and neither asks the extension for an engine. The
// second starts while the first is still suspended, and the first goes on
// a little later each round, so that one host's move meets the other's
// check in some of the rounds.
TEST(EngineUpdateInterrupted, TwoHostsStartingTogetherBothFindTheRestoredEngine) {
    constexpr int kRounds = 20;
    const std::string staged = SignedBytes("engine-a.dll");
    for (int round = 0; round < kRounds && !testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const SignedHost run(Engine::None);
        const std::string staging = StagingPath(run, harness::EndedProcessId());
        harness::WriteFileBytes(staging, staged);
        std::unique_ptr<HostProcess> second;
        LaunchOptions together = harness::ChromiumLaunch();
        together.whileSuspended = [&] {
            second = run.Start();
            Sleep(static_cast<DWORD>(round % 10) * 10);
        };
        auto first = run.Start(together);
        for (HostProcess* host : {first.get(), second.get()}) {
            ExpectAnnouncement(*host, Engine::Beside);
            ExpectEngineAnswers(*host);
        }
        EXPECT_TRUE(FileHolds(run.EnginePath(), staged));
        EXPECT_FALSE(harness::FileExists(staging));
        for (HostProcess* host : {first.get(), second.get()}) {
            host->CloseInput();
            ExpectCleanExit(*host);
        }
        // Both may log the restore: a move by a handle opened before the
        // other host's move renames the same file to the name it has now.
        const std::vector<std::string> log = run.Log();
        EXPECT_TRUE(HasLine(log, LogLine(kLogRestoredEngine, kEngineName, staging)))
            << harness::Joined(log);
    }
}

// The checked copy held by another program (a scanner) for longer than all
// the waits of the restore's move: the give-up is logged, the extension is
// asked for the engine, and the clean-up keeps the copy while no engine
// stands, so that the next start puts it back.
TEST(EngineUpdateInterrupted, ACopyHeldPastTheWaitsStaysForTheNextStart) {
    const SignedHost run(Engine::None);
    const std::string staged = SignedBytes("engine-a.dll");
    const std::string staging = StagingPath(run, harness::EndedProcessId());
    harness::WriteFileBytes(staging, staged);
    {
        const hold::FileHold held(staging, 6s);
        ASSERT_TRUE(held.Held());
        auto host = run.Start();
        ExpectAnnouncement(*host, Engine::None);
        ExpectPong(*host);
        const std::string kept = LogLine(kLogKeptRestorableCopy, staging, run.EnginePath());
        EXPECT_TRUE(harness::WaitUntil([&] { return HasLine(run.Log(), kept); }))
            << harness::Joined(run.Log());
        host->CloseInput();
        ExpectCleanExit(*host);
    }
    EXPECT_TRUE(HasLine(run.Log(), ErrorLine(kErrorEngineRestoreFailed, kEngineName, staging,
                                             static_cast<unsigned long>(ERROR_SHARING_VIOLATION))))
        << harness::Joined(run.Log());
    EXPECT_TRUE(FileHolds(staging, staged));
    auto next = run.Start();
    ExpectAnnouncement(*next, Engine::Beside);
    EXPECT_TRUE(FileHolds(run.EnginePath(), staged));
    ExpectEngineAnswers(*next);
    next->CloseInput();
    ExpectCleanExit(*next);
}

// Files under the names an update leaves that no check lets in: anyone who
// can write beside the host can leave them. Nothing is put back and nothing
// is loaded; the extension is asked for the engine, each refused copy gets
// its log line, and the clean-up takes them as abandoned update files.
struct RefusedLeftovers {
    const char* name;
    std::function<std::string()> aside;    // the set-aside copy's bytes
    std::function<std::string()> staging;  // the staging file's bytes
    const char* asideWords;                // the publisher check's words for each
    const char* stagingWords;
};
void PrintTo(const RefusedLeftovers& c, std::ostream* os) { *os << c.name; }

const RefusedLeftovers kRefusedLeftovers[] = {
    {"UnsignedCopyBesideJunkStaging",
     [] { return harness::ReadFileBytes(harness::StandinEnginePath()); },
     [] { return std::string("not an engine"); }, "no valid signature", "no valid signature"},
    // Trusted, but not the host's publisher.
    {"AnotherPublishersCopies", [] { return SignedBytes("engine-b.dll"); },
     [] { return SignedBytes("engine-b.dll"); }, "signed by another publisher",
     "signed by another publisher"},
};

class EngineUpdateLeftoversRefused : public testing::TestWithParam<RefusedLeftovers> {};

TEST_P(EngineUpdateLeftoversRefused, NothingIsPutBackAndTheEngineIsAskedFor) {
    const RefusedLeftovers& c = GetParam();
    const SignedHost run(Engine::None);
    const DWORD killed = harness::EndedProcessId();
    const std::string aside = SetAsidePath(run, killed, 0);
    const std::string staging = StagingPath(run, killed);
    harness::WriteFileBytes(aside, c.aside());
    harness::WriteFileBytes(staging, c.staging());

    ExpectStartWithoutEngine(run);
    const std::vector<std::string> log = run.Log();
    EXPECT_FALSE(HasLineStartingWith(log, "Restored ")) << harness::Joined(log);
    const std::vector<std::pair<std::string, const char*>> refused = {{aside, c.asideWords},
                                                                      {staging, c.stagingWords}};
    for (const auto& [path, words] : refused) {
        EXPECT_TRUE(HasLine(log, ErrorLine(kErrorEngineNotRestored, words, kEngineName, path)))
            << path << "\n"
            << harness::Joined(log);
    }
}

INSTANTIATE_TEST_SUITE_P(Update, EngineUpdateLeftoversRefused, testing::ValuesIn(kRefusedLeftovers),
                         [](const testing::TestParamInfo<RefusedLeftovers>& info) {
                             return std::string(info.param.name);
                         });

// A set-aside copy without the staging file of its update is what a done
// update left while another host had it loaded; when the engine is missing
// after that (a deployment removes it), the copy is not brought back: the
// extension is asked for the current engine, and the copy goes.
TEST(EngineUpdateInterrupted, SetAsideCopyOfADoneUpdateIsNotBroughtBack) {
    const SignedHost run(Engine::Beside);
    const DWORD done = harness::EndedProcessId();
    ASSERT_TRUE(MoveFileA(run.EnginePath().c_str(), SetAsidePath(run, done, 0).c_str()));
    ExpectStartWithoutEngine(run);
}

// Beside the engine, only the staging and set-aside files of processes that
// are gone go at start, and only under the names the host writes: three
// left by three killed updates, and one named after a live process that is
// no host of this folder (its id was given again). What a running host of
// this folder is writing or may still put back, and files of other names,
// stay.
TEST(EngineUpdateLeftovers, OnlyTheHostsOwnNamesOfGoneProcessesAreRemoved) {
    const SignedHost run(Engine::Beside);
    auto holder = run.Start();
    ExpectAnnouncement(*holder, Engine::Beside);
    const std::vector<std::string> kept = {kEngineName + ".backup.old",
                                           kEngineName + ".1.OLD",
                                           Upper(kEngineName) + ".2.old",
                                           kEngineName + ".3.new.bak",
                                           kEngineName + ".07.new",
                                           NameIn(run, StagingPath(run, holder->Pid())),
                                           NameIn(run, SetAsidePath(run, holder->Pid(), 0))};
    std::vector<std::string> removed;
    for (int i = 0; i < 3; ++i) removed.push_back(StagingPath(run, harness::EndedProcessId()));
    removed.push_back(SetAsidePath(run, harness::EndedProcessId(), 4));
    removed.push_back(StagingPath(run, GetCurrentProcessId()));
    for (const std::string& name : kept) harness::WriteFileBytes(run.folder + "\\" + name, "x");
    for (const std::string& path : removed) harness::WriteFileBytes(path, "partial");

    auto next = run.Start();
    ExpectAnnouncement(*next, Engine::Beside);
    ExpectPong(*next);
    // They go once the first answers are out.
    harness::WaitUntil(
        [&] { return std::none_of(removed.begin(), removed.end(), harness::FileExists); });
    for (const std::string& path : removed) EXPECT_FALSE(harness::FileExists(path)) << path;
    for (const std::string& name : kept) {
        EXPECT_TRUE(harness::FileExists(run.folder + "\\" + name)) << name;
    }
    next->CloseInput();
    ExpectCleanExit(*next);
    holder->CloseInput();
    ExpectCleanExit(*holder);
}

// An engine missing while a running host of this folder is between its two
// renames: its files are its own, and the starting host asks for an engine.
TEST(EngineUpdateLeftovers, RunningUpdatesFilesAreNotTaken) {
    const SignedHost run(Engine::None);
    auto updating = run.Start();
    ExpectAnnouncement(*updating, Engine::None);
    const std::string staging = StagingPath(run, updating->Pid());
    harness::WriteFileBytes(staging, SignedBytes("engine-a.dll"));
    auto next = run.Start();
    ExpectAnnouncement(*next, Engine::None);
    EXPECT_TRUE(harness::FileExists(staging));
    EXPECT_FALSE(harness::FileExists(run.EnginePath()));
    next->CloseInput();
    ExpectCleanExit(*next);
    updating->CloseInput();
    ExpectCleanExit(*updating);
}

}  // namespace
