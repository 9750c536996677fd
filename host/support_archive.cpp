#include "host/support_archive.h"

#include "base/ascii_text.h"
#include "base/console_output.h"
#include "base/crash_dump_listing.h"
#include "base/directory_listing.h"
#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_line.h"
#include "base/paths.h"
#include "base/version_resource.h"
#include "base/win_handles.h"
#include "build_settings.h"
#include "engine/engine_identity.h"
#include "host/launch_mode.h"
#include "host/support_archive_contents.h"
#include "host/zip_archive.h"
#include "installation/version_names.h"
#include "product_files/folder_removal.h"
#include "registration/host_key_access.h"
#include "registration/host_keys.h"
#include "status/status_check.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The product's files stay far below this (a log is reset at about
// 100 KiB); a larger one is named in the README, not read into memory.
constexpr ULONGLONG kLargestCollected = 256ull << 20;
// Archives of one second: a name with a count is tried up to this one.
constexpr int kNameAttempts = 99;

// Writes to the archive file, in pieces WriteFile takes.
class FileSink : public ZipSink {
public:
    explicit FileSink(HANDLE file) : file_(file) {}
    bool Write(const char* data, std::size_t size) override {
        while (size > 0) {
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 24));
            DWORD written = 0;
            if (!WriteFile(file_, data, piece, &written, nullptr) || written != piece) {
                error_ = GetLastError();
                return false;
            }
            data += piece;
            size -= piece;
        }
        return true;
    }
    // The Windows error of the write that failed (0: none failed).
    DWORD Error() const { return error_; }

private:
    HANDLE file_;
    DWORD error_ = 0;
};

ZipTime ToZipTime(const SYSTEMTIME& t) {
    return ZipTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

ZipTime LocalTimeOf(const FILETIME& utc) {
    FILETIME local{};
    SYSTEMTIME time{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time)) {
        return ZipTime{};
    }
    return ToZipTime(time);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool IsFolderAt(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFileAt(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the file system resolves `path` (a folder or a file); empty when it
// cannot be opened.
std::string ResolvedPath(const std::string& path) {
    const UniqueHandle handle(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.IsValid() ? GetFinalPath(handle.Get()) : std::string();
}

// A file read whole, or why not.
struct CollectedRead {
    std::string bytes;
    ZipTime written;
    std::string problem;  // empty when read
};

// Reads `path` through the product's own open (waiting out passing holds),
// sharing everything with whoever has it open (a running host appends to its
// log). Only a file that resolves where its folder's listing puts it,
// `resolvedFolder` and its name, is read: a link could lead to another
// user's files.
CollectedRead ReadCollected(const std::string& path, const std::string& resolvedFolder,
                            const std::string& name) {
    CollectedRead result;
    const UniqueHandle file = OpenOwnFile(path, GENERIC_READ, kShareAll);
    if (!file.IsValid()) {
        result.problem = DescribeReadError(GetLastError());
        return result;
    }
    const std::string resolved = GetFinalPath(file.Get());
    if (!EqualsIgnoringAsciiCase(resolved, InFolder(resolvedFolder, name))) {
        result.problem = "a link to " + resolved + ", not followed";
        return result;
    }
    LARGE_INTEGER size{};
    FILETIME written{};
    if (!GetFileSizeEx(file.Get(), &size) || !GetFileTime(file.Get(), nullptr, nullptr, &written)) {
        result.problem = DescribeReadError(GetLastError());
        return result;
    }
    if (static_cast<ULONGLONG>(size.QuadPart) > kLargestCollected) {
        result.problem = "larger than 256 MiB (" + std::to_string(size.QuadPart) + " bytes)";
        return result;
    }
    result.bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!::ReadFile(file.Get(), result.bytes.data(), static_cast<DWORD>(result.bytes.size()), &read,
                    nullptr)) {
        result.problem = DescribeReadError(GetLastError());
        return result;
    }
    // A log may have shrunk (reset by a start) since its size was asked.
    result.bytes.resize(read);
    result.written = LocalTimeOf(written);
    return result;
}

// The archive being written and the README's record of it.
class ArchiveBuilder {
public:
    ArchiveBuilder(ZipWriter& zip, const ZipTime& now) : zip_(zip), now_(now) {}

    void AddText(const std::string& entry, const std::string& text) { Add(entry, "", text, now_); }

    // The file `name` of `folder`, which resolves to `resolvedFolder`.
    void AddFile(const std::string& entry, const std::string& folder,
                 const std::string& resolvedFolder, const std::string& name) {
        const std::string path = InFolder(folder, name);
        const CollectedRead file = ReadCollected(path, resolvedFolder, name);
        if (!file.problem.empty()) {
            LeaveOut(path, file.problem);
            return;
        }
        Add(entry, path, file.bytes, file.written);
    }

    void LeaveOut(const std::string& what, const std::string& reason) {
        record.leftOut.push_back({what, reason});
    }

    ArchiveRecord record;

private:
    void Add(const std::string& entry, const std::string& source, const std::string& bytes,
             const ZipTime& time) {
        const ZipAddResult added = zip_.Add(entry, bytes, time);
        if (added == ZipAddResult::Added) {
            record.collected.push_back({entry, source, bytes.size()});
        } else {
            LeaveOut(source.empty() ? entry : source, DescribeZipAddResult(added));
        }
    }

    ZipWriter& zip_;
    ZipTime now_;
};

// The whole dumps of `folder` (files named as the crash handler names
// them; nothing else the folder holds, and no dump still being written).
std::vector<DumpFile> ListedDumps(const std::string& folder) {
    std::vector<DumpFile> dumps;
    for (const CrashDumpEntry& dump : ListCrashDumps(folder)) {
        if (!dump.partial) dumps.push_back({dump.name, dump.writeTime});
    }
    return dumps;
}

// A subfolder that resolves where its parent's listing puts it; otherwise
// named in the README and left.
bool IsRealSubfolder(ArchiveBuilder& archive, const std::string& folder,
                     const std::string& resolved, const std::string& resolvedParent,
                     const std::string& name) {
    if (EqualsIgnoringAsciiCase(resolved, InFolder(resolvedParent, name))) return true;
    archive.LeaveOut(folder, resolved.empty() ? std::string("could not be opened")
                                              : "a link to " + resolved + ", not followed");
    return false;
}

void CollectDumps(ArchiveBuilder& archive, const std::string& versionFolder,
                  const std::string& resolvedVersion, const std::string& version) {
    const std::string dumpFolder = versionFolder + "\\crashdumps";
    if (!IsFolderAt(dumpFolder)) return;
    const std::string resolved = ResolvedPath(dumpFolder);
    if (!IsRealSubfolder(archive, dumpFolder, resolved, resolvedVersion, "crashdumps")) return;
    const std::vector<DumpFile> listed = ListedDumps(dumpFolder);
    for (const DumpFile& dump : NewestDumps(listed, kDumpsCollected)) {
        archive.AddFile(ArchiveEntryName({version, "crashdumps", dump.name}), dumpFolder, resolved,
                        dump.name);
    }
    if (listed.size() > kDumpsCollected) {
        const std::size_t older = listed.size() - kDumpsCollected;
        archive.LeaveOut(dumpFolder,
                         std::to_string(older) + (older == 1 ? " older dump" : " older dumps") +
                             " (the newest " + std::to_string(kDumpsCollected) + " are taken)");
    }
}

// The current and previous logs of `folder`, under `entryFolder`.
void CollectLogs(ArchiveBuilder& archive, const std::string& folder, const std::string& resolved,
                 const std::vector<std::string_view>& entryFolder) {
    for (const std::string& name : {std::string(kLogFileName), std::string(kPreviousLogFileName)}) {
        if (!IsFileAt(InFolder(folder, name))) continue;
        std::vector<std::string_view> parts = entryFolder;
        parts.push_back(name);
        archive.AddFile(ArchiveEntryName(parts), folder, resolved, name);
    }
}

void CollectVersionFolder(ArchiveBuilder& archive, const std::string& product,
                          const std::string& resolvedProduct, const std::string& version) {
    const std::string folder = InFolder(product, version);
    const std::string resolved = ResolvedPath(folder);
    if (!IsRealSubfolder(archive, folder, resolved, resolvedProduct, version)) return;
    CollectLogs(archive, folder, resolved, {version});
    CollectDumps(archive, folder, resolved, version);
}

// The deployed version names, oldest first; nothing when the product
// folder is not there or cannot be taken (named in the README).
std::vector<std::string> CollectProductFolder(ArchiveBuilder& archive, std::string& product) {
    const auto found = GetProductDataFolder();
    if (!found) {
        archive.LeaveOut("the logs and dumps of the version folders",
                         "the roaming application-data folder is not available");
        return {};
    }
    product = *found;
    if (!IsFolderAt(product)) {
        archive.LeaveOut(product, "not there (nothing is installed)");
        return {};
    }
    const std::string linked = LinkedFolderProblem(product);
    if (!linked.empty()) {
        archive.LeaveOut(product, linked + ", not followed");
        return {};
    }
    const std::string resolved = ResolvedPath(product);
    const std::vector<std::string> versions = SortedVersionNames(SubfolderNames(product));
    for (const std::string& version : versions) {
        CollectVersionFolder(archive, product, resolved, version);
    }
    return versions;
}

// The logs in the temporary folder's version folders, where host updates
// run their updaters.
void CollectUpdaterLogs(ArchiveBuilder& archive) {
    std::string temporary = GetTemporaryFolder();
    if (temporary.empty()) {
        archive.LeaveOut("the updaters' logs", "Windows gives no temporary folder");
        return;
    }
    temporary.pop_back();  // the trailing backslash
    const std::string resolvedTemporary = ResolvedPath(temporary);
    for (const std::string& version : SortedVersionNames(SubfolderNames(temporary))) {
        const std::string folder = InFolder(temporary, version);
        const std::string resolved = ResolvedPath(folder);
        if (!IsRealSubfolder(archive, folder, resolved, resolvedTemporary, version)) continue;
        CollectLogs(archive, folder, resolved, {kArchiveTemporaryFolder, version});
    }
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

// RtlGetVersion tells the version as it is; GetVersionEx tells what the
// manifest lets a program see.
std::string WindowsVersionText() {
    RtlGetVersionFn getVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersion == nullptr || getVersion(&info) != 0) return "(unknown)";
    std::string text = std::to_string(info.dwMajorVersion) + "." +
                       std::to_string(info.dwMinorVersion) + "." +
                       std::to_string(info.dwBuildNumber);
    const std::wstring servicePack = info.szCSDVersion;
    const std::string narrow = NarrowPath(servicePack.data(), servicePack.size());
    return narrow.empty() ? text : text + " " + narrow;
}

struct BrowserVersionValue {
    const char* browser;
    const char* key;
    const char* value;
};

// Where each browser writes its own version: Chrome's and Edge's beacon
// key, Firefox's installer key.
constexpr BrowserVersionValue kBrowserVersionValues[] = {
    {"Chrome", "Software\\Google\\Chrome\\BLBeacon", "version"},
    {"Edge", "Software\\Microsoft\\Edge\\BLBeacon", "version"},
    {"Firefox", "Software\\Mozilla\\Mozilla Firefox", "CurrentVersion"},
};

BrowserVersion ReadBrowserVersion(const BrowserVersionValue& where) {
    BrowserVersion version;
    version.browser = where.browser;
    for (const KeyPlace place : kKeyPlaces) {
        UniqueHKey key;
        if (OpenHostKeyIn(place, where.key, KEY_QUERY_VALUE, key) != ERROR_SUCCESS) continue;
        std::string text;
        if (!ReadTextValue(key.Get(), where.value, text) || text.empty()) continue;
        version.version = text;
        version.where = HostKeyLabel(place, where.key) + " " + where.value;
        return version;
    }
    return version;
}

// The engine's identity as its load logs it, in the archive's terms.
EngineFacts ReadEngineFacts(const std::string& path) {
    const EngineIdentity identity = ReadEngineIdentity(path);
    EngineFacts facts;
    facts.path = path;
    facts.present = identity.present;
    facts.fileVersion = identity.fileVersion;
    facts.size = identity.size;
    facts.sha256 = identity.sha256;
    if (identity.present && identity.sha256.empty()) facts.readProblem = "could not be read";
    facts.signer = identity.signer.empty() ? "not signed" : identity.signer;
    return facts;
}

SystemFacts GatherSystemFacts(const std::string& product,
                              const std::vector<std::string>& versions) {
    SystemFacts facts;
    facts.hostVersion = GetHostVersion();
    facts.hostPath = GetModulePath();
    facts.windowsVersion = WindowsVersionText();
    for (const BrowserVersionValue& where : kBrowserVersionValues) {
        facts.browsers.push_back(ReadBrowserVersion(where));
    }
    // The engine a browser's host would load: beside the newest version.
    if (!versions.empty()) {
        facts.engine =
            ReadEngineFacts(InFolder(InFolder(product, versions.back()), kEngineFileName));
    }
    return facts;
}

// Writes every part of the archive; false when the file could not be
// written.
bool WriteArchive(ZipWriter& zip, const ZipTime& now) {
    ArchiveBuilder archive(zip, now);
    archive.AddText(kArchiveStatusName, StatusReportText());
    std::string product;
    const std::vector<std::string> versions = CollectProductFolder(archive, product);
    CollectUpdaterLogs(archive);
    archive.AddText(kArchiveSystemName, FormatSystemFacts(GatherSystemFacts(product, versions)));
    archive.record.hostVersion = GetHostVersion();
    archive.record.hostPath = GetModulePath();
    archive.record.madeAt = FormatLocalTime(now);
    // The README names itself last; it is the one entry it cannot list.
    if (zip.Add(kArchiveReadmeName, FormatArchiveReadme(archive.record), now) !=
        ZipAddResult::Added) {
        return false;
    }
    return zip.Finish();
}

// The folder given after the switch (made when missing), or the desktop.
// Empty, with `problem` set, when there is none.
std::string ArchiveFolder(const ArgumentVector& args, std::string& problem) {
    const std::string given = CollectFolderArgument(args);
    if (!given.empty()) {
        const std::string full = GetFullPath(given);
        // A drive's root is never made (Windows refuses even to try).
        if (full.empty() || (!IsFolderAt(full) && !CreateDirectoryPath(full.c_str()))) {
            problem = "the folder " + given + " cannot be made (Windows error " +
                      std::to_string(GetLastError()) + ")";
            return {};
        }
        return full;
    }
    PWSTR desktop = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &desktop);
    std::string folder;
    if (SUCCEEDED(result) && desktop != nullptr) folder = NarrowPath(desktop, lstrlenW(desktop));
    CoTaskMemFree(desktop);
    if (folder.empty()) problem = "Windows gives no desktop folder: give a folder after --collect";
    return folder;
}

// A new file in `folder`: never one that is there already, nor a link that
// stands at its name (CREATE_NEW refuses both).
UniqueHandle CreateArchiveFile(const std::string& folder, const ZipTime& now, std::string& path,
                               std::string& problem) {
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        path = InFolder(folder, ArchiveFileName(now, attempt));
        UniqueHandle file = CreateOwnFile(path, GENERIC_WRITE, 0, CREATE_NEW);
        if (file.IsValid()) return file;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            problem = path + " cannot be made (Windows error " + std::to_string(error) + ")";
            return {};
        }
    }
    problem = "every name tried in " + folder + " is taken";
    return {};
}

int Report(bool written, const std::string& text) {
    if (written) {
        LogFormatted(kLogCollectWritten, text.c_str());
    } else {
        LogError(kErrorCollectFailed, text.c_str());
    }
    const std::string line = (written ? kCollectWrittenText : kCollectFailedText) + text;
    // The console it was started from, or a redirected standard output; a
    // box only without either (a reader that has gone wanted no more).
    if (WriteToConsole(line + "\r\n") == ConsoleWrite::NoConsole) {
        MessageBoxA(nullptr, line.c_str(), written ? "Corvanta" : "Corvanta Error",
                    MB_OK | (written ? MB_ICONINFORMATION : MB_ICONERROR));
    }
    return written ? 0 : 1;
}

}  // namespace

int RunCollect(const ArgumentVector& args) {
    std::string problem;
    const std::string folder = ArchiveFolder(args, problem);
    if (folder.empty()) return Report(false, problem);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    const ZipTime now = ToZipTime(local);
    std::string path;
    UniqueHandle file = CreateArchiveFile(folder, now, path, problem);
    if (!file.IsValid()) return Report(false, problem);
    FileSink sink(file.Get());
    ZipWriter zip(sink);
    const bool written = WriteArchive(zip, now);
    const DWORD error = sink.Error();
    // A share may report a failed write only at the close.
    const bool closed = file.Reset();
    if (written && closed) return Report(true, path);
    // Our own new file: nothing else can stand at its name.
    DeleteOwnFile(path);
    return Report(false,
                  path + " could not be written (Windows error " + std::to_string(error) + ")");
}
