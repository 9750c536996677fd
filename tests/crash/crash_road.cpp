// Kills the host between every two file-system steps of one operation and
// checks the installation it leaves. Runs in a prefix whose wineserver is
// held by crash_supervisor (tests/crash/crash_supervisor.cpp), which counts
// the server's file-changing calls on the product's paths and kills the
// marked processes right after step N.
//
// Each test is one road. It runs the operation once to count its steps (and
// to see that it works at all), then, for each kill point this worker takes,
// prepares the installation afresh, runs the operation with the host marked
// and the supervisor set to kill after that step, and checks:
//   - every registered manifest names a whole host executable that starts
//     and answers ping;
//   - the engine beside it is the old or the new one, byte for byte (or, on
//     the roads that deploy, absent: a deployment never copies it);
//   - the operation, tried again, succeeds;
//   - after the retry no stray file remains in the product's folders or the
//     temporary folder.
//
// Environment: CRASH_CONTROL_DIR (the supervisor's control folder, a Unix
// path), CRASH_WORKER and CRASH_WORKERS (this worker takes the kill points N
// with (N - 1) % CRASH_WORKERS == CRASH_WORKER).
//
// What Wine cannot show: every Wine process runs elevated, so the
// machine-wide keys are always written and checked; and a kill here ends the
// process between two of the server's calls, as TerminateProcess or a crash
// would, but it does not lose what the file system had not yet written to
// disk, as a power cut on Windows could.
#include "base/version_resource.h"
#include "build_settings.h"
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "support/installation_support.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::HostProcess;
using harness::LaunchOptions;
using harness::LogLine;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kLogName[] = "native-corvanta.log";

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The supervisor's control folder and what it answers.
struct Report {
    long steps = 0;
    bool killed = false;
    std::vector<std::string> lines;  // "step I CALL PATH", then "before I CALL PATH"
    std::string victims;             // "killed N processes"
};

class Supervisor {
public:
    Supervisor() : unixDir_(EnvOr("CRASH_CONTROL_DIR", "")) {
        dir_ = harness::WinPathFromUnix(unixDir_);
    }
    bool Present() const { return !unixDir_.empty(); }

    // Counting starts from zero; the marked processes die right after step
    // `killAfter` (0: never).
    // `rule` is "kill_after" or "kill_before"; step 0 only counts.
    void Arm(const std::string& rule, long step, const std::string& markFolder,
             const std::vector<std::string>& watched, bool logCounts) {
        std::string config = rule + " " + std::to_string(step) + "\n";
        config += "mark_dir " + install::UnixPathOf(markFolder) + "\n";
        // The uninstall's image, set aside beside the product folder,
        // starts there.
        config += "mark_name corvanta-uninstall-\n";
        for (const std::string& path : watched) config += "watch " + path + "\n";
        // The host writes its log from a thread of its own, a little after
        // each event, so where its calls fall among the operation's steps
        // differs from run to run; only the road of the log itself counts
        // them.
        if (!logCounts) config += std::string("unwatch_name ") + kLogName + "\n";
        harness::WriteFileBytes(dir_ + "\\config", config);
        Touch("arm");
    }
    Report Finish() {
        DeleteFileA((dir_ + "\\report").c_str());
        Touch("done");
        Report report;
        std::istringstream lines(harness::ReadFileBytes(dir_ + "\\report"));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("steps ", 0) == 0) report.steps = std::atol(line.c_str() + 6);
            if (line == "killed 1") report.killed = true;
            if (line.rfind("step ", 0) == 0 || line.rfind("before ", 0) == 0)
                report.lines.push_back(line);
            if (line.rfind("killed ", 0) == 0 && line.find(" processes") != std::string::npos)
                report.victims = line;
        }
        return report;
    }

private:
    // The server's own create of the file is what the supervisor acts on.
    void Touch(const std::string& name) {
        const HANDLE file = CreateFileA((dir_ + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
        CloseHandle(file);
    }
    std::string unixDir_;
    std::string dir_;
};

std::string TemporaryFolder() {
    char path[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, path);
    std::string folder = path;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// The supervisor kills the processes whose current folder this is: the
// host started here, and what it starts.
std::string MarkFolder() {
    static const std::string folder =
        harness::MakeWorkFolder("crash-w" + EnvOr("CRASH_WORKER", "0") + "\\marked");
    return folder;
}

LaunchOptions Marked(LaunchOptions options) {
    options.currentDir = MarkFolder();
    return options;
}

LaunchOptions ByHand(std::vector<std::string> args = {}) {
    LaunchOptions options;
    options.pipes = false;
    options.args = std::move(args);
    return options;
}

std::optional<json> NextJson(HostProcess& host, std::chrono::milliseconds timeout = 20s) {
    return host.ReadJsonMessage(timeout);
}

const json kPong = {{"topic", "pong"}};
const json kAccepted = {{"topic", "status"}, {"code", "0"}, {"data", kHostVersion}};

std::string UpdateDllMessage(const std::string& file) {
    return "{\"JSONCommand\":\"updateDLL\",\"data\":\"" + harness::Base64(file) + "\"}";
}

// The files of one sweep: the signed host and its installer copy, the
// engine in place before the update and the one the update brings.
struct World {
    std::string worker = EnvOr("CRASH_WORKER", "0");
    std::string installerFolder;
    std::string installer;
    std::string hostBytes = harness::ReadFileBytes(harness::SignedTestFile("host-a.exe"));
    // The build a host update brings (one version higher), signed as well.
    std::string newerHost = harness::ReadFileBytes(harness::SignedTestFile("testbuild-a.exe"));
    std::string newerVersion =
        GetFileInternalVersion(harness::SignedTestFile("testbuild-a.exe").c_str());
    std::string oldEngine = harness::ReadFileBytes(harness::StandinEnginePath("normal"));
    std::string newEngine = harness::ReadFileBytes(harness::SignedTestFile("engine-a.dll"));
    std::unique_ptr<HostProcess> holder;  // a second host with the engine loaded

    World() {
        installerFolder = harness::MakeWorkFolder("crash-w" + worker + "\\installer");
        installer = installerFolder + "\\" + kHostExeName;
        harness::WriteFileBytes(installer, hostBytes);
    }
    std::string EngineBesideDeployed() const {
        return install::VersionFolder() + "\\" + kEngineFileName;
    }
};

// The images uninstalls set aside in the roaming folder.
std::vector<std::string> UninstallImagesBesideTheProduct() {
    std::vector<std::string> images;
    for (const std::string& name : install::Listing(harness::RoamingFolder()))
        if (name.rfind("corvanta-uninstall-", 0) == 0) images.push_back(name);
    return images;
}

// Everything of the host's: the registrations, the product folder, the
// temporary folder's host files, the uninstall images beside the product
// folder. Removed with Win32 calls: the prefix is
// this worker's own.
void RemoveInstallation() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : install::AllHostKeys())
            harness::DeleteRegistryTree(hive, key);
    }
    harness::RemoveTree(install::ProductFolder());
    for (const std::string& name : install::Listing(TemporaryFolder())) {
        if (name.rfind("corvanta-", 0) == 0) harness::RemoveTree(TemporaryFolder() + "\\" + name);
    }
    for (const std::string& name : UninstallImagesBesideTheProduct())
        DeleteFileA((harness::RoamingFolder() + "\\" + name).c_str());
}

void InstallBothFamilies(const World& world) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--firefox"}}) {
        const install::RunResult run = install::RunByHand(world.installer, args);
        ASSERT_EQ(run.exitCode, 0u) << harness::Joined(run.log);
    }
}

void InstalledWithEngine(World& world) {
    RemoveInstallation();
    InstallBothFamilies(world);
    harness::WriteFileBytes(world.EngineBesideDeployed(), world.oldEngine);
}

// Starts the host as a browser does; true when it answers ping.
bool StartsAndAnswersPing(const std::string& exe, std::string& why) {
    HostProcess host(exe, harness::ChromiumLaunch());
    const auto version = NextJson(host);
    if (!version || version->value("topic", "") != "hostVersion") {
        why = exe + " sent no hostVersion";
        return false;
    }
    NextJson(host);  // the engine status or getDLL
    host.WriteJson({{"JSONCommand", "ping"}});
    const auto pong = NextJson(host);
    host.CloseInput();
    host.WaitExit(20s);
    if (pong != kPong) {
        why = exe + " did not answer ping";
        return false;
    }
    return true;
}

// Every registered manifest (Chrome's, Edge's, Mozilla's keys, both hives)
// names a whole executable that starts and answers ping; the engine beside
// it is the old or the new one.
void ExpectUsable(const World& world, bool engineRequired) {
    std::set<std::string> hosts;
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : install::AllHostKeys()) {
            const auto manifestPath = harness::ReadRegistryDefault(hive, key);
            if (!manifestPath) continue;
            SCOPED_TRACE(*manifestPath);
            const json manifest =
                json::parse(harness::ReadFileBytes(*manifestPath), nullptr, false);
            if (manifest.is_discarded()) {
                ADD_FAILURE() << "not JSON";
                continue;
            }
            std::string path = manifest.value("path", "");
            std::replace(path.begin(), path.end(), '/', '\\');
            const std::string exe = FolderOf(*manifestPath) + "\\" + path;
            const std::string bytes = harness::ReadFileBytes(exe);
            if (bytes != world.hostBytes && bytes != world.newerHost) {
                ADD_FAILURE() << exe << " is not the whole host";
                continue;
            }
            hosts.insert(exe);
        }
    }
    for (const std::string& exe : hosts) {
        std::string why;
        EXPECT_TRUE(StartsAndAnswersPing(exe, why)) << why;
        const std::string engine = FolderOf(exe) + "\\" + kEngineFileName;
        if (!harness::FileExists(engine)) {
            EXPECT_FALSE(engineRequired) << "no engine beside " << exe;
            continue;
        }
        const std::string bytes = harness::ReadFileBytes(engine);
        EXPECT_TRUE(bytes == world.oldEngine || bytes == world.newEngine)
            << engine << " is neither the old nor the new engine (" << bytes.size() << " bytes)";
    }
}

void ExpectRegisteredBothFamilies() {
    for (BrowserFamily family : {BrowserFamily::Chromium, BrowserFamily::Firefox}) {
        EXPECT_EQ(install::RegisteredManifest(HKEY_CURRENT_USER, family),
                  install::ManifestPath(family));
    }
    EXPECT_EQ(harness::ReadRegistryDefault(HKEY_CURRENT_USER, install::EdgeHostKey()),
              install::ManifestPath(BrowserFamily::Chromium));
}

// The names in `folder` are exactly `expected` (sorted).
void ExpectOnly(const std::string& folder, std::vector<std::string> expected) {
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(install::Listing(folder), expected) << "in " << folder;
}

void ExpectProductFolderHoldsOneVersion() {
    ExpectOnly(install::ProductFolder(),
               {kHostVersion, "corvanta-native-manifest.json", "corvanta-native-manifest-fx.json"});
}

void ExpectNothingRegistered() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : install::AllHostKeys())
            EXPECT_FALSE(harness::ReadRegistryDefault(hive, key).has_value()) << key;
    }
}

void ExpectNoHostFilesInTemp() {
    std::vector<std::string> left;
    for (const std::string& name : install::Listing(TemporaryFolder()))
        if (name.rfind("corvanta-", 0) == 0) left.push_back(name);
    EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << harness::Joined(left);
}

// One operation and what surrounds it.
struct Road {
    std::function<void(World&)> prepare;  // not counted
    // Runs the operation; `expectSuccess` when no kill comes.
    std::function<void(World&, bool expectSuccess)> operate;
    std::function<void(World&)> retry;        // must succeed
    std::function<void(World&)> expectClean;  // after the retry
    bool engineRequired = false;
    bool logIsTheRoad = false;  // the log's calls count as steps
};

// The product folder, the uninstall images beside it, the installer's
// folder, the temporary folder's host files and the host update's folder
// there.
std::vector<std::string> WatchedPaths(const World& world) {
    return {install::UnixPathOf(install::ProductFolder()),
            install::UnixPathOf(harness::RoamingFolder()) + "/corvanta-uninstall-*",
            install::UnixPathOf(world.installerFolder),
            install::UnixPathOf(TemporaryFolder()) + "/corvanta-*",
            install::UnixPathOf(TemporaryFolder() + "\\" + world.newerVersion)};
}

std::string WithoutNumbers(const std::string& line) {
    std::string out;
    for (char c : line) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit)
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    }
    return out;
}

// The call of a report line, without its "step I " or "before I ".
std::string CallOf(const std::string& line) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    return WithoutNumbers(second == std::string::npos ? line : line.substr(second + 1));
}

// A kill right after step N (what the host wrote into its files after it
// is not there), or right before it (the contents written since step N - 1
// are there, and step N never happens).
struct KillPoint {
    bool before = false;
    long step = 0;
};

std::string Describe(const Report& report) { return harness::Joined(report.lines); }

// The road's own preparation, then the installer's log removed: every run
// then starts it afresh, and it never grows to the size at which the host
// empties it (a step that would come in some runs only).
void Prepare(const Road& road, World& world) {
    road.prepare(world);
    DeleteFileA((world.installerFolder + "\\" + kLogName).c_str());
}

void Sweep(const Road& road) {
    Supervisor supervisor;
    if (!supervisor.Present())
        GTEST_SKIP() << "runs under crash_supervisor (scripts/crash-sweep.sh)";
    World world;
    const int worker = std::atoi(world.worker.c_str());
    const int workers = std::max(1, std::atoi(EnvOr("CRASH_WORKERS", "1").c_str()));

    Prepare(road, world);
    supervisor.Arm("kill_after", 0, MarkFolder(), WatchedPaths(world), road.logIsTheRoad);
    road.operate(world, true);
    const Report counted = supervisor.Finish();
    ASSERT_GT(counted.steps, 0) << "the operation made no file-system step";
    std::printf("%ld steps:\n%s\n", counted.steps, Describe(counted).c_str());

    const testing::TestResult& result =
        *testing::UnitTest::GetInstance()->current_test_info()->result();
    std::vector<KillPoint> points;
    for (long step = 1; step <= counted.steps; ++step) {
        points.push_back({true, step});
        points.push_back({false, step});
    }
    for (size_t i = static_cast<size_t>(worker); i < points.size(); i += workers) {
        const KillPoint point = points[i];
        const long step = point.step;
        const std::string when =
            std::string(point.before ? "before" : "after") + " step " + std::to_string(step);
        const int failuresBefore = result.total_part_count();
        SCOPED_TRACE("killed " + when + " of " + std::to_string(counted.steps) + ": " +
                     counted.lines[step - 1]);
        Prepare(road, world);
        supervisor.Arm(point.before ? "kill_before" : "kill_after", step, MarkFolder(),
                       WatchedPaths(world), road.logIsTheRoad);
        road.operate(world, false);
        const Report report = supervisor.Finish();
        ASSERT_TRUE(report.killed) << "step " << step << " never came:\n" << Describe(report);
        ASSERT_NE(report.victims, "killed 0 processes") << "nothing carried the mark";
        // The same calls as when counting, up to the kill (process ids in
        // the staging names aside).
        ASSERT_EQ(report.lines.size(), static_cast<size_t>(step)) << Describe(report);
        for (long j = 0; j < step; ++j)
            ASSERT_EQ(CallOf(report.lines[j]), CallOf(counted.lines[j]));
        ExpectUsable(world, road.engineRequired);
        if (world.holder) world.holder.reset();
        road.retry(world);
        ExpectUsable(world, road.engineRequired);
        road.expectClean(world);
        std::printf("%s: %s\n", when.c_str(),
                    result.total_part_count() > failuresBefore ? "FAILED" : "usable, retry clean");
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------------------
// updateDLL

void SendUpdateDll(World& world, bool expectSuccess, const LaunchOptions& options) {
    HostProcess host(install::DeployedExe(), options);
    const auto version = NextJson(host);
    if (expectSuccess) {
        ASSERT_TRUE(version.has_value());
    }
    NextJson(host);
    host.WriteFrame(UpdateDllMessage(world.newEngine));
    const auto answer = NextJson(host);
    if (expectSuccess) {
        EXPECT_EQ(answer, kAccepted);
    }
    host.CloseInput();
    host.WaitExit(20s);
}

void StartHolder(World& world) {
    world.holder = std::make_unique<HostProcess>(install::DeployedExe(), harness::ChromiumLaunch());
    NextJson(*world.holder);
    NextJson(*world.holder);
    world.holder->WriteJson({{"cmd", "reply"}, {"topic", "alive"}, {"data", "yes"}});
    ASSERT_EQ(NextJson(*world.holder), (json{{"topic", "alive"}, {"data", "yes"}}))
        << "the holder did not load the engine";
}

Road UpdateDllRoad(bool withHolder) {
    Road road;
    road.engineRequired = true;
    road.prepare = [withHolder](World& world) {
        world.holder.reset();
        InstalledWithEngine(world);
        if (withHolder) StartHolder(world);
    };
    road.operate = [](World& world, bool expectSuccess) {
        SendUpdateDll(world, expectSuccess, Marked(harness::ChromiumLaunch()));
    };
    road.retry = [](World& world) {
        SendUpdateDll(world, true, harness::ChromiumLaunch());
        EXPECT_EQ(harness::ReadFileBytes(world.EngineBesideDeployed()), world.newEngine);
    };
    road.expectClean = [withHolder](World&) {
        ExpectRegisteredBothFamilies();
        ExpectProductFolderHoldsOneVersion();
        std::vector<std::string> expected = {kHostExeName, kEngineFileName, kLogName};
        // The stand-in engine keeps a journal beside itself once a host has
        // loaded it.
        if (withHolder) expected.push_back("standin-engine.log");
        ExpectOnly(install::VersionFolder(), expected);
        ExpectNoHostFilesInTemp();
    };
    return road;
}

TEST(Sweep, UpdateDll) { Sweep(UpdateDllRoad(false)); }
TEST(Sweep, UpdateDllWhileAnotherHostHoldsTheEngine) { Sweep(UpdateDllRoad(true)); }

// ---------------------------------------------------------------------------
// The log's fresh start: a log over its size limit is emptied in place
// before the next line

constexpr size_t kOversizedLog = 101 * 1024;

void PingDeployed(bool expectSuccess, const LaunchOptions& options) {
    HostProcess host(install::DeployedExe(), options);
    NextJson(host);
    NextJson(host);
    host.WriteJson({{"JSONCommand", "ping"}});
    const auto pong = NextJson(host);
    if (expectSuccess) {
        EXPECT_EQ(pong, kPong);
    }
    host.CloseInput();
    host.WaitExit(20s);
}

TEST(Sweep, LogFreshStart) {
    Road road;
    road.engineRequired = true;
    road.logIsTheRoad = true;
    road.prepare = [](World& world) {
        InstalledWithEngine(world);
        harness::WriteFileBytes(install::VersionFolder() + "\\" + kLogName,
                                std::string(kOversizedLog, 'x') + "\r\n");
    };
    road.operate = [](World&, bool expectSuccess) {
        PingDeployed(expectSuccess, Marked(harness::ChromiumLaunch()));
    };
    road.retry = [](World&) { PingDeployed(true, harness::ChromiumLaunch()); };
    road.expectClean = [](World&) {
        ExpectRegisteredBothFamilies();
        ExpectProductFolderHoldsOneVersion();
        ExpectOnly(install::VersionFolder(), {kHostExeName, kEngineFileName, kLogName});
        EXPECT_LT(harness::ReadFileBytes(install::VersionFolder() + "\\" + kLogName).size(),
                  kOversizedLog);
        ExpectNoHostFilesInTemp();
    };
    Sweep(road);
}

// ---------------------------------------------------------------------------
// Re-install by hand from the deployed copy itself

void RunDeployedByHand(bool marked, bool expectSuccess) {
    HostProcess host(install::DeployedExe(), marked ? Marked(ByHand()) : ByHand());
    const auto code = host.WaitExit(60s);
    if (expectSuccess) {
        EXPECT_EQ(code, std::optional<DWORD>(0u));
    }
}

TEST(Sweep, SamePathReinstall) {
    Road road;
    road.prepare = InstalledWithEngine;
    road.operate = [](World&, bool expectSuccess) { RunDeployedByHand(true, expectSuccess); };
    road.retry = [](World&) { RunDeployedByHand(false, true); };
    road.expectClean = [](World&) {
        ExpectRegisteredBothFamilies();
        ExpectProductFolderHoldsOneVersion();
        const std::vector<std::string> left = install::Listing(install::VersionFolder());
        // One ".tmp" copy may stay beside the executable (the next such run
        // replaces it).
        std::vector<std::string> expected = {kHostExeName, kLogName};
        if (std::count(left.begin(), left.end(), std::string(kHostExeName) + ".tmp"))
            expected.push_back(std::string(kHostExeName) + ".tmp");
        ExpectOnly(install::VersionFolder(), expected);
        ExpectNoHostFilesInTemp();
    };
    Sweep(road);
}

// ---------------------------------------------------------------------------
// updateNative: the host writes the newer build to the temporary folder and
// runs it as updater, which deploys and registers itself

void SendUpdateNative(World& world, bool expectSuccess, const LaunchOptions& options) {
    HostProcess host(install::DeployedExe(), options);
    NextJson(host);
    NextJson(host);
    host.WriteFrame("{\"JSONCommand\":\"updateNative\",\"version\":\"" + world.newerVersion +
                    "\",\"data\":\"" + harness::Base64(world.newerHost) + "\"}");
    const auto code = host.WaitExit(60s);
    if (expectSuccess) {
        EXPECT_EQ(code, std::optional<DWORD>(0u));
        EXPECT_TRUE(harness::HasLine(harness::LogMessages(install::VersionFolder()),
                                     LogLine(kLogUpdaterFinished, 0)));
    }
}

TEST(Sweep, UpdateNative) {
    Road road;
    road.prepare = [](World& world) {
        InstalledWithEngine(world);
        harness::RemoveTree(TemporaryFolder() + "\\" + world.newerVersion);
    };
    road.operate = [](World& world, bool expectSuccess) {
        SendUpdateNative(world, expectSuccess, Marked(harness::ChromiumLaunch()));
    };
    road.retry = [](World& world) { SendUpdateNative(world, true, harness::ChromiumLaunch()); };
    road.expectClean = [](World& world) {
        EXPECT_EQ(install::RegisteredManifest(HKEY_CURRENT_USER, BrowserFamily::Chromium),
                  install::ManifestPath(BrowserFamily::Chromium));
        EXPECT_EQ(harness::ReadFileBytes(install::DeployedExe(world.newerVersion)),
                  world.newerHost);
        // The previous version stays as the fall-back.
        ExpectOnly(install::ProductFolder(),
                   {kHostVersion, world.newerVersion, "corvanta-native-manifest.json",
                    "corvanta-native-manifest-fx.json"});
        ExpectOnly(install::VersionFolder(world.newerVersion), {kHostExeName, kLogName});
        ExpectNoHostFilesInTemp();
    };
    Sweep(road);
}

// ---------------------------------------------------------------------------
// Installation by hand from the installer's copy

void RunInstallerByHand(const World& world, bool marked, bool expectSuccess,
                        std::vector<std::string> args = {}) {
    HostProcess host(world.installer, marked ? Marked(ByHand(args)) : ByHand(args));
    const auto code = host.WaitExit(60s);
    if (expectSuccess) {
        EXPECT_EQ(code, std::optional<DWORD>(0u));
    }
}

Road InstallerRoad(bool installedBefore) {
    Road road;
    road.prepare = installedBefore ? InstalledWithEngine : [](World&) { RemoveInstallation(); };
    road.operate = [](World& world, bool expectSuccess) {
        RunInstallerByHand(world, true, expectSuccess);
    };
    road.retry = [](World& world) { RunInstallerByHand(world, false, true); };
    road.expectClean = [installedBefore](World& world) {
        EXPECT_EQ(install::RegisteredManifest(HKEY_CURRENT_USER, BrowserFamily::Chromium),
                  install::ManifestPath(BrowserFamily::Chromium));
        if (installedBefore) {
            ExpectProductFolderHoldsOneVersion();
        } else {
            ExpectOnly(install::ProductFolder(), {kHostVersion, "corvanta-native-manifest.json"});
        }
        const std::vector<std::string> left = install::Listing(install::VersionFolder());
        std::vector<std::string> expected = {kHostExeName};
        // The check above started the deployed host, which logs beside itself.
        if (std::count(left.begin(), left.end(), kLogName)) expected.push_back(kLogName);
        ExpectOnly(install::VersionFolder(), expected);
        ExpectOnly(world.installerFolder, {kHostExeName, kLogName});
        ExpectNoHostFilesInTemp();
    };
    return road;
}

TEST(Sweep, FirstInstall) { Sweep(InstallerRoad(false)); }
TEST(Sweep, ReinstallFromAnotherCopy) { Sweep(InstallerRoad(true)); }

// ---------------------------------------------------------------------------
// Uninstall, from the installer's copy and from the deployed copy

Road UninstallRoad(bool fromDeployed) {
    Road road;
    // Without the updater folder a host update road before it left, which
    // the counted run would remove and no later run would find.
    road.prepare = [](World& world) {
        InstalledWithEngine(world);
        harness::RemoveTree(TemporaryFolder() + "\\" + world.newerVersion);
    };
    // The deployed copy runs here with the mark folder as its current
    // folder, not the product folder an uninstaller would give it.
    road.operate = [fromDeployed](World& world, bool expectSuccess) {
        const std::string exe = fromDeployed ? install::DeployedExe() : world.installer;
        HostProcess host(exe, Marked(ByHand({"--uninstall", "--quiet"})));
        const auto code = host.WaitExit(60s);
        if (expectSuccess) {
            EXPECT_EQ(code, std::optional<DWORD>(0u));
        }
    };
    // Again from the same copy while it is still there.
    road.retry = [fromDeployed](World& world) {
        const std::string exe = fromDeployed && harness::FileExists(install::DeployedExe())
                                    ? install::DeployedExe()
                                    : world.installer;
        HostProcess host(exe, ByHand({"--uninstall", "--quiet"}));
        EXPECT_EQ(host.WaitExit(60s), std::optional<DWORD>(0u)) << exe;
    };
    road.expectClean = [fromDeployed](World& world) {
        ExpectNothingRegistered();
        EXPECT_TRUE(
            harness::WaitUntil([] { return !harness::FileExists(install::ProductFolder()); }, 10s))
            << "left: " << harness::Joined(install::Listing(install::ProductFolder()));
        ExpectNoHostFilesInTemp();
        if (!fromDeployed) {
            EXPECT_TRUE(UninstallImagesBesideTheProduct().empty());
            return;
        }
        // The image that ran an uninstall may stay, one at most: one more
        // install and uninstall must not add a second.
        InstallBothFamilies(world);
        HostProcess again(install::DeployedExe(), ByHand({"--uninstall", "--quiet"}));
        EXPECT_EQ(again.WaitExit(60s), std::optional<DWORD>(0u));
        const std::vector<std::string> images = UninstallImagesBesideTheProduct();
        EXPECT_LE(images.size(), 1u) << harness::Joined(images);
    };
    return road;
}

TEST(Sweep, UninstallFromTheInstallersCopy) { Sweep(UninstallRoad(false)); }
TEST(Sweep, UninstallFromTheDeployedCopy) { Sweep(UninstallRoad(true)); }

}  // namespace
