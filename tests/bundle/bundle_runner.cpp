// The runner of the Windows test bundle (run-tests.cmd starts it). Everything
// it uses lies beside it:
//   host\       the shipped host and its PDB
//   files\      the stand-in engines and updater, the host's test build, the
//               planted DLLs, the version fixtures, the manifests, the test PKI
//   source\     the README, which some tests read
//   tests\      the test programs
//   not-run.txt the tests that need the Linux side, each with its reason
// A run refuses a machine where the product is installed (or its native
// messaging policies are set), trusts the throwaway test root, runs every
// test program, writes results\junit.xml, removes everything the tests and
// the run made (also after a failure, or when stopped with Ctrl+C) and ends
// with "N passed, M failed".
//   run-tests.exe [--only NAME[,NAME...]] [--junit FILE]
//   run-tests.exe --prepare | --cleanup        (one step of a run alone)
//   run-tests.exe --exec PROGRAM [ARGS...]     (one test program with the
//                                               run's settings)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/argument_quoting.h"
#include "support/registry_key_info.h"
#include "support/tree_removal.h"

namespace {
namespace fs = std::filesystem;

constexpr DWORD kProgramTimeoutMs = 30 * 60 * 1000;

std::string Root() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/"));
}

std::string WorkFolder() { return Root() + "\\work"; }
std::string RunMarker() { return Root() + "\\work\\run-in-progress"; }

std::string Environment(const char* name) {
    char buffer[32768];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

// The settings the harness of every test program reads, and a temporary
// folder inside the work folder so that nothing is left in the user's.
void SetTestEnvironment() {
    const std::string root = Root();
    const std::string temp = WorkFolder() + "\\temp";
    std::error_code ignored;
    fs::create_directories(temp, ignored);
    SetEnvironmentVariableA("CORVANTA_TEST_HOST_EXE",
                            (root + "\\host\\" HOST_EXE_FILE_NAME).c_str());
    SetEnvironmentVariableA("CORVANTA_TEST_FILES", (root + "\\files").c_str());
    SetEnvironmentVariableA("CORVANTA_TEST_SOURCE", (root + "\\source").c_str());
    SetEnvironmentVariableA("CORVANTA_TEST_WORK", WorkFolder().c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    SetEnvironmentVariableA("TMP", temp.c_str());
}

HANDLE Inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

// Starts `program` with `args`, its output to `output` (or the runner's own
// standard handles), and waits for it. Returns its exit code, or -1 when it
// did not start or was stopped at the time limit.
long RunProgram(const std::string& program, const std::vector<std::string>& args, HANDLE output,
                DWORD timeoutMs) {
    std::string commandLine = QuoteArgument(program);
    for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput =
        output ? Inheritable(output) : Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = output ? Inheritable(output) : Inheritable(GetStdHandle(STD_ERROR_HANDLE));
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &info);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle) CloseHandle(handle);
    }
    if (!started) {
        std::fprintf(stderr, "run-tests: cannot start %s (error %lu)\n", program.c_str(),
                     GetLastError());
        return -1;
    }
    CloseHandle(info.hThread);
    long code = -1;
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        GetExitCodeProcess(info.hProcess, &exitCode);
        code = static_cast<long>(exitCode);
    } else {
        std::fprintf(stderr, "run-tests: %s ran out of time and was stopped\n", program.c_str());
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
    }
    CloseHandle(info.hProcess);
    return code;
}

bool Elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

// The keys under which the product registers its host manifests, and the
// browsers' native messaging policies the tests set and clear.
const char* const kHostKeys[] = {
    "Software\\Google\\Chrome\\NativeMessagingHosts\\" NATIVE_HOST_NAME,
    "Software\\Microsoft\\Edge\\NativeMessagingHosts\\" NATIVE_HOST_NAME,
    "Software\\Mozilla\\NativeMessagingHosts\\" NATIVE_HOST_NAME ".firefox"};
const char* const kPolicyKeys[] = {"Software\\Policies\\Google\\Chrome",
                                   "Software\\Policies\\Microsoft\\Edge"};
const char* const kPolicyLists[] = {"NativeMessagingBlocklist", "NativeMessagingAllowlist"};
constexpr char kUserLevelHosts[] = "NativeMessagingUserLevelHosts";

struct Hive {
    HKEY key;
    REGSAM view;
    const char* name;
};
const Hive kHives[] = {{HKEY_CURRENT_USER, 0, "HKCU"},
                       {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "HKLM"},
                       {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM (32-bit view)"}};

bool KeyExists(const Hive& hive, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive.key, path.c_str(), 0, KEY_READ | hive.view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool ValueExists(const Hive& hive, const std::string& path, const char* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive.key, path.c_str(), 0, KEY_READ | hive.view, &key) != ERROR_SUCCESS)
        return false;
    const bool exists =
        RegQueryValueExA(key, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
}

void DeleteTree(const Hive& hive, const std::string& path) {
    RegDeleteTreeA(hive.key, path.c_str());
    RegDeleteKeyExA(hive.key, path.c_str(), hive.view, 0);
}

// The keys above those, deepest first: a run removes each that it found
// missing before the tests and that they left empty.
const char* const kParentKeys[] = {"Software\\Google\\Chrome\\NativeMessagingHosts",
                                   "Software\\Google\\Chrome",
                                   "Software\\Google",
                                   "Software\\Microsoft\\Edge\\NativeMessagingHosts",
                                   "Software\\Microsoft\\Edge",
                                   "Software\\Mozilla\\NativeMessagingHosts",
                                   "Software\\Mozilla",
                                   "Software\\Policies\\Google\\Chrome",
                                   "Software\\Policies\\Google",
                                   "Software\\Policies\\Microsoft\\Edge",
                                   "Software\\Policies\\Microsoft",
                                   "Software\\Policies"};

std::string ParentRecord(const Hive& hive, const char* key) {
    return std::string(hive.name) + "\\" + key;
}

std::string ProductFolder() { return Environment("APPDATA") + "\\Corvanta"; }

// What a real installation (or a browser policy the tests would clear) has
// on this machine; empty when the tests may run here.
std::vector<std::string> RealInstallation() {
    std::vector<std::string> found;
    for (const Hive& hive : kHives) {
        for (const char* key : kHostKeys) {
            if (KeyExists(hive, key)) found.push_back(std::string(hive.name) + "\\" + key);
        }
        for (const char* policy : kPolicyKeys) {
            for (const char* list : kPolicyLists) {
                const std::string key = std::string(policy) + "\\" + list;
                if (KeyExists(hive, key)) found.push_back(std::string(hive.name) + "\\" + key);
            }
            if (ValueExists(hive, policy, kUserLevelHosts))
                found.push_back(std::string(hive.name) + "\\" + policy + " " + kUserLevelHosts);
        }
    }
    std::error_code error;
    if (fs::exists(ProductFolder(), error)) found.push_back(ProductFolder());
    return found;
}

int TrustTestRoot(bool trust) {
    const std::string root = Root();
    std::vector<std::string> args;
    if (!trust) args.push_back("--remove");
    args.push_back(root + "\\files\\test-pki\\root.der");
    return static_cast<int>(
        RunProgram(root + "\\files\\standin\\trust_test_root.exe", args, nullptr, 60000));
}

// Removes what the tests and the run made: the test root, the product's
// registration and roaming folder, the policies the tests set, the work
// folder (the tests' folders and their temporary folder).
int Cleanup() {
    int status = 0;
    if (TrustTestRoot(false) != 0) {
        std::fprintf(stderr, "run-tests: the test root could not be removed from the Root store\n");
        status = 1;
    }
    for (const Hive& hive : kHives) {
        for (const char* key : kHostKeys) DeleteTree(hive, key);
        for (const std::string policy : kPolicyKeys) {
            for (const char* list : kPolicyLists) DeleteTree(hive, policy + "\\" + list);
            HKEY key = nullptr;
            if (RegOpenKeyExA(hive.key, policy.c_str(), 0, KEY_SET_VALUE | hive.view, &key) ==
                ERROR_SUCCESS) {
                RegDeleteValueA(key, kUserLevelHosts);
                RegCloseKey(key);
            }
            const std::string vendor = policy.substr(0, policy.rfind('\\'));
            for (const std::string& made : {policy, vendor}) {
                if (support::RegistryKeyIsEmpty(hive.key, made, hive.view))
                    RegDeleteKeyExA(hive.key, made.c_str(), hive.view, 0);
            }
        }
    }
    // The marker of the run lists the parent keys that were there before it.
    std::ifstream marker(RunMarker());
    if (marker) {
        std::vector<std::string> present;
        for (std::string line; std::getline(marker, line);) present.push_back(line);
        for (const Hive& hive : kHives) {
            for (const char* parent : kParentKeys) {
                const bool before = std::find(present.begin(), present.end(),
                                              ParentRecord(hive, parent)) != present.end();
                if (!before && support::RegistryKeyIsEmpty(hive.key, parent, hive.view))
                    RegDeleteKeyExA(hive.key, parent, hive.view, 0);
            }
        }
        marker.close();
    }
    // A junction the tests left goes itself, never what it leads to.
    for (const std::string& folder : {ProductFolder(), WorkFolder()}) {
        tree_removal::RemoveTreeWithoutFollowingLinks(folder);
    }
    std::error_code error;
    std::vector<std::string> left = RealInstallation();
    if (fs::exists(WorkFolder(), error)) left.push_back(WorkFolder());
    for (const std::string& item : left) {
        std::fprintf(stderr, "run-tests: left behind: %s\n", item.c_str());
        status = 1;
    }
    return status;
}

int Prepare() {
    if (!Elevated()) {
        std::fprintf(stderr,
                     "run-tests: this needs an elevated console (Run as administrator): the run "
                     "trusts a test root in the machine's Root store and writes HKLM\n");
        return 2;
    }
    std::error_code error;
    if (!fs::exists(RunMarker(), error)) {
        const std::vector<std::string> found = RealInstallation();
        if (!found.empty()) {
            std::fprintf(stderr,
                         "run-tests: refusing to run: the product is installed here, or a "
                         "browser policy the tests change is set. Found:\n");
            for (const std::string& item : found) std::fprintf(stderr, "  %s\n", item.c_str());
            return 2;
        }
    } else {
        std::printf("run-tests: an earlier run was stopped; removing what it left\n");
        Cleanup();
    }
    fs::create_directories(WorkFolder(), error);
    std::ofstream record(RunMarker());
    record << "a test run is under way in this folder; the keys that were there before it:\n";
    for (const Hive& hive : kHives) {
        for (const char* parent : kParentKeys) {
            if (KeyExists(hive, parent)) record << ParentRecord(hive, parent) << "\n";
        }
    }
    record.close();
    if (TrustTestRoot(true) != 0) {
        std::fprintf(stderr, "run-tests: the test root could not be trusted\n");
        return 1;
    }
    return 0;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long Attribute(const std::string& element, const char* name) {
    const std::string key = std::string(" ") + name + "=\"";
    const size_t at = element.find(key);
    return at == std::string::npos ? 0 : std::atol(element.c_str() + at + key.size());
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

struct Totals {
    long passed = 0;
    long failed = 0;
    std::string suites;  // <testsuite> elements for the JUnit file
};

// One test program: its GoogleTest XML goes into the JUnit file; a program
// that wrote none (it crashed or was stopped) counts as one failure.
void RunTestProgram(const fs::path& program, const std::string& results, Totals& totals) {
    const std::string name = program.stem().string();
    const std::string xml = results + "\\" + name + ".xml";
    const std::string log = results + "\\" + name + ".log";
    DeleteFileA(xml.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::printf("%-34s ", name.c_str());
    std::fflush(stdout);
    const long code =
        RunProgram(program.string(), {"--gtest_output=xml:" + xml}, output, kProgramTimeoutMs);
    CloseHandle(output);
    const std::string text = ReadText(xml);
    const size_t start = text.find("<testsuites");
    if (start == std::string::npos) {
        ++totals.failed;
        std::printf("no results (exit code %ld), see %s\n", code, log.c_str());
        totals.suites += "  <testsuite name=\"" + Escaped(name) +
                         "\" tests=\"1\" failures=\"1\" errors=\"0\">\n    <testcase name=\"" +
                         Escaped(name) + "\" classname=\"" + Escaped(name) +
                         "\">\n      <failure message=\"the program wrote no results (exit code " +
                         std::to_string(code) + ")\"/>\n    </testcase>\n  </testsuite>\n";
        return;
    }
    const std::string head = text.substr(start, text.find('>', start) - start);
    const long tests = Attribute(head, "tests") - Attribute(head, "disabled");
    const long failed = Attribute(head, "failures") + Attribute(head, "errors");
    long failedHere = failed;
    if (failedHere == 0 && code != 0) failedHere = 1;  // all cases passed, yet the program failed
    totals.failed += failedHere;
    totals.passed += tests - failed;
    std::printf("%ld passed, %ld failed%s\n", tests - failed, failedHere,
                code != 0 && failed == 0 ? " (the program failed after its cases)" : "");
    const size_t body = text.find('>', start) + 1;
    const size_t end = text.rfind("</testsuites>");
    if (end != std::string::npos && end > body) totals.suites += text.substr(body, end - body);
}

// The tests of the tree that need the Linux side, as skipped cases.
std::string NotRun() {
    std::string cases;
    std::ifstream in(Root() + "\\not-run.txt");
    long count = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        const std::string test = line.substr(0, tab), reason = line.substr(tab + 1);
        std::printf("not run: %s (%s)\n", test.c_str(), reason.c_str());
        cases += "    <testcase name=\"" + Escaped(test) + "\" classname=\"not_run\">\n" +
                 "      <skipped message=\"" + Escaped(reason) + "\"/>\n    </testcase>\n";
        ++count;
    }
    if (count == 0) return "";
    return "  <testsuite name=\"not_run\" tests=\"" + std::to_string(count) +
           "\" failures=\"0\" skipped=\"" + std::to_string(count) + "\">\n" + cases +
           "  </testsuite>\n";
}

BOOL WINAPI KeepRunningOnStop(DWORD) {
    // Ctrl+C reaches the test program too; the runner lives on to clean up.
    return TRUE;
}

int RunAll(const std::vector<std::string>& only, std::string junit) {
    const int prepared = Prepare();
    if (prepared == 2) return 2;
    SetConsoleCtrlHandler(KeepRunningOnStop, TRUE);
    const std::string results = Root() + "\\results";
    if (junit.empty()) junit = results + "\\junit.xml";
    std::error_code error;
    fs::create_directories(results, error);
    Totals totals;
    if (prepared != 0) {
        totals.failed = 1;
        totals.suites =
            "  <testsuite name=\"run\" tests=\"1\" failures=\"1\">\n    <testcase "
            "name=\"trust_test_root\" classname=\"run\">\n      <failure "
            "message=\"the test root could not be trusted\"/>\n    </testcase>\n"
            "  </testsuite>\n";
    } else {
        SetTestEnvironment();
        std::vector<fs::path> programs;
        for (const auto& entry : fs::directory_iterator(Root() + "\\tests", error)) {
            if (entry.path().extension() != ".exe") continue;
            const std::string name = entry.path().stem().string();
            bool chosen = only.empty();
            for (const std::string& wanted : only) chosen = chosen || wanted == name;
            if (chosen) programs.push_back(entry.path());
        }
        std::sort(programs.begin(), programs.end());
        for (const std::string& wanted : only) {
            const bool known = std::any_of(programs.begin(), programs.end(),
                                           [&](const fs::path& p) { return p.stem() == wanted; });
            if (!known) {
                std::printf("no test program named %s in %s\\tests\n", wanted.c_str(),
                            Root().c_str());
                ++totals.failed;
            }
        }
        for (const fs::path& program : programs) RunTestProgram(program, results, totals);
    }
    const std::string notRun = NotRun();
    if (Cleanup() != 0) {
        ++totals.failed;
        totals.suites +=
            "  <testsuite name=\"run\" tests=\"1\" failures=\"1\">\n    <testcase "
            "name=\"cleanup\" classname=\"run\">\n      <failure message=\"the run "
            "left files or keys behind (listed in its output)\"/>\n    </testcase>\n"
            "  </testsuite>\n";
    }
    std::ofstream(junit, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\""
        << totals.passed + totals.failed << "\" failures=\"" << totals.failed << "\">\n"
        << totals.suites << notRun << "</testsuites>\n";
    std::printf("JUnit results: %s\n%ld passed, %ld failed\n", junit.c_str(), totals.passed,
                totals.failed);
    return totals.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--exec") {
        if (args.size() < 2) {
            std::fprintf(stderr, "usage: run-tests --exec PROGRAM [ARGS...]\n");
            return 2;
        }
        SetTestEnvironment();
        const long code = RunProgram(
            args[1], std::vector<std::string>(args.begin() + 2, args.end()), nullptr, INFINITE);
        return code < 0 ? 1 : static_cast<int>(code);
    }
    if (args.size() == 1 && args[0] == "--prepare") return Prepare();
    if (args.size() == 1 && args[0] == "--cleanup") return Cleanup();
    std::vector<std::string> only;
    std::string junit;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--only" && i + 1 < args.size()) {
            std::stringstream list(args[++i]);
            for (std::string name; std::getline(list, name, ',');) only.push_back(name);
        } else if (args[i] == "--junit" && i + 1 < args.size()) {
            junit = args[++i];
        } else {
            std::fprintf(stderr,
                         "usage: run-tests [--only NAME[,NAME...]] [--junit FILE] | --prepare | "
                         "--cleanup | --exec PROGRAM [ARGS...]\n");
            return 2;
        }
    }
    return RunAll(only, junit);
}
