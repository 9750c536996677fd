// The crash dump handler, driven through "--cvtest": a real access violation
// in the host, the minidump it leaves in "crashdumps" beside the executable,
// the Yes/No box and the Explorer window it offers. Then crashes that the
// handler must survive, made by the stand-in engine inside the host: a
// stack overflow, several threads faulting at once, and a fault in the
// handler's own work (its thread made to fault while it writes the dump).
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "support/log_lines.h"
#include "support/minidump_reader.h"
#include "support/process_inspection.h"
#include "support/unversioned_host.h"

#include "base/win_handles.h"
#include "build_settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

namespace {

using harness::HasLine;
using harness::HasLineStartingWith;

using namespace harness;
namespace fs = std::filesystem;

constexpr DWORD kAccessViolation = 0xC0000005;
constexpr DWORD kStackOverflow = 0xC00000FD;
// Writing the minidump takes Wine from one to several seconds, more on a
// busy machine.
constexpr auto kCrashDeadline = 90s;

std::string DumpFolderOf(const std::string& exeFolder) { return exeFolder + "\\crashdumps"; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The files of the dump folder but the start's marker of the folder.
std::vector<std::string> DumpFilesIn(const std::string& exeFolder) {
    std::vector<std::string> names = FileNamesIn(DumpFolderOf(exeFolder));
    names.erase(std::remove(names.begin(), names.end(), "last-start"), names.end());
    return names;
}

// How the host describes a dump of `exeFolder`'s dump folder: its name, its
// last write in local time, its size.
std::string DumpDescription(const std::string& exeFolder, const std::string& name, bool partial) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExA((DumpFolderOf(exeFolder) + "\\" + name).c_str(),
                                     GetFileExInfoStandard, &data))
        << name;
    FILETIME local{};
    SYSTEMTIME t{};
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &t);
    char time[32];
    snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return name + " (" + time + ", " + std::to_string(size) + " bytes" +
           (partial ? ", incomplete: its writing never ended" : "") + ")";
}

// A browser's start of the host in its folder that asks for nothing but a
// pong: a start of the host's most common mode.
void RunPingSession(const std::string& exe) {
    HostProcess host(exe, ChromiumLaunch());
    ASSERT_TRUE(host.ReadMessage()) << "no version message";
    ASSERT_TRUE(host.ReadMessage()) << "no status message";
    host.WriteFrame(R"({"JSONCommand":"ping"})");
    ASSERT_TRUE(host.ReadMessage()) << "no pong";
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), std::optional<DWORD>(0u));
}

// "YYYYMMDDHHMMSS" of a local time: compares in time order as text.
std::string Stamp(const SYSTEMTIME& t) {
    char text[16];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    return text;
}

SYSTEMTIME LocalNow() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
}

// The parts of "<version>-x64-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp".
struct DumpName {
    std::string version;
    std::string stamp;  // YYYYMMDDHHMMSS
    DWORD pid = 0;
    DWORD tid = 0;
};

std::optional<DumpName> ParseDumpName(const std::string& name) {
    static const std::regex shape(R"(^(.*)-x64-(\d{8})-(\d{6})-([1-9]\d*)-([1-9]\d*)\.dmp$)");
    std::smatch m;
    if (!std::regex_match(name, m, shape)) return std::nullopt;
    return DumpName{m[1], m[2].str() + m[3].str(), static_cast<DWORD>(std::stoul(m[4])),
                    static_cast<DWORD>(std::stoul(m[5]))};
}

// Checks that `path` holds a minidump of a fault with `code` on thread
// `tid`; for an access violation, a write to address zero.
void ExpectCrashMinidump(const std::string& path, DWORD pid, DWORD tid,
                         DWORD code = kAccessViolation) {
    const auto dump = ReadMinidump(ReadFileBytes(path));
    ASSERT_TRUE(dump) << path << " has no readable minidump header and stream directory";
    EXPECT_EQ(dump->signature, kMinidumpSignature) << "not \"MDMP\"";
    EXPECT_EQ(dump->flags & MiniDumpWithDataSegs, ULONG64(MiniDumpWithDataSegs));
    ASSERT_TRUE(dump->haveException) << "no exception stream";
    EXPECT_EQ(dump->exception.ThreadId, tid);
    const MINIDUMP_EXCEPTION& record = dump->exception.ExceptionRecord;
    EXPECT_EQ(record.ExceptionCode, code);
    if (code == kAccessViolation) {
        // Every access violation made here writes to address zero.
        EXPECT_GE(record.NumberParameters, 2u);
        EXPECT_EQ(record.ExceptionInformation[0], 1u) << "not a write";
        EXPECT_EQ(record.ExceptionInformation[1], 0u) << "not address zero";
    }
    EXPECT_NE(std::find(dump->threadIds.begin(), dump->threadIds.end(), tid), dump->threadIds.end())
        << "the faulting thread is not in the thread list";
    ASSERT_TRUE(dump->processId) << "no process id in the misc info stream";
    EXPECT_EQ(*dump->processId, pid);
}

struct PlacementCase {
    const char* name;
    bool withoutVersion;
    bool elsewhereCurrentDir;
};

class CrashDump : public ::testing::TestWithParam<PlacementCase> {};

// A crash leaves exactly one minidump beside the executable, named after the
// version, the time and the ids, and ends the process with the fault's code.
TEST_P(CrashDump, LeavesANamedMinidumpBesideTheExecutable) {
    const PlacementCase& c = GetParam();
    const std::string folder = MakeTestFolder();
    const std::string exe = c.withoutVersion ? CopyHostWithoutVersion(folder) : CopyHost(folder);
    LaunchOptions options;
    options.args = {"--cvtest"};
    std::string elsewhere;
    if (c.elsewhereCurrentDir) {
        elsewhere = MakeTestFolder("cwd");
        options.currentDir = elsewhere;
    }
    const SYSTEMTIME before = LocalNow();
    HostProcess host(exe, options);
    const auto exitCode = host.WaitExit(kCrashDeadline);
    const SYSTEMTIME after = LocalNow();
    ASSERT_TRUE(exitCode) << "the crashed host did not end";
    EXPECT_EQ(*exitCode, kAccessViolation);

    const auto dumps = FileNamesIn(DumpFolderOf(folder));
    ASSERT_EQ(dumps.size(), 1u) << "expected one dump in " << DumpFolderOf(folder);
    const auto name = ParseDumpName(dumps[0]);
    ASSERT_TRUE(name) << dumps[0];
    EXPECT_EQ(name->version, c.withoutVersion ? "" : kHostVersion) << dumps[0];
    EXPECT_EQ(name->pid, host.Pid());
    EXPECT_GE(name->stamp, Stamp(before));
    EXPECT_LE(name->stamp, Stamp(after));
    ExpectCrashMinidump(DumpFolderOf(folder) + "\\" + dumps[0], host.Pid(), name->tid);

    const auto lines = LogMessages(folder);
    EXPECT_TRUE(HasLine(lines, kLogCommandLine + exe + " --cvtest "));
    EXPECT_FALSE(HasLine(lines, "**** Exit ****"));
    if (c.elsewhereCurrentDir) {
        EXPECT_FALSE(FileExists(DumpFolderOf(elsewhere)))
            << "a dump folder in the current directory";
    }
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashDump,
                         ::testing::Values(PlacementCase{"VersionedHost", false, false},
                                           PlacementCase{"HostWithoutVersion", true, false},
                                           PlacementCase{"OtherCurrentDirectory", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file where the folder must go: no dump, no box, and the process still ends.
TEST(CrashDumpFolder, BlockedByAFileGivesNoDumpAndNoBox) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    WriteFileBytes(DumpFolderOf(folder), "not a folder");
    LaunchOptions options;
    options.args = {"--cvtest"};
    HostProcess host(exe, options);
    const auto exitCode = host.WaitExit(kCrashDeadline);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, kAccessViolation);
    EXPECT_EQ(ReadFileBytes(DumpFolderOf(folder)), "not a folder");
    EXPECT_EQ(FileNamesIn(folder), (std::vector<std::string>{"corvanta-chrome-plugin.exe",
                                                             "crashdumps", "native-corvanta.log"}));
    // Under a display a box would have held the host until the watcher
    // answered it; without one, only the missing dump speaks.
    EXPECT_TRUE(host.Boxes().empty());
}

// ---------------------------------------------------------------------------
// Old dumps

// A dump of another crash, written `index` hours into 2020: the
// versions alternate, so that neither the names' order nor their times say
// which is newer, only the file's write time.
struct OldDump {
    std::string name;
    FILETIME written{};
};

OldDump MakeOldDump(const std::string& dumpFolder, int index) {
    char name[96];
    snprintf(name, sizeof name, "%s-x64-20200101-%06d-%d-7.dmp",
             index % 2 == 0 ? "9.9.9.9" : "1.0.0.1", index, 100 + index);
    OldDump dump{name, {}};
    SYSTEMTIME start{2020, 1, 0, 1, 0, 0, 0, 0};
    SystemTimeToFileTime(&start, &dump.written);
    ULARGE_INTEGER ticks{{dump.written.dwLowDateTime, dump.written.dwHighDateTime}};
    ticks.QuadPart += ULONGLONG(index) * 3600 * 10'000'000;
    dump.written = {ticks.LowPart, ticks.HighPart};
    const std::string path = dumpFolder + "\\" + name;
    WriteFileBytes(path, "MDMP of crash " + std::to_string(index));
    HANDLE file =
        CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &dump.written));
    CloseHandle(file);
    return dump;
}

// Beside the dumps: what no crash wrote, old as well, never removed.
const std::vector<std::string> kNotDumps = {"notes.txt", "memory.dmp",
                                            "0.1-x64-20000101-000000-1-1.dmp"};  // a folder

struct RetentionCase {
    const char* name;
    int oldDumps;
    bool oldestHeldOpen;  // by another program, without delete sharing
};
void PrintTo(const RetentionCase& c, std::ostream* os) { *os << c.name; }

class CrashDumpRetention : public ::testing::TestWithParam<RetentionCase> {};

// A crash keeps its own dump and the nine newest others, and removes the
// rest; one that cannot be deleted stays, and the host still ends.
TEST_P(CrashDumpRetention, KeepsTheNewestTen) {
    const RetentionCase& c = GetParam();
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    const std::string dumps = DumpFolderOf(folder);
    ASSERT_TRUE(CreateDirectoryA(dumps.c_str(), nullptr));
    WriteFileBytes(dumps + "\\" + kNotDumps[0], "notes");
    WriteFileBytes(dumps + "\\" + kNotDumps[1], "MDMP of something else");
    ASSERT_TRUE(CreateDirectoryA((dumps + "\\" + kNotDumps[2]).c_str(), nullptr));
    std::vector<OldDump> old;
    for (int i = 0; i < c.oldDumps; ++i) old.push_back(MakeOldDump(dumps, i));
    UniqueHandle held;
    if (c.oldestHeldOpen) {
        held.Reset(CreateFileA((dumps + "\\" + old[0].name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.IsValid());
    }

    LaunchOptions options;
    options.args = {"--cvtest"};
    HostProcess host(exe, options);
    const auto exitCode = host.WaitExit(kCrashDeadline);
    ASSERT_TRUE(exitCode) << "the crashed host did not end";
    EXPECT_EQ(*exitCode, kAccessViolation);

    std::vector<std::string> expected = kNotDumps;
    for (int i = 0; i < c.oldDumps; ++i) {
        if (i >= c.oldDumps - 9 || (i == 0 && c.oldestHeldOpen)) expected.push_back(old[i].name);
    }
    std::vector<std::string> found;
    for (const std::string& name : DumpFilesIn(folder)) {
        const auto parsed = ParseDumpName(name);
        if (parsed && parsed->pid == host.Pid()) {
            ExpectCrashMinidump(dumps + "\\" + name, host.Pid(), parsed->tid);
        } else {
            found.push_back(name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(DumpFilesIn(folder).size(), expected.size() + 1) << "not one dump of this crash";
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashDumpRetention,
                         ::testing::Values(RetentionCase{"NineOthersAllStay", 9, false},
                                           RetentionCase{"FourteenOthersFiveGo", 14, false},
                                           RetentionCase{"OneHeldOpenStays", 12, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What the next start says

// The filter says nothing; the next start of any mode names each dump
// written since the start before it, once, and "--status" lists them.
TEST(CrashDumpAtNextStart, NamesTheDumpsWrittenSinceThePreviousStart) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    const auto crash = [&] {
        LaunchOptions options;
        options.args = {"--cvtest"};
        HostProcess host(exe, options);
        EXPECT_EQ(host.WaitExit(kCrashDeadline), std::optional<DWORD>(kAccessViolation));
    };
    const auto sinceLines = [&] {
        std::vector<std::string> found;
        for (const std::string& line : LogMessages(folder)) {
            if (line.rfind(LogTextPrefix(kLogCrashDumpsSincePreviousStart), 0) == 0)
                found.push_back(line);
        }
        return found;
    };
    crash();
    const auto first = DumpFilesIn(folder);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(sinceLines().empty()) << "a line before any later start";
    RunPingSession(exe);
    const std::string firstDump = DumpDescription(folder, first[0], false);
    EXPECT_EQ(sinceLines(),
              (std::vector<std::string>{LogLine(kLogCrashDumpsSincePreviousStart, firstDump)}));

    // Told once: a later start finds nothing new, and the report lists it.
    LaunchOptions status;
    status.args = {"--status"};
    HostProcess report(exe, status);
    const std::string text = report.ReadAllRaw(20s);
    report.WaitExit(20s);
    EXPECT_NE(text.find("Crash dumps of this run: " + DumpFolderOf(folder) +
                        ": 1 (newest first)\r\n    " + firstDump + "\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(sinceLines().size(), 1u);

    // The next crash's dump alone, at the start after it.
    crash();
    auto both = DumpFilesIn(folder);
    ASSERT_EQ(both.size(), 2u);
    both.erase(std::find(both.begin(), both.end(), first[0]));
    RunPingSession(exe);
    const auto lines = sinceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              LogLine(kLogCrashDumpsSincePreviousStart, DumpDescription(folder, both[0], false)));
}

// A dump under its partial name that no process writes any more (its host
// was ended during the writing) goes at the next start, with a line; one
// that a process holds open, as a crashing host writes it, stays.
TEST(CrashDumpAtNextStart, RemovesAnIncompleteDumpNoOneWrites) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by its writer" : "abandoned");
        const std::string folder = MakeTestFolder(held ? "held" : "abandoned");
        const std::string exe = CopyHost(folder);
        ASSERT_TRUE(CreateDirectoryA(DumpFolderOf(folder).c_str(), nullptr));
        const std::string name =
            std::string(kHostVersion) + "-x64-20270103-045001-8-12.dmp.partial";
        const std::string path = DumpFolderOf(folder) + "\\" + name;
        WriteFileBytes(path, "MDMP" + std::string(8188, '\0'));
        const std::string description = DumpDescription(folder, name, true);
        UniqueHandle writer;
        if (held) {
            // As the crash handler opens it.
            writer.Reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
            ASSERT_TRUE(writer.IsValid());
        }
        RunPingSession(exe);
        EXPECT_EQ(FileExists(path), held);
        EXPECT_EQ(HasLine(LogMessages(folder), LogLine(kLogPartialDumpRemoved, description)),
                  !held);
        EXPECT_FALSE(HasLineStartingWith(
            LogMessages(folder), std::string(LogTextPrefix(kLogCrashDumpsSincePreviousStart))))
            << "an incomplete dump named as a new one";
    }
}

std::string ExpectedBoxText(const std::string& dumpPath) {
    return "An unhandled exception occurred. The dump file has been saved to:\n\n" + dumpPath +
           "\n\nPlease send report by attaching this file to " + SupportEmail +
           "\n\nWould you like to open the dump folder?";
}

// The box names the dump just written; answered with `button`.
struct BoxRun {
    std::string folder;
    std::unique_ptr<HostProcess> host;
    std::optional<DWORD> exitCode;
};

BoxRun CrashAndAnswer(int button) {
    BoxRun run;
    run.folder = MakeTestFolder();
    LaunchOptions options;
    options.args = {"--cvtest"};
    options.answer = [button](const SeenBox&) { return button; };
    run.host = std::make_unique<HostProcess>(CopyHost(run.folder), options);
    EXPECT_TRUE(run.host->WaitForBoxes(1, kCrashDeadline));
    run.exitCode = run.host->WaitExit(kCrashDeadline);
    return run;
}

void ExpectDumpBox(const BoxRun& run) {
    const auto boxes = run.host->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const auto dumps = FileNamesIn(DumpFolderOf(run.folder));
    ASSERT_EQ(dumps.size(), 1u);
    const SeenBox& box = boxes[0];
    EXPECT_EQ(box.pid, run.host->Pid());
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, ExpectedBoxText(DumpFolderOf(run.folder) + "\\" + dumps[0]));
    std::vector<int> buttons = box.buttons;
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_TRUE(box.hasIcon);
}

TEST(CrashBox, AnsweringNoEndsTheProcessWithoutExplorer) {
    SKIP_WITHOUT_DISPLAY();
    const BoxRun run = CrashAndAnswer(IDNO);
    ExpectDumpBox(run);
    ASSERT_TRUE(run.exitCode) << "the host did not end after No";
    EXPECT_EQ(*run.exitCode, kAccessViolation);
    // Explorer would have been started before the host could end.
    EXPECT_TRUE(ExplorersOn(*run.host, DumpFolderOf(run.folder)).empty());
}

// Wine's shell runs "explorer.exe <folder>" for the "explore" verb; the test
// sees that process, started by the host, and its folder window.
TEST(CrashBox, AnsweringYesOpensTheDumpFolderInExplorer) {
    SKIP_WITHOUT_DISPLAY();
    const BoxRun run = CrashAndAnswer(IDYES);
    ExpectDumpBox(run);
    ASSERT_TRUE(run.exitCode) << "the host did not end after Yes";
    EXPECT_EQ(*run.exitCode, kAccessViolation);
    const auto explorers = ExplorersOn(*run.host, DumpFolderOf(run.folder));
    ASSERT_EQ(explorers.size(), 1u) << "no Explorer started on " << DumpFolderOf(run.folder);
    EXPECT_TRUE(WaitUntil([&] { return FolderWindow(explorers[0], "crashdumps") != nullptr; }, 20s))
        << "Explorer showed no window on the dump folder; its windows:" << WindowsOf(explorers[0]);
}

// ---------------------------------------------------------------------------
// Crashes the handler must survive

struct EngineCrashCase {
    const char* name;
    const char* command;  // for the stand-in engine
    DWORD code;
    size_t boxes;    // under a display
    bool wholeDump;  // false: the dump was cut short by the fault in its writing
};
void PrintTo(const EngineCrashCase& c, std::ostream* os) { *os << c.name; }

class EngineCrash : public ::testing::TestWithParam<EngineCrashCase> {};

// A host started as Chromium starts it, in a folder of its own with the
// stand-in engine beside it; a crash box is answered No.
struct EngineHost {
    static LaunchOptions Options() {
        LaunchOptions options;
        options.args = {"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/"};
        options.answer = [](const SeenBox&) { return IDNO; };
        return options;
    }
    static std::string Prepare(const std::string& folder) {
        const std::string exe = CopyHost(folder);
        CopyEngine(folder);
        return exe;
    }

    const std::string folder = MakeTestFolder();
    HostProcess host{Prepare(folder), Options()};
};

// One dump of the first fault, the box where a window can still be shown,
// and the process ends with the first fault's code: no second report, no
// recursion, no hang.
TEST_P(EngineCrash, GivesOneDumpAndEnds) {
    const EngineCrashCase& c = GetParam();
    EngineHost run;
    const std::string& folder = run.folder;
    HostProcess& host = run.host;
    ASSERT_TRUE(host.ReadMessage()) << "no version message";
    ASSERT_TRUE(host.ReadMessage()) << "no status message";
    host.WriteFrame(c.command);
    const auto exitCode = host.WaitExit(kCrashDeadline);
    ASSERT_TRUE(exitCode) << "the crashed host did not end";
    EXPECT_EQ(*exitCode, c.code);

    const auto dumps = DumpFilesIn(folder);
    ASSERT_EQ(dumps.size(), 1u) << "expected one dump in " << DumpFolderOf(folder);
    // A dump cut short by the end of the process keeps its partial name.
    const std::string partialEnd = ".dmp.partial";
    const bool partial =
        dumps[0].size() > partialEnd.size() &&
        dumps[0].compare(dumps[0].size() - partialEnd.size(), partialEnd.size(), partialEnd) == 0;
    EXPECT_EQ(partial, !c.wholeDump) << dumps[0];
    const auto name = ParseDumpName(partial ? dumps[0].substr(0, dumps[0].size() - 8) : dumps[0]);
    ASSERT_TRUE(name) << dumps[0];
    EXPECT_EQ(name->pid, host.Pid());
    if (c.wholeDump) {
        ExpectCrashMinidump(DumpFolderOf(folder) + "\\" + dumps[0], host.Pid(), name->tid, c.code);
    } else {
        // The next start removes it and says so.
        const std::string description = DumpDescription(folder, dumps[0], true);
        RunPingSession(folder + "\\corvanta-chrome-plugin.exe");
        EXPECT_TRUE(DumpFilesIn(folder).empty()) << "the incomplete dump was not removed";
        EXPECT_TRUE(HasLine(LogMessages(folder), LogLine(kLogPartialDumpRemoved, description)))
            << description;
    }
    if (HaveDisplay()) {
        const auto boxes = host.Boxes();
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes == 1) {
            EXPECT_EQ(boxes[0].text, ExpectedBoxText(DumpFolderOf(folder) + "\\" + dumps[0]));
        }
    }
}

// Unbounded recursion: the faulting thread has no stack left at all. Windows
// keeps back the stack the host asked for at launch, enough for the filter
// to hand the crash to its own thread, which writes the dump. What Wine
// cannot show: Wine 8 raises the overflow with about 2 KB left, too little
// for its own exception dispatch, and ends the thread without the filter;
// the process must end all the same, and not be kept alive by the
// handler's thread.
TEST(EngineCrashNoStackLeft, EndsAndAnyDumpIsTheOverflows) {
    EngineHost run;
    const std::string& folder = run.folder;
    HostProcess& host = run.host;
    ASSERT_TRUE(host.ReadMessage()) << "no version message";
    ASSERT_TRUE(host.ReadMessage()) << "no status message";
    host.WriteFrame(R"({"cmd":"overflow"})");
    const auto exitCode = host.WaitExit(kCrashDeadline);
    ASSERT_TRUE(exitCode) << "the host outlived its overflowed thread";
    const auto dumps = FileNamesIn(DumpFolderOf(folder));
    ASSERT_LE(dumps.size(), 1u);
    if (dumps.empty()) {
        EXPECT_TRUE(host.Boxes().empty()) << "a box without a dump";
        return;
    }
    EXPECT_EQ(*exitCode, kStackOverflow);
    const auto name = ParseDumpName(dumps[0]);
    ASSERT_TRUE(name) << dumps[0];
    ExpectCrashMinidump(DumpFolderOf(folder) + "\\" + dumps[0], host.Pid(), name->tid,
                        kStackOverflow);
}

INSTANTIATE_TEST_SUITE_P(Crash, EngineCrash,
                         ::testing::Values(
                             // The faulting thread's stack is spent; it still has the rest.
                             EngineCrashCase{"StackOverflowInOneFrame",
                                             R"({"cmd":"overflow","oneFrame":true})",
                                             kStackOverflow, 1, true},
                             // Four threads enter the filter at once; one report.
                             EngineCrashCase{"FourThreadsAtOnce", R"({"cmd":"fault","threads":3})",
                                             kAccessViolation, 1, true},
                             // The handler's own thread (with every other one) faults while it
                             // writes the dump: no second report and no box, and the process
                             // ends at once with the first fault's code.
                             EngineCrashCase{"FaultWhileDumping", R"({"cmd":"faultWhileDumping"})",
                                             kAccessViolation, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
