#include "product_files/folder_removal.h"

#include "base/directory_listing.h"
#include "base/file_identity.h"
#include "base/file_operations.h"
#include "base/file_retry_policy.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "build_settings.h"
#include "product_files/product_entries.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

namespace {

// Opens the entry itself: a link is opened, not what it points to.
UniqueHandle OpenEntry(const std::string& path, DWORD access, DWORD share) {
    return UniqueHandle(
        CreateFileA(path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string FinalPathOf(HANDLE handle) {
    const std::string path = GetFinalPath(handle);
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

DWORD AttributesOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

// Deleted when the last handle closes.
DWORD MarkForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

std::string ErrorText(const char* what, DWORD error) {
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

// True when a process other than this one runs the file `image`.
bool AnotherProcessRuns(const FileIdentity& image) {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return true;  // unknown: treated as in use
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more;
         more = Process32Next(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) continue;
        const UniqueHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (!process.IsValid()) continue;
        const std::string name = GetProcessImagePath(process.Get());
        if (!name.empty() && IdentityOf(name) == image) return true;
    }
    return false;
}

// True when another process runs the file at `path` or, for a library or
// other program file, the host beside it: a browser's host has it loaded.
bool RunByAnotherProcess(const std::string& path) {
    if (AnotherProcessRuns(IdentityOf(path))) return true;
    const size_t cut = path.find_last_of('\\');
    return cut != std::string::npos &&
           AnotherProcessRuns(IdentityOf(path.substr(0, cut + 1) + kHostExeName));
}

// Opens the entry itself, through the holds of other programs that pass.
UniqueHandle OpenEntryThroughHolds(const std::string& path, DWORD access, DWORD share,
                                   DWORD& error) {
    UniqueHandle entry;
    error = RetryWhileHeld(FileTries::Patient, [&]() -> DWORD {
        entry = OpenEntry(path, access, share);
        return entry.IsValid() ? ERROR_SUCCESS : GetLastError();
    });
    return entry;
}

// A program file held open, exclusively, until its folder goes.
struct Pin {
    std::string path;
    UniqueHandle handle;
};

std::string LinkLeftText(const std::string& path, const std::string& resolved) {
    return path + ": a link to " + (resolved.empty() ? std::string("an unknown place") : resolved) +
           ", left (removing it here would remove what it points to)";
}

class TreeRemover {
public:
    explicit TreeRemover(const OwnImage* own) : own_(own) {
        if (own_ != nullptr) ownIdentity_ = IdentityOf(own_->path);
    }

    // `listed` holds the attributes the folder listing showed, or 0 for
    // the entry the caller named.
    RemovalResult Remove(const std::string& path, const std::string& expected, DWORD listed = 0) {
        // No delete access yet: a handle with it would keep the folder from
        // being listed by anyone who does not share delete access (Wine's
        // own listing among them).
        UniqueHandle entry = OpenEntry(path, 0, kShareAll);
        if (!entry.IsValid()) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                return {RemovalOutcome::Missing, {}};
            }
            return {RemovalOutcome::Failed, {path + ": " + ErrorText("cannot be opened", error)}};
        }
        const DWORD attributes = AttributesOf(entry.Get());
        // The handle is the link itself: deleting it leaves the target alone.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            entry.Reset();
            return DeleteEntry(path, expected, "link");
        }
        // Wine shows a Unix symbolic link as what it points to (a folder
        // link keeps the reparse mark in the listing only), and deleting
        // through such a handle would delete the target.
        const std::string resolved = FinalPathOf(entry.Get());
        entry.Reset();
        if ((listed & FILE_ATTRIBUTE_REPARSE_POINT) || !SameFilePath(resolved, expected)) {
            return {RemovalOutcome::LinkLeft, {LinkLeftText(path, resolved)}};
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteEntry(path, expected, "file");
        if (!pinned_) {
            pinned_ = true;
            if (!PinProgramFiles(path, resolved)) return {RemovalOutcome::InUse, {inUse_}};
            if (!ownInTree_.empty() && !own_->moveAway(ownInTree_)) {
                return {RemovalOutcome::Failed,
                        {ownInTree_ + ": " +
                         ErrorText("the running executable cannot be moved away", GetLastError())}};
            }
        }
        return RemoveFolder(path, resolved);
    }

private:
    // Deletes through a handle of its own, opened on the entry itself and
    // checked again: a link, or exactly the expected path.
    RemovalResult DeleteEntry(const std::string& path, const std::string& expected,
                              const char* what) {
        DWORD error = ERROR_SUCCESS;
        UniqueHandle entry =
            OpenEntryThroughHolds(path, DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, error);
        if (!entry.IsValid()) {
            return {RemovalOutcome::Failed, {path + ": " + ErrorText("cannot be opened", error)}};
        }
        const DWORD attributes = AttributesOf(entry.Get());
        const bool link =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (!link && !SameFilePath(FinalPathOf(entry.Get()), expected)) {
            return {RemovalOutcome::LinkLeft, {LinkLeftText(path, FinalPathOf(entry.Get()))}};
        }
        return Delete(entry, path, what);
    }

    RemovalResult Delete(UniqueHandle& entry, const std::string& path, const char* what) {
        // Windows refuses to delete a read-only file or folder.
        const DWORD error = RetryWhileHeld(FileTries::Patient, [&entry]() -> DWORD {
            ClearReadOnly(entry.Get());
            return MarkForDeletion(entry.Get());
        });
        entry.Reset();
        if (error == ERROR_SUCCESS) return {RemovalOutcome::Removed, {}};
        return {RemovalOutcome::Failed,
                {path + ": " +
                 ErrorText((std::string("the ") + what + " cannot be deleted").c_str(), error)}};
    }

    template <typename Visit>
    static void ForEachEntry(const std::string& folder, Visit visit) {
        ForEachListedEntry(folder + "\\*", [&visit](const WIN32_FIND_DATAA& found) {
            visit(std::string(found.cFileName), found.dwFileAttributes);
        });
    }

    // Opens every program file of the tree for writing with no sharing: a
    // running image or a loaded library refuses that. False, with every pin
    // released untouched, when one refuses.
    bool PinProgramFiles(const std::string& folder, const std::string& resolved) {
        bool free = true;
        ForEachEntry(folder, [&](const std::string& name, DWORD attributes) {
            if (!free || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
            const std::string path = folder + "\\" + name;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                free = PinProgramFiles(path, resolved + "\\" + name);
                return;
            }
            if (!IsProgramFileName(name)) return;
            const std::string expected = resolved + "\\" + name;
            // Opening for writing, which the pin needs, refuses a read-only file.
            if (attributes & FILE_ATTRIBUTE_READONLY) ClearReadOnlyAt(path, expected);
            UniqueHandle pin = PinFile(path, free);
            // A link shown as its target (Wine) stays out of the pins; the
            // removal reports it.
            if (!pin.IsValid() || !SameFilePath(FinalPathOf(pin.Get()), expected)) return;
            pins_.push_back({path, std::move(pin)});
        });
        if (!free) pins_.clear();
        return free;
    }

    // Opens the program file at `path` for writing with no sharing; not
    // valid when it refuses. `free` turns false, with the reason kept, when
    // a process runs it or another program holds it beyond the retries.
    UniqueHandle PinFile(const std::string& path, bool& free) {
        constexpr DWORD kPinAccess = DELETE | GENERIC_WRITE;
        UniqueHandle pin = OpenEntry(path, kPinAccess, 0);
        if (pin.IsValid()) return pin;
        DWORD error = GetLastError();
        if (!IsPassingHoldError(error)) return pin;  // gone meanwhile, or reported when deleted
        // This process's own image refuses too; it is in use only when
        // another process runs the same file.
        if (own_ != nullptr && IdentityOf(path) == ownIdentity_ &&
            !AnotherProcessRuns(ownIdentity_)) {
            ownInTree_ = path;
            return pin;
        }
        // A running host stays for as long as its browser runs: no wait.
        if (!RunByAnotherProcess(path)) pin = OpenEntryThroughHolds(path, kPinAccess, 0, error);
        if (pin.IsValid() || !IsPassingHoldError(error)) return pin;
        inUse_ = path + (RunByAnotherProcess(path)
                             ? std::string(kTextInUseByBrowser)
                             : kTextHeldOpen + std::string(" (error ") +
                                   std::to_string(error) + ")");
        free = false;
        return pin;
    }

    // Clears the read-only attribute of the entry at `path` when it is
    // exactly `expected` (never what a link leads to).
    static void ClearReadOnlyAt(const std::string& path, const std::string& expected) {
        const UniqueHandle entry = OpenEntry(path, FILE_WRITE_ATTRIBUTES, kShareAll);
        if (entry.IsValid() && SameFilePath(FinalPathOf(entry.Get()), expected)) {
            ClearReadOnly(entry.Get());
        }
    }

    Pin* FindPin(const std::string& path) {
        for (Pin& pin : pins_) {
            if (pin.handle.IsValid() && pin.path == path) return &pin;
        }
        return nullptr;
    }

    RemovalResult RemoveFolder(const std::string& folder, const std::string& resolved) {
        RemovalResult parts;
        ForEachEntry(folder, [&](const std::string& name, DWORD attributes) {
            const std::string path = folder + "\\" + name;
            Pin* pin = FindPin(path);
            const RemovalResult part = pin != nullptr
                                           ? Delete(pin->handle, path, "file")
                                           : Remove(path, resolved + "\\" + name, attributes);
            if (part.outcome == RemovalOutcome::Removed || part.outcome == RemovalOutcome::Missing)
                return;
            // A link left in the folder makes the folder one left for that reason.
            if (parts.details.empty() || part.outcome == RemovalOutcome::Failed)
                parts.outcome = part.outcome;
            parts.details.insert(parts.details.end(), part.details.begin(), part.details.end());
        });
        if (!parts.details.empty()) return parts;
        return DeleteEntry(folder, resolved, "folder");
    }

    const OwnImage* own_;
    FileIdentity ownIdentity_;
    std::string ownInTree_;  // where the tree holds this process's own image
    std::vector<Pin> pins_;
    bool pinned_ = false;
    std::string inUse_;
};

}  // namespace

std::string ResolvedPath(const std::string& path) {
    const UniqueHandle entry = OpenEntry(path, 0, kShareAll);
    return entry.IsValid() ? FinalPathOf(entry.Get()) : std::string();
}

RemovalResult RemoveEntry(const std::string& path, const std::string& expected,
                          const OwnImage* own) {
    return TreeRemover(own).Remove(path, expected);
}

namespace {

// Empty when the level at `path` is a real folder below `parent` (or not there).
std::string LevelProblem(const std::string& path, const std::string& parent) {
    const UniqueHandle entry = OpenEntry(path, 0, kShareAll);
    if (!entry.IsValid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return path + ": " + ErrorText("cannot be opened", error);
    }
    const std::string resolved = FinalPathOf(entry.Get());
    const DWORD attributes = AttributesOf(entry.Get());
    const bool link = attributes == INVALID_FILE_ATTRIBUTES ||
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                      (ListedAttributes(path) & FILE_ATTRIBUTE_REPARSE_POINT);
    const std::string parentResolved = ResolvedPath(parent);
    const std::string name = path.substr(parent.size() + 1);
    if (!link && !parentResolved.empty() && SameFilePath(resolved, parentResolved + "\\" + name)) {
        return {};
    }
    // A junction opened as itself resolves to itself; followed, to its target.
    const UniqueHandle followed(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::string target = followed.IsValid() ? FinalPathOf(followed.Get()) : std::string();
    return path + ": a link to " + (target.empty() ? std::string("an unknown place") : target) +
           ", so nothing in it is removed";
}

}  // namespace

std::string LinkedFolderProblem(const std::string& folder) {
    const size_t cut = folder.find_last_of('\\');
    if (cut == std::string::npos || cut == 0) return folder + ": not a full path";
    const std::string above = folder.substr(0, cut);
    const size_t aboveCut = above.find_last_of('\\');
    std::string problem;
    if (aboveCut != std::string::npos && aboveCut > 0 && above.back() != ':') {
        problem = LevelProblem(above, above.substr(0, aboveCut));
    }
    return problem.empty() ? LevelProblem(folder, above) : problem;
}
