// The crash dump handler, driven through "--cvtest": a real access violation
// in the host, the minidump it leaves in "crashdumps" beside the executable,
// the Yes/No box and the Explorer window it offers. Then crashes that the
// handler must survive, made by the stand-in engine inside the host: a
// stack overflow, several threads faulting at once, and a fault in the
// handler's own work (its thread made to fault while it writes the dump).
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "support/log_lines.h"

#include "build_settings.h"
#include "base/win_handles.h"

#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
// "MDMP" as the first four bytes of the file.
constexpr ULONG32 kMinidumpSignature = 'M' | 'D' << 8 | 'M' << 16 | 'P' << 24;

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

// What the tests read from a minidump file; every offset is bounds-checked.
struct Minidump {
    ULONG32 signature = 0;
    ULONG64 flags = 0;
    bool haveException = false;
    MINIDUMP_EXCEPTION_STREAM exception{};
    std::vector<ULONG32> threadIds;
    std::optional<DWORD> processId;  // from the misc info stream
};

template <typename T>
bool ReadAt(const std::string& bytes, ULONG64 offset, T& out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

void ReadThreadList(const std::string& bytes, const MINIDUMP_LOCATION_DESCRIPTOR& at,
                    Minidump& dump) {
    ULONG32 count = 0;
    if (!ReadAt(bytes, at.Rva, count)) return;
    for (ULONG32 i = 0; i < count; ++i) {
        MINIDUMP_THREAD thread;
        if (!ReadAt(bytes, at.Rva + sizeof(ULONG32) + ULONG64(i) * sizeof(MINIDUMP_THREAD), thread))
            return;
        dump.threadIds.push_back(thread.ThreadId);
    }
}

std::optional<Minidump> ParseMinidump(const std::string& bytes) {
    Minidump dump;
    MINIDUMP_HEADER header;
    if (!ReadAt(bytes, 0, header)) return std::nullopt;
    dump.signature = header.Signature;
    dump.flags = header.Flags;
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry;
        if (!ReadAt(bytes, header.StreamDirectoryRva + ULONG64(i) * sizeof entry, entry))
            return std::nullopt;
        if (entry.StreamType == ExceptionStream) {
            dump.haveException = ReadAt(bytes, entry.Location.Rva, dump.exception);
        } else if (entry.StreamType == ThreadListStream) {
            ReadThreadList(bytes, entry.Location, dump);
        } else if (entry.StreamType == MiscInfoStream) {
            MINIDUMP_MISC_INFO misc;
            if (ReadAt(bytes, entry.Location.Rva, misc) &&
                (misc.Flags1 & MINIDUMP_MISC1_PROCESS_ID)) {
                dump.processId = misc.ProcessId;
            }
        }
    }
    return dump;
}

// Checks that `path` holds a minidump of a fault with `code` on thread
// `tid`; for an access violation, a write to address zero.
void ExpectCrashMinidump(const std::string& path, DWORD pid, DWORD tid,
                         DWORD code = kAccessViolation) {
    const auto dump = ParseMinidump(ReadFileBytes(path));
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

// One resource of an executable, kept to be written back.
struct Resource {
    std::string type, name;  // "#<id>" for numeric ones
    WORD language = 0;
    std::string data;
};

std::string ResourceKey(LPCSTR id) {
    return IS_INTRESOURCE(id) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id)) : id;
}

BOOL CALLBACK KeepResource(HMODULE m, LPCSTR type, LPCSTR name, WORD language, LONG_PTR out) {
    if (type == RT_VERSION) return TRUE;
    HRSRC found = FindResourceExA(m, type, name, language);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(m, found)));
    reinterpret_cast<std::vector<Resource>*>(out)->push_back(
        {ResourceKey(type), ResourceKey(name), language,
         std::string(bytes, SizeofResource(m, found))});
    return TRUE;
}

BOOL CALLBACK KeepResourceName(HMODULE m, LPCSTR type, LPSTR name, LONG_PTR out) {
    EnumResourceLanguagesA(m, type, name, KeepResource, out);
    return TRUE;
}

BOOL CALLBACK KeepResourceType(HMODULE m, LPSTR type, LONG_PTR out) {
    EnumResourceNamesA(m, type, KeepResourceName, out);
    return TRUE;
}

// Every resource of `exe` but its version resource.
std::vector<Resource> ResourcesOtherThanVersion(const std::string& exe) {
    std::vector<Resource> kept;
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(module, nullptr);
    if (module == nullptr) return kept;
    EnumResourceTypesA(module, KeepResourceType, reinterpret_cast<LONG_PTR>(&kept));
    FreeLibrary(module);
    return kept;
}

// A copy of the host without its version resource. Wine's UpdateResourceA
// does not delete a resource given no data, so the copy's resources are
// written anew from all the others.
std::string CopyHostWithoutVersion(const std::string& folder) {
    const std::string exe = CopyHost(folder);
    const std::vector<Resource> kept = ResourcesOtherThanVersion(exe);
    EXPECT_FALSE(kept.empty()) << "the host's templates and manifest are missing";
    HANDLE update = BeginUpdateResourceA(exe.c_str(), TRUE);
    EXPECT_NE(update, nullptr) << "BeginUpdateResourceA: " << GetLastError();
    for (const Resource& r : kept) {
        EXPECT_TRUE(UpdateResourceA(update, r.type.c_str(), r.name.c_str(), r.language,
                                    const_cast<char*>(r.data.data()),
                                    static_cast<DWORD>(r.data.size())))
            << "UpdateResourceA " << r.type << "/" << r.name << ": " << GetLastError();
    }
    EXPECT_TRUE(EndUpdateResourceA(update, FALSE)) << "EndUpdateResourceA: " << GetLastError();
    DWORD ignored = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(exe.c_str(), &ignored), 0u) << "the copy still has a version";
    return exe;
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
    for (const std::string& name : FileNamesIn(dumps)) {
        const auto parsed = ParseDumpName(name);
        if (parsed && parsed->pid == host.Pid()) {
            ExpectCrashMinidump(dumps + "\\" + name, host.Pid(), parsed->tid);
        } else {
            found.push_back(name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(FileNamesIn(dumps).size(), expected.size() + 1) << "not one dump of this crash";
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashDumpRetention,
                         ::testing::Values(RetentionCase{"NineOthersAllStay", 9, false},
                                           RetentionCase{"FourteenOthersFiveGo", 14, false},
                                           RetentionCase{"OneHeldOpenStays", 12, true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string ExeNameOf(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return "";
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::string name;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) name = entry.szExeFile;
    }
    CloseHandle(snapshot);
    return name;
}

// Another process's command line, read from its process parameters.
std::wstring CommandLineOf(DWORD pid) {
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (query == nullptr || process == nullptr) return L"";
    std::wstring text;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
        ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters,
                          nullptr)) {
        text.resize(parameters.CommandLine.Length / sizeof(wchar_t));
        if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, text.data(),
                               parameters.CommandLine.Length, nullptr)) {
            text.clear();
        }
    }
    CloseHandle(process);
    return text;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The processes the host started as Explorer on `folder`.
std::vector<DWORD> ExplorersOn(const HostProcess& host, const std::string& folder) {
    std::vector<DWORD> found;
    for (DWORD pid : host.Descendants()) {
        if (_stricmp(ExeNameOf(pid).c_str(), "explorer.exe") != 0) continue;
        if (Lower(CommandLineOf(pid)).find(Lower(Widen(folder))) != std::wstring::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TitleOf(HWND window) {
    char text[MAX_PATH] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A visible Explorer folder window of `pid` titled after the folder, or null.
HWND FolderWindow(DWORD pid, const std::string& title) {
    for (HWND window : TopLevelWindowsOf(pid)) {
        // Wine's Explorer window class, and Windows' own.
        const std::string type = ClassOf(window);
        const bool explorer = type == "ExplorerWClass" || type == "CabinetWClass";
        if (explorer && IsWindowVisible(window) && TitleOf(window) == title) return window;
    }
    return nullptr;
}

// The top-level windows of `pid`, as "class 'title' (visible)" lines, for a
// failure message.
std::string WindowsOf(DWORD pid) {
    std::string lines;
    for (HWND window : TopLevelWindowsOf(pid)) {
        lines += "\n  " + ClassOf(window) + " '" + TitleOf(window) + "'" +
                 (IsWindowVisible(window) ? " (visible)" : "");
    }
    return lines.empty() ? " none" : lines;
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

    const auto dumps = FileNamesIn(DumpFolderOf(folder));
    ASSERT_EQ(dumps.size(), 1u) << "expected one dump in " << DumpFolderOf(folder);
    const auto name = ParseDumpName(dumps[0]);
    ASSERT_TRUE(name) << dumps[0];
    EXPECT_EQ(name->pid, host.Pid());
    if (c.wholeDump) {
        ExpectCrashMinidump(DumpFolderOf(folder) + "\\" + dumps[0], host.Pid(), name->tid, c.code);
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
