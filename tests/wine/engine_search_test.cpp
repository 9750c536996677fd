// The engine is loaded by its full path beside the host only: a copy in the
// current folder or on PATH is never taken.
#include "support/update_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::ExpectInOrder;
using harness::HasLine;
using harness::HasLineStartingWith;
using harness::HostProcess;
using harness::LaunchOptions;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace update;

// A Vorelx64.dll in the current folder or in a PATH folder is never loaded:
// with no engine beside the host, an engine message finds none.
TEST(LibrarySearch, EngineInCurrentFolderOrOnPathIsNotLoaded) {
    const SignedHost run(Engine::None);
    const std::string current = harness::MakeTestFolder("current");
    const std::string onPath = harness::MakeTestFolder("path");
    harness::CopyEngine(current);
    harness::CopyEngine(onPath);

    // Without the restriction Wine would take the current folder's copy.
    char previousDir[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previousDir);
    SetCurrentDirectoryA(current.c_str());
    HMODULE control = LoadLibraryA(kEngineName.c_str());
    SetCurrentDirectoryA(previousDir);
    ASSERT_NE(control, nullptr) << "the control load from the current folder failed";
    FreeLibrary(control);
    harness::RemoveTree(current + "\\" + kEngineLogName);

    LaunchOptions options;
    options.currentDir = current;
    char path[32767] = {};
    GetEnvironmentVariableA("PATH", path, sizeof path);
    options.environment = {"PATH=" + onPath + ";" + path};
    auto host = run.Start(options);
    ExpectAnnouncement(*host, Engine::None);
    host->WriteJson(kEngineProbe);
    host->WriteJson({{"JSONCommand", "ping"}});
    // The probe is dropped: the pong is the next thing the host says.
    EXPECT_EQ(NextJson(*host), (json{{"topic", "pong"}}));
    host->CloseInput();
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(current + "\\" + kEngineLogName));
    EXPECT_FALSE(harness::FileExists(onPath + "\\" + kEngineLogName));
}

}  // namespace
