// Test library that plays the browser: runs the real host executable in a
// fresh folder with pipes made the way a browser makes them, writes and reads
// native messaging frames, and watches for the host's message boxes.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Z:\-style Windows path of a Unix path (Wine maps / to Z:\).
std::string WinPathFromUnix(const std::string& unixPath);

// Built files, as Windows paths.
std::string HostExePath();  // bin\corvanta-chrome-plugin.exe
std::string StandinEnginePath(
    const std::string& variant = "normal");  // standin\<variant>\Vorelx64.dll
// The folder of the built test files (standin\, fixtures\, test-pki\,
// testbuild\, planted\, generated\): the build tree, or the unpacked test
// bundle.
std::string BuildDir();
// The folder holding the tree's README.md and tests\support\zip_contents.py.
std::string SourceDir();
// The libraries whose only content is a version resource.
std::string FixtureDir();
// A file the test PKI signed (test-pki\signed\<name> in the build folder).
std::string SignedTestFile(const std::string& name);

// A fresh, empty folder for the running test, named after the test program
// and the test. `suffix` tells several folders of one test apart.
std::string MakeTestFolder(const std::string& suffix = "");
// A fresh, empty folder `name` (may hold backslashes) under the test work
// folder, for programs that run outside a test (the demonstration).
std::string MakeWorkFolder(const std::string& name);

// Copies the host executable into `folder` under `exeName`; returns its path.
std::string CopyHost(const std::string& folder,
                     const std::string& exeName = "corvanta-chrome-plugin.exe");
// Copies a stand-in engine into `folder` as Vorelx64.dll; returns its path.
std::string CopyEngine(const std::string& folder, const std::string& variant = "normal");

// Standard base64 with padding, as an extension sends a file.
std::string Base64(const std::string& bytes);

std::string ReadFileBytes(const std::string& path);  // empty when missing
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
void RemoveTree(const std::string& path);  // a link below it goes, never what it leads to
// States the rule a test asserts on Windows where Wine cannot judge it fully
// (no Control Flow Guard, one elevated user, no chain trust, root ignoring
// read-only files, no redirected folders): the "windows_rule" property of
// its result, which the test bundle's JUnit report carries, and a line of
// its output.
void StateWindowsRule(const std::string& rule);
// The id of a process that has ended: the files a killed host leaves carry
// such an id. The process's handle stays open for the rest of the test
// program, so Windows gives the id to no other process meanwhile.
DWORD EndedProcessId();
// The log the host leaves beside itself ("native-corvanta.log"), as text
// with CR LF turned into LF.
std::string ReadHostLog(const std::string& folder);
// Lines of that log with their time stamps removed, empty lines dropped.
std::vector<std::string> LogMessages(const std::string& folder);
// Whether one of `lines` is `line`, or begins with `prefix`.
bool HasLine(const std::vector<std::string>& lines, const std::string& line);
bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix);

// A message box the watcher saw.
struct SeenBox {
    DWORD pid = 0;  // the host, or a process the host started
    std::string caption;
    std::string text;
    std::vector<int> buttons;  // control ids: IDOK, IDYES, IDNO, ...
    bool hasIcon = false;
};

// Chooses the button to press; the default answers IDOK, or IDNO, or the
// first button. Returning 0 leaves the box open. Called on the watcher's
// thread for as long as the HostProcess lives.
using BoxAnswer = std::function<int(const SeenBox&)>;
int DefaultBoxAnswer(const SeenBox& box);

struct LaunchOptions {
    std::vector<std::string> args;  // after argument 0
    std::string argument0;          // default: the exe path as given
    std::string currentDir;         // default: the exe's folder
    bool pipes = true;              // false: no standard handles at all
    // When set, standard input reads this file instead of a pipe (standard
    // output stays a pipe).
    std::string stdinFile;
    // When set, standard error writes this file instead of NUL.
    std::string stderrFile;
    // Extra environment entries NAME=VALUE for the child (added to ours).
    std::vector<std::string> environment;
    BoxAnswer answer;  // default answer policy when empty
    // When set, the host is created suspended (its image loaded, none of
    // its code run), this runs, and then the host goes on.
    std::function<void()> whileSuspended;
    // When set, the host runs with the filtered half of our split token (an
    // administrator's token without its rights, as UAC gives it) in place
    // of our elevated one. Wine hands every process the elevated half, and
    // its "runas" starts the same user with the token it is given.
    bool splitToken = false;
};

// The origin a Chromium-family browser passes when the tests call: that of
// the first allowed Chromium extension.
inline const std::string kTestOrigin =
    std::string("chrome-extension://") + TEST_CHROMIUM_EXTENSION_ID + "/";

// A start as that browser makes it: pipes, and the origin as the only argument.
inline LaunchOptions ChromiumLaunch() {
    LaunchOptions options;
    options.args = {kTestOrigin};
    return options;
}

// One message as it came off the wire.
struct ReceivedMessage {
    std::string text;                 // the reassembled message
    std::vector<std::string> frames;  // every frame body, the end frame included
};

// One run of the host. Message boxes of the host and of the processes it
// starts are watched from the start; the watcher also ends such children
// when the HostProcess goes.
class HostProcess {
public:
    HostProcess(const std::string& exePath, LaunchOptions options = {});
    // Closes the host's input, gives it a few seconds to end (answering its
    // boxes meanwhile), then kills it and every process it started.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    DWORD Pid() const;
    // Processes the host started, and those they started (also after the
    // host has ended).
    std::set<DWORD> Descendants() const;

    // Writes raw bytes to the host's standard input (one WriteFile).
    // False when the host's input is gone.
    bool WriteRaw(const std::string& bytes);
    // Writes one frame: the 4-byte length and the body, in one write.
    void WriteFrame(const std::string& body);
    // Writes a frame split into writes of the given sizes (header included),
    // pausing `gap` between them.
    void WriteFrameInParts(const std::string& body, const std::vector<size_t>& parts,
                           std::chrono::milliseconds gap = 50ms);
    void WriteJson(const nlohmann::json& message);
    // Closes our end of the host's standard input.
    void CloseInput();
    // Closes our end of the host's standard output, as a browser that has
    // gone without closing the host's input: every later write of the host
    // fails.
    void CloseOutput();

    // Next frame body, or nothing when the deadline passes or the pipe ends.
    // Every body must be valid UTF-8 JSON: a strict parse failure fails the test.
    std::optional<std::string> ReadFrame(std::chrono::milliseconds timeout = 10s);
    // Next whole message: chunk frames reassembled up to the end frame.
    // Fails the test when a frame is not {"data":"..."} or over 1 MiB.
    std::optional<std::string> ReadMessage(std::chrono::milliseconds timeout = 10s);
    // ReadMessage that also hands back the frame bodies.
    std::optional<ReceivedMessage> ReadMessageFrames(std::chrono::milliseconds timeout = 10s);
    // ReadMessage, then a strict JSON parse of the text.
    std::optional<nlohmann::json> ReadJsonMessage(std::chrono::milliseconds timeout = 10s);
    // Every raw byte the host wrote so far and still writes until `timeout`
    // or until the pipe closes.
    std::string ReadAllRaw(std::chrono::milliseconds timeout = 10s);

    // Waits for the process to end; its exit code, or nothing on timeout.
    std::optional<DWORD> WaitExit(std::chrono::milliseconds timeout = 30s);
    bool Running() const;

    // Message boxes seen so far (answered by the policy).
    std::vector<SeenBox> Boxes() const;
    // Waits until at least `count` boxes were seen.
    bool WaitForBoxes(size_t count, std::chrono::milliseconds timeout = 20s);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Processes started by the process `root` (a handle, also after it has
// ended), and by those, found through their parent ids. Process ids are
// reused, so a process counts only when it was created while its parent
// ran. Wine's desktop process, started by whichever process first makes a
// window, is never counted. The root itself is not included.
std::set<DWORD> DescendantPids(HANDLE root);

// The top-level windows of process `pid`.
std::vector<HWND> TopLevelWindowsOf(DWORD pid);
// A window's class name ("#32770" for a dialog) and its title or text.
std::string ClassOf(HWND window);
std::string WindowText(HWND window);

// Frame bytes: 4-byte little-endian length, then the body.
std::string Frame(const std::string& body);

// True when a display is available for message boxes (DISPLAY set for Wine).
bool HaveDisplay();
// Skips the current test unless message boxes can be shown and read.
#define SKIP_WITHOUT_DISPLAY()                                                    \
    do {                                                                          \
        if (!::harness::HaveDisplay()) GTEST_SKIP() << "needs a virtual display"; \
    } while (0)

// Registry: the default value of HKCU/HKLM\<subkey>, or nothing.
std::optional<std::string> ReadRegistryDefault(HKEY hive, const std::string& subkey);
void DeleteRegistryTree(HKEY hive, const std::string& subkey);

// Wine's load order `order` ("native,builtin"; "" for never) for the DLLs
// `names` in every program named `exeName`, for as long as it lives.
// (WINEDLLOVERRIDES does not reach a child that a Windows program starts:
// Wine drops it from the child's environment.)
class WineDllOrder {
public:
    WineDllOrder(const std::string& exeName, const std::vector<std::string>& names,
                 const std::string& order);
    ~WineDllOrder();
    WineDllOrder(const WineDllOrder&) = delete;
    WineDllOrder& operator=(const WineDllOrder&) = delete;

private:
    std::string key_;
};

// The roaming application-data folder (CSIDL_APPDATA).
std::string RoamingFolder();

}  // namespace harness
