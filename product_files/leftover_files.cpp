#include "product_files/leftover_files.h"

#include "base/directory_listing.h"
#include "base/dump_names.h"
#include "base/file_identity.h"
#include "base/file_operations.h"
#include "base/log_line.h"
#include "base/path_text.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "build_settings.h"
#include "product_files/folder_removal.h"
#include "product_files/leftover_names.h"
#include "product_files/product_entries.h"

#include <algorithm>
#include <optional>

namespace {

// False while some process runs under `pid`. With `imageFolder` given, a
// process whose image lies in another folder is not the file's maker (the
// id was taken again after it ended) and counts as gone too.
bool ProcessGone(DWORD pid, const std::string& imageFolder) {
    if (pid == GetCurrentProcessId()) return true;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Refused access means some process, of another user or level, runs.
    if (!process.IsValid()) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    if (GetExitCodeProcess(process.Get(), &code) && code != STILL_ACTIVE) return true;
    if (imageFolder.empty()) return false;
    const std::string image = GetProcessImagePath(process.Get());
    if (image.empty()) return false;
    return !SameFile(FolderPrefix(image), imageFolder);
}

// Calls `visit(name, data)` for each file in `folder` matching `pattern`.
template <typename Visit>
void ForEachFile(const std::string& folder, const char* pattern, Visit visit) {
    ForEachListedEntry(folder + pattern, [&visit](const WIN32_FIND_DATAA& found) {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) visit(found);
    });
}

bool WrittenLater(const LeftoverFile& a, const LeftoverFile& b) {
    return CompareFileTime(&a.lastWrite, &b.lastWrite) > 0;
}

}  // namespace

std::vector<LeftoverFile> FindAbandonedFiles(const std::string& folder, const char* fileName,
                                             const std::string& writersFolder) {
    std::vector<LeftoverFile> files;
    const std::string pattern = std::string("\\") + fileName + ".*";
    ForEachFile(folder, pattern.c_str(), [&](const WIN32_FIND_DATAA& found) {
        const std::optional<Leftover> leftover = ParseLeftoverName(found.cFileName, fileName);
        if (!leftover || !ProcessGone(leftover->pid, writersFolder)) return;
        files.push_back({folder + "\\" + found.cFileName, *leftover, found.ftLastWriteTime});
    });
    std::stable_sort(files.begin(), files.end(), WrittenLater);
    return files;
}

void RemoveAbandonedFiles(const std::string& folder, const char* fileName,
                          const std::string& writersFolder) {
    for (const LeftoverFile& file : FindAbandonedFiles(folder, fileName, writersFolder)) {
        // At a start of a messaging host: one try, the next start tries again.
        DeleteOwnFile(file.path, FileTries::Once);
    }
}

void RemoveAbandonedUninstallImages(const std::string& folder) {
    // The image was renamed while it ran, so the process's own image path
    // says nothing here: only a running process keeps its file.
    ForEachFile(PathInFolder(folder, ""), kUninstallImagePattern,
                [&](const WIN32_FIND_DATAA& found) {
                    const std::optional<uint32_t> pid = ParseUninstallImageName(found.cFileName);
                    if (!pid || !ProcessGone(*pid, std::string())) return;
                    DeleteOwnFile(PathInFolder(folder, found.cFileName), FileTries::Once);
                });
}

void RemoveSetAsideUninstallImages() {
    const std::optional<std::string> product = GetProductDataFolder();
    if (product) RemoveAbandonedUninstallImages(ContainingFolder(*product));
}

namespace {

// A subfolder's name ends in a backslash.
std::vector<std::string> EntryNames(const std::string& folder) {
    std::vector<std::string> names;
    ForEachListedEntry(folder + "\\*", [&names](const WIN32_FIND_DATAA& found) {
        names.push_back(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                            ? std::string(found.cFileName) + "\\"
                            : std::string(found.cFileName));
    });
    return names;
}

// The entries of the crash handler's dump folder among `entries` of
// `folder`: an updater that crashed wrote its dump there.
std::vector<std::string> DumpFolderEntries(const std::string& folder,
                                           const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        const std::string name = entry.substr(0, entry.size() - 1);
        if (entry.back() == '\\' && IsDumpFolderName(name)) return EntryNames(folder + "\\" + name);
    }
    return {};
}

}  // namespace

UpdaterFolderRemoval RemoveOldUpdaterFolders(const std::string& temporaryFolder,
                                             const std::string& runningVersion) {
    UpdaterFolderRemoval removal;
    const std::string ownFolder = GetModuleFolder();
    for (const std::string& name : SubfolderNames(temporaryFolder)) {
        const std::string folder = temporaryFolder + name;
        const std::vector<std::string> entries = EntryNames(folder);
        if (!IsOldUpdaterFolder(name, entries, DumpFolderEntries(folder, entries), runningVersion,
                                kHostExeName, kLogFileName) ||
            SameFile(folder, ownFolder)) {
            continue;
        }
        const RemovalResult result = RemoveEntry(temporaryFolder, name);
        if (result.outcome == RemovalOutcome::Removed) {
            removal.removed.push_back(folder);
        } else if (result.outcome != RemovalOutcome::Missing) {
            removal.left.insert(removal.left.end(), result.details.begin(), result.details.end());
        }
    }
    return removal;
}
