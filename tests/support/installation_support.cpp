#include "support/installation_support.h"

#include "base/directory_listing.h"
#include "build_settings.h"
#include "support/code_page_text.h"
#include "support/tree_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <thread>

namespace install {

using namespace harness;

std::string ProductFolder() { return RoamingFolder() + "\\Corvanta"; }
std::string VersionFolder(const std::string& version) { return ProductFolder() + "\\" + version; }
std::string DeployedExe(const std::string& version) {
    return VersionFolder(version) + "\\" + kHostExeName;
}
std::string ManifestPath(BrowserFamily family) {
    return ProductFolder() + (family == BrowserFamily::Firefox
                                  ? "\\corvanta-native-manifest-fx.json"
                                  : "\\corvanta-native-manifest.json");
}
// Chromium here means Chrome's key alone; Edge's comes from EdgeHostKey. The Firefox name carries
// a ".firefox" suffix, so the two families register under different host names.
std::string HostKey(BrowserFamily family) {
    return family == BrowserFamily::Firefox
               ? std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName +
                     ".firefox"
               : std::string("Software\\Google\\Chrome\\NativeMessagingHosts\\") + NativeHostName;
}

std::string EdgeHostKey() {
    return std::string("Software\\Microsoft\\Edge\\NativeMessagingHosts\\") + NativeHostName;
}
std::vector<std::string> AllHostKeys() {
    return {HostKey(BrowserFamily::Chromium), EdgeHostKey(), HostKey(BrowserFamily::Firefox)};
}

namespace {

// Wine starts ELF programs through CreateProcess; such a process gives
// neither a handle to wait on nor an exit code: callers wait for its effect.
void StartUnixProgram(const std::string& program, std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessA wants a writable command line, which is why the string is taken by value.
    ASSERT_TRUE(CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &info))
        << commandLine << ": error " << GetLastError();
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    if (info.hThread != nullptr) CloseHandle(info.hThread);
}

// Gives UTF-16 little-endian bytes for ASCII text only: "AB" becomes 41 00 42 00. The braces build
// a two-character string; a plain literal would end at its NUL.
std::string Utf16Bytes(const std::string& text) {
    std::string out;
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

}  // namespace

// Returns an empty string when kernel32.dll does not export the Wine function, or when Wine has no
// mapping for the path, so callers must check for empty.
std::string UnixPathOf(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return {};
    // Widens char by char, which is right for ASCII paths only.
    const std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* unixPath = toUnix(wide.c_str());
    if (unixPath == nullptr) return {};
    std::string result = unixPath;
    // Wine allocates the path on the process heap, so it goes back with HeapFree, and only after
    // it has been copied.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

void RunShell(const std::string& script) {
    const std::string marker = MakeTestFolder("shell") + "\\done";
    const std::string unixMarker = UnixPathOf(marker);
    ASSERT_FALSE(unixMarker.empty());
    // The script stands inside double quotes, so it must contain none itself; paths in it take
    // single quotes. The ";" makes touch run even after a failed command: the marker says that the
    // script ended, not that it succeeded, and callers check the effect themselves.
    StartUnixProgram("Z:\\bin\\sh", "sh -c \"" + script + " ; touch '" + unixMarker + "'\"");
    ASSERT_TRUE(WaitUntil([&] { return FileExists(marker); })) << script;
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

void SayWhichForm(const std::string& property, const std::string& form) {
    std::printf("[ form     ] %s: %s\n", property.c_str(), form.c_str());
    std::fflush(stdout);
    testing::Test::RecordProperty(property, form);
}

namespace {

// The mount-point form of REPARSE_DATA_BUFFER (ntifs.h), for a junction.
struct JunctionData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    WCHAR paths[1024];
};

// A junction: an empty folder made a mount point of `target` through
// FSCTL_SET_REPARSE_POINT, as mklink /J does.
bool MakeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + support::WidenCodePageText(target),
                       print = support::WidenCodePageText(target);
    JunctionData data{};
    if (substitute.size() + print.size() + 2 > std::size(data.paths)) return false;
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substituteLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    data.printOffset = static_cast<WORD>(data.substituteLength + sizeof(WCHAR));
    data.printLength = static_cast<WORD>(print.size() * sizeof(WCHAR));
    std::copy(substitute.begin(), substitute.end(), data.paths);
    std::copy(print.begin(), print.end(), data.paths + substitute.size() + 1);
    data.dataLength = static_cast<WORD>(8 + data.printOffset + data.printLength + sizeof(WCHAR));
    const HANDLE folder =
        CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &data, data.dataLength + 8,
                                     nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    if (!set) RemoveDirectoryA(link.c_str());
    return set != 0;
}

}  // namespace

void MakeLink(const std::string& link, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no link target " << target;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (UnderWine()) {
        SayWhichForm("link", "a Unix symbolic link (Wine makes no junction)");
        RunShell("ln -s '" + UnixPathOf(target) + "' '" + UnixPathOf(link) + "'");
    } else if (folder) {
        SayWhichForm("link", "a junction");
        ASSERT_TRUE(MakeJunction(link, target))
            << link << " -> " << target << ": error " << GetLastError();
    } else {
        SayWhichForm("link", "a Win32 symbolic link");
        ASSERT_TRUE(CreateSymbolicLinkA(link.c_str(), target.c_str(), 0))
            << link << " -> " << target << ": error " << GetLastError();
    }
    ASSERT_TRUE(FileExists(link)) << link;
}

void RemoveWithoutFollowingLinks(const std::string& path) {
    if (UnderWine()) {
        const std::string unixPath = UnixPathOf(path);
        ASSERT_GT(unixPath.size(), 1u) << path;
        RunShell("rm -rf '" + unixPath + "'");
    } else {
        tree_removal::RemoveTreeWithoutFollowingLinks(path);
    }
    ASSERT_FALSE(FileExists(path)) << "cannot remove " << path;
}

void CleanInstallation() {
    ASSERT_TRUE(ProductFolder().size() > 9 &&
                ProductFolder().substr(ProductFolder().size() - 9) == "\\Corvanta")
        << ProductFolder();
    RemoveWithoutFollowingLinks(ProductFolder());
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& key : AllHostKeys()) DeleteRegistryTree(hive, key);
    }
    for (const std::string& key : AllHostKeys()) DeleteMachine32Tree(key);
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    ForEachListedEntry(folder + "\\*", [&names](const WIN32_FIND_DATAA& entry) {
        names.push_back(entry.cFileName);
    });
    std::sort(names.begin(), names.end());
    return names;
}

// Recurses depth first and puts the folder's name before each inner path, so b.txt in folder a is
// listed as "a\b.txt". An empty folder leaves no entry.
std::vector<std::pair<std::string, std::string>> TreeContents(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> contents;
    for (const std::string& name : Listing(folder)) {
        const std::string path = folder + "\\" + name;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled
        // out first. Such an entry is then treated as a file.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            for (auto& item : TreeContents(path))
                contents.emplace_back(name + "\\" + item.first, item.second);
        } else {
            contents.emplace_back(name, ReadFileBytes(path));
        }
    }
    return contents;
}

RunResult RunByHand(const std::string& exe, const std::vector<std::string>& args) {
    LaunchOptions options;
    options.pipes = false;
    options.args = args;
    const std::string folder = exe.substr(0, exe.find_last_of('\\'));
    // The log may already hold earlier runs, so the end of this one is seen as a rise in the
    // count: with two exit lines before, the wait below looks for a third.
    const size_t exitsBefore = CountLine(LogMessages(folder), "**** Exit ****");
    RunResult result;
    HostProcess host(exe, options);
    const auto code = host.WaitExit(60s);
    EXPECT_TRUE(code.has_value()) << exe << " did not end";
    // After a timeout exitCode keeps its 0xFFFFFFFF, and the test goes on with a recorded failure.
    if (code) result.exitCode = *code;
    // An uninstall run from the deployed host takes its own folder, log and all.
    WaitUntil(
        [&] {
            return !FileExists(folder) ||
                   CountLine(LogMessages(folder), "**** Exit ****") > exitsBefore;
        },
        10s);
    result.log = LogMessages(folder);
    result.boxes = host.Boxes();
    return result;
}

// Overwrites the version text inside the executable's bytes without changing their length, so
// nothing behind it moves. When the text is not found, the test is marked failed and an unchanged
// copy is still written.
std::string HostWithVersion(const std::string& folder, const std::u16string& version) {
    const std::string real = kHostVersion;
    std::string bytes = ReadFileBytes(HostExePath());
    // The two zero bytes are the UTF-16 terminator, so a longer name that merely starts with this
    // key does not match. The value is searched from the key onward, because the same digits may
    // also stand earlier in the file.
    const size_t key = bytes.find(Utf16Bytes("CorvantaInternalVersion") + std::string(2, '\0'));
    const size_t value = key == std::string::npos ? key : bytes.find(Utf16Bytes(real), key);
    EXPECT_NE(value, std::string::npos) << "no version value in the host";
    EXPECT_LE(version.size(), real.size());
    if (value != std::string::npos) {
        std::string patched;
        for (char16_t unit : version) {
            // Low byte first: the unit 0x20AC is stored as AC 20.
            patched += static_cast<char>(unit & 0xFF);
            patched += static_cast<char>(unit >> 8);
        }
        // Pads to the old length in bytes: if the real version has 7 units and the new one 3, the
        // 6 bytes grow to 14, which also wipes the tail of the old text.
        patched.resize(real.size() * 2, '\0');
        bytes.replace(value, patched.size(), patched);
    }
    const std::string exe = folder + "\\" + kHostExeName;
    WriteFileBytes(exe, bytes);
    return exe;
}

std::string HostWithVersion(const std::string& folder, const std::string& asciiVersion) {
    return HostWithVersion(folder, std::u16string(asciiVersion.begin(), asciiVersion.end()));
}

std::optional<std::string> RegisteredManifest(HKEY hive, BrowserFamily family) {
    return ReadRegistryDefault(hive, HostKey(family));
}

void SetMachine32Value(const std::string& subkey, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminating NUL, as REG_SZ data should. EXPECT rather than ASSERT lets
    // a failure still reach RegCloseKey.
    EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

std::optional<std::string> Machine32Value(const std::string& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                      &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    char buffer[2048] = {};
    DWORD size = sizeof buffer;
    // The handle was opened in the 32-bit view, so the read stays there. A missing default value,
    // one that is not text, or one too long for the buffer gives nullopt; on success RegGetValueA
    // guarantees the terminating NUL.
    const LONG status = RegGetValueA(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::string(buffer);
}

// Tells a key without a default value from a missing key, which Machine32Value answers alike.
bool Machine32KeyExists(const std::string& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                      &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void DeleteMachine32Tree(const std::string& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                      &key) != ERROR_SUCCESS) {
        return;
    }
    // RegDeleteTreeA takes no view flag, so it works on a handle opened in the 32-bit view. With a
    // null subkey it empties the key but leaves the key itself, which RegDeleteKeyExA then
    // removes.
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), KEY_WOW64_32KEY, 0);
}

// Turns "Software\Mozilla\X" into "HKEY_LOCAL_MACHINE\Software\WOW6432Node\Mozilla\X". The prefix
// is compared with regard to case.
std::string Machine32Label(const std::string& subkey) {
    const std::string software = "Software\\";
    EXPECT_EQ(subkey.rfind(software, 0), 0u) << subkey;
    return "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\" + subkey.substr(software.size());
}

void SetDefaultValue(HKEY hive, const std::string& subkey, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(hive, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

}  // namespace install
