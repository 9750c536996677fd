// Files, folders, logs and registry helpers of the browser-like harness.
#include "support/browser_harness.h"

#include "support/tree_removal.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace harness {
namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

std::string TestProgramName() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    name = name.substr(name.find_last_of("\\/") + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Parameterised test names hold '/', which must not open sub-folders. Long
// names are cut and told apart by a hash, so that the host's own path stays
// well inside MAX_PATH (its log path is built from it).
std::string SafeName(std::string name) {
    constexpr size_t kLongestName = 96;
    for (char& c : name) {
        const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_';
        if (!keep) c = '_';
    }
    if (name.size() <= kLongestName) return name;
    uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, "_%08x", static_cast<unsigned>(hash));
    return name.substr(0, kLongestName - 9) + tail;
}

// "dd-mm-yy HH:MM:SS.mmm  " at the start of a log line.
bool HasLogTimestamp(const std::string& line) {
    static const char shape[] = "00-00-00 00:00:00.000  ";
    if (line.size() < sizeof(shape) - 1) return false;
    for (size_t i = 0; i + 1 < sizeof(shape); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i]));
        if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

std::string WinPathFromUnix(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

namespace {

// The folder of the running test program, with a trailing backslash.
std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// A path setting, in Windows form: a Unix path (it starts with '/') is
// Wine's Z: view of it; a relative one is taken from `base`.
std::string PathValue(std::string value, const std::string& base) {
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    if (value.empty()) return value;
    if (value.front() == '/') return WinPathFromUnix(value);
    const bool absolute = value.size() > 1 && (value[1] == ':' || value.rfind("\\\\", 0) == 0);
    if (!absolute) value = base + value;
    for (char& c : value) {
        if (c == '/') c = '\\';
    }
    // "..\host" and the like, as the test bundle's settings give them.
    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(value.c_str(), MAX_PATH, full, nullptr);
    if (length > 0 && length < MAX_PATH) value = full;
    while (value.size() > 3 && value.back() == '\\') value.pop_back();
    return value;
}

// Where the test files are. Each setting comes from the environment (the
// test bundle's runner sets them) or else from corvanta-tests.ini beside the
// test program ("NAME=path" lines; a build tree writes one). No path of the
// machine that built the test is compiled in.
std::string Setting(const char* name) {
    char buffer[32768];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer) return PathValue(buffer, ProgramFolder());
    std::ifstream ini(ProgramFolder() + "corvanta-tests.ini");
    const std::string key = std::string(name) + "=";
    for (std::string line; std::getline(ini, line);) {
        if (line.rfind(key, 0) == 0) return PathValue(line.substr(key.size()), ProgramFolder());
    }
    std::fprintf(stderr,
                 "test setting %s is not set: the runner sets it, or corvanta-tests.ini beside "
                 "the test program names it\n",
                 name);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::string HostExePath() { return Setting("CORVANTA_TEST_HOST_EXE"); }

std::string StandinEnginePath(const std::string& variant) {
    return BuildDir() + "\\standin\\" + variant + "\\Vorelx64.dll";
}

std::string BuildDir() { return Setting("CORVANTA_TEST_FILES"); }
std::string SourceDir() { return Setting("CORVANTA_TEST_SOURCE"); }
std::string FixtureDir() { return BuildDir() + "\\fixtures"; }

std::string MakeWorkFolder(const std::string& name) {
    const std::string folder = Join(Setting("CORVANTA_TEST_WORK"), name);
    RemoveTree(folder);
    std::error_code error;
    fs::create_directories(folder, error);
    EXPECT_FALSE(error) << "cannot create " << folder << ": " << error.message();
    return folder;
}

std::string MakeTestFolder(const std::string& suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    if (!suffix.empty()) test += "." + suffix;
    return MakeWorkFolder(TestProgramName() + "\\" + SafeName(test));
}

std::string CopyHost(const std::string& folder, const std::string& exeName) {
    const std::string target = Join(folder, exeName);
    std::error_code error;
    fs::create_directories(fs::path(target).parent_path(), error);
    EXPECT_TRUE(CopyFileA(HostExePath().c_str(), target.c_str(), FALSE))
        << "cannot copy the host to " << target << ", error " << GetLastError();
    return target;
}

std::string CopyEngine(const std::string& folder, const std::string& variant) {
    const std::string target = Join(folder, "Vorelx64.dll");
    EXPECT_TRUE(CopyFileA(StandinEnginePath(variant).c_str(), target.c_str(), FALSE))
        << "cannot copy the stand-in engine '" << variant << "', error " << GetLastError();
    return target;
}

std::string SignedTestFile(const std::string& name) {
    return BuildDir() + "\\test-pki\\signed\\" + name;
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t have = std::min<size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < have ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k <= have; ++k) out.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
        out.append(3 - have, '=');
    }
    return out;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& path) { tree_removal::RemoveTreeWithoutFollowingLinks(path); }

void StateWindowsRule(const std::string& rule) {
    std::printf("[ windows  ] %s\n", rule.c_str());
    std::fflush(stdout);
    ::testing::Test::RecordProperty("windows_rule", rule);
}

DWORD EndedProcessId() {
    static std::vector<HANDLE> ended;
    char command[] = "C:\\windows\\system32\\cmd.exe /c exit";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
        ADD_FAILURE() << "cannot start cmd.exe, error " << GetLastError();
        return 0;
    }
    CloseHandle(info.hThread);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    ended.push_back(info.hProcess);
    return info.dwProcessId;
}

std::string ReadHostLog(const std::string& folder) {
    const std::string raw = ReadFileBytes(Join(folder, "native-corvanta.log"));
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

std::vector<std::string> LogMessages(const std::string& folder) {
    std::vector<std::string> messages;
    std::istringstream lines(ReadHostLog(folder));
    std::string line;
    while (std::getline(lines, line)) {
        if (HasLogTimestamp(line)) line.erase(0, 23);
        if (!line.empty()) messages.push_back(line);
    }
    return messages;
}

std::string Frame(const std::string& body) {
    const auto length = static_cast<uint32_t>(body.size());
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes + body;
}

bool HaveDisplay() {
    char value[256] = {};
    return GetEnvironmentVariableA("DISPLAY", value, sizeof value) > 0;
}

std::optional<std::string> ReadRegistryDefault(HKEY hive, const std::string& subkey) {
    char value[4096] = {};
    DWORD size = sizeof value;
    const LONG status =
        RegGetValueA(hive, subkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::string(value);
}

void DeleteRegistryTree(HKEY hive, const std::string& subkey) {
    RegDeleteTreeA(hive, subkey.c_str());
    RegDeleteKeyA(hive, subkey.c_str());
}

std::string RoamingFolder() {
    // Asked in UTF-16: a narrow answer is cut at MAX_PATH bytes, which a
    // UTF-8 program's long profile path goes past.
    wchar_t path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, path, -1, narrow.data(), bytes, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

WineDllOrder::WineDllOrder(const std::string& exeName, const std::vector<std::string>& names,
                           const std::string& order)
    : key_("Software\\Wine\\AppDefaults\\" + exeName) {
    HKEY overrides = nullptr;
    const std::string subkey = key_ + "\\DllOverrides";
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &overrides, nullptr),
              ERROR_SUCCESS);
    for (const std::string& name : names) {
        EXPECT_EQ(RegSetValueExA(overrides, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(order.c_str()),
                                 static_cast<DWORD>(order.size() + 1)),
                  ERROR_SUCCESS);
    }
    RegCloseKey(overrides);
}

WineDllOrder::~WineDllOrder() { DeleteRegistryTree(HKEY_CURRENT_USER, key_); }

}  // namespace harness
