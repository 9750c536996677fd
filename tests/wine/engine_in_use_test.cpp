// Replacing an engine that is loaded: in this very host, in a second host of
// the same installation, or held open by another program.
#include "support/update_support.h"

#include "base/win_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::ErrorLine;
using harness::ErrorLinePrefix;
using harness::ExpectInOrder;
using harness::HasLine;
using harness::HasLineStartingWith;
using harness::HostProcess;
using harness::LaunchOptions;
using harness::LogLine;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace update;

// The engine loaded in this very host, directly after an engine call and
// nested inside one (the engine pumps while the update waits in the pipe):
// the loaded engine is renamed aside, the new one takes its name, the host
// answers 0 and keeps serving with the engine it has loaded. The next host
// removes the set-aside copy and loads the new engine.
enum class UpdateArrives { AfterEngineCall, NestedInEngineCall };
std::string NameOf(UpdateArrives when) {
    return when == UpdateArrives::NestedInEngineCall ? "NestedInEngineCall" : "AfterEngineCall";
}
void PrintTo(UpdateArrives when, std::ostream* os) { *os << NameOf(when); }

class EngineInUse : public testing::TestWithParam<UpdateArrives> {};

TEST_P(EngineInUse, ReplacedWhileLoadedAndHostKeepsServing) {
    const bool nested = GetParam() == UpdateArrives::NestedInEngineCall;
    const SignedHost run(Engine::Beside);
    const std::string update = SignedBytes("engine-a.dll");
    ASSERT_FALSE(update == harness::ReadFileBytes(run.EnginePath()));
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::Beside);
    if (nested) {
        host->WriteRaw(harness::Frame(json{{"cmd", "pump"}}.dump()) +
                       harness::Frame(UpdateDllMessage(update)));
    } else {
        ExpectEngineAnswers(*host);
        host->WriteFrame(UpdateDllMessage(update));
    }
    EXPECT_EQ(NextJson(*host), Status("0", kHostVersion));
    if (nested) {
        EXPECT_EQ(NextJson(*host).value("topic", ""), "pumped");
    }
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    const std::string aside = SetAsidePath(run, host->Pid());
    EXPECT_TRUE(LoadedSomewhere(aside)) << "the running host no longer holds its engine";
    EXPECT_FALSE(LoadedSomewhere(run.EnginePath()));
    ExpectEngineAnswers(*host);
    // Again: the first copy still holds its name, so the engine now in place
    // (loaded nowhere) goes aside under the next free one and is removed at once.
    host->WriteFrame(UpdateDllMessage(update));
    EXPECT_EQ(NextJson(*host), Status("0", kHostVersion));
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    EXPECT_TRUE(LoadedSomewhere(aside));
    EXPECT_EQ(FolderContents(run.folder),
              Sorted({kHostName, kEngineName, kLogName, kEngineLogName, NameIn(run, aside)}));
    host->CloseInput();
    ExpectCleanExit(*host);
    EXPECT_TRUE(harness::FileExists(aside)) << "removed only at a later start";
    ExpectInOrder(run.Log(), {LogLine(kLogUpdatingEngine, kEngineName), kLogDone});

    auto next = run.Start();
    ExpectAnnouncement(*next, Engine::Beside);
    ExpectEngineAnswers(*next);
    EXPECT_TRUE(LoadedSomewhere(run.EnginePath())) << "the next host did not load the new engine";
    // The set-aside copy goes once the first answers are out.
    const auto expected = Sorted({kHostName, kEngineName, kLogName, kEngineLogName});
    EXPECT_TRUE(harness::WaitUntil([&] { return FolderContents(run.folder) == expected; }));
    EXPECT_EQ(FolderContents(run.folder), expected);
    next->CloseInput();
    ExpectCleanExit(*next);
}

INSTANTIATE_TEST_SUITE_P(Update, EngineInUse,
                         testing::Values(UpdateArrives::AfterEngineCall,
                                         UpdateArrives::NestedInEngineCall),
                         [](const testing::TestParamInfo<UpdateArrives>& info) {
                             return NameOf(info.param);
                         });

// A second host of the same installation (another browser or profile) has
// the engine loaded while this one updates it: the update succeeds, the
// other host keeps serving with the old engine, the next host loads the new
// one, and the old copy goes once nothing holds it.
TEST(EngineInUseElsewhere, SecondHostKeepsOldEngineNextHostLoadsNew) {
    const SignedHost run(Engine::Beside);
    const std::string update = SignedBytes("engine-a.dll");
    auto holder = run.Start();
    ExpectAnnouncement(*holder, Engine::Beside);
    ExpectEngineAnswers(*holder);

    auto updating = run.Start();
    ExpectAnnouncement(*updating, Engine::Beside);
    updating->WriteFrame(UpdateDllMessage(update));
    EXPECT_EQ(NextJson(*updating), Status("0", kHostVersion));
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    const std::string aside = SetAsidePath(run, updating->Pid());
    EXPECT_TRUE(LoadedSomewhere(aside));
    updating->CloseInput();
    ExpectCleanExit(*updating);

    // The holder still serves, with the engine it loaded.
    ExpectEngineAnswers(*holder);
    EXPECT_TRUE(LoadedSomewhere(aside));

    // A host started meanwhile loads the new engine and cannot remove the
    // copy the holder still has loaded.
    auto next = run.Start();
    ExpectAnnouncement(*next, Engine::Beside);
    ExpectEngineAnswers(*next);
    EXPECT_TRUE(LoadedSomewhere(run.EnginePath()));
    EXPECT_TRUE(harness::FileExists(aside));
    next->CloseInput();
    ExpectCleanExit(*next);
    holder->CloseInput();
    ExpectCleanExit(*holder);

    auto later = run.Start();
    ExpectAnnouncement(*later, Engine::Beside);
    ExpectPong(*later);
    // It goes once the first answers are out.
    harness::WaitUntil([&] { return !harness::FileExists(aside); });
    EXPECT_FALSE(harness::FileExists(aside)) << "the set-aside copy outlived every holder";
    later->CloseInput();
    ExpectCleanExit(*later);
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
}

// The verified engine cannot take the name once the working one is set
// aside (another program opened the staging file, without delete sharing,
// while the host checked its signature): the working engine is put back
// under its own name, the update fails and nothing is set aside.
TEST(EngineInUseElsewhere, NewEngineThatCannotTakeTheNamePutsTheOldOneBack) {
    const SignedHost run(Engine::Beside);
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::Beside);
    const std::string staging = StagingPath(run, host->Pid());
    host->WriteFrame(UpdateDllMessage(SignedBytes("engine-a.dll")));
    // The host writes the staging file without sharing, then checks it for a
    // few hundred milliseconds: the handle is taken in that gap.
    UniqueHandle held;
    for (auto deadline = harness::Clock::now() + 20s;
         !held.IsValid() && harness::Clock::now() < deadline;) {
        held.Reset(CreateFileA(staging.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held.IsValid()) Sleep(1);
    }
    ASSERT_TRUE(held.IsValid()) << "the staging file never appeared";
    EXPECT_EQ(NextJson(*host), EngineUpdateFailed());
    ExpectCleanExit(*host);
    held.Reset();

    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    const auto names = FolderContents(run.folder);
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& name) {
        return name.find(".old") != std::string::npos;
    })) << "a set-aside copy was left";
    const auto log = run.Log();
    EXPECT_TRUE(
        HasLineStartingWith(log, ErrorLinePrefix(kErrorFailedToReplace) + run.EnginePath()));
    ExpectInOrder(log, {ErrorLine(kErrorEngineNotSaved, kEngineName),
                        ErrorLine(kErrorEngineUpdateFailed), kLogClosing});
}

// The engine's file held open without sharing by another program: it can
// be neither replaced nor set aside. The update fails, the host ends, the
// engine in place is whole and no staging or set-aside file is left.
TEST(EngineInUseElsewhere, FileHeldOpenWithoutSharingFailsAndKeepsEngine) {
    const SignedHost run(Engine::Beside);
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    auto host = run.Start();
    ExpectAnnouncement(*host, Engine::Beside);
    {
        UniqueHandle held(CreateFileA(run.EnginePath().c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.IsValid());
        host->WriteFrame(UpdateDllMessage(SignedBytes("engine-a.dll")));
        EXPECT_EQ(NextJson(*host), EngineUpdateFailed());
        ExpectCleanExit(*host);
    }
    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    EXPECT_EQ(FolderContents(run.folder), Sorted({kHostName, kEngineName, kLogName}));
    const auto log = run.Log();
    EXPECT_TRUE(
        HasLineStartingWith(log, ErrorLinePrefix(kErrorFailedToReplace) + run.EnginePath()));
    ExpectInOrder(log, {ErrorLine(kErrorEngineNotSaved, kEngineName),
                        ErrorLine(kErrorEngineUpdateFailed), kLogClosing});
}

}  // namespace
