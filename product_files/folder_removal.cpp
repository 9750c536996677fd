#include "product_files/folder_removal.h"

#include "base/directory_listing.h"
#include "base/file_attributes.h"
#include "base/file_identity.h"
#include "base/file_operations.h"
#include "base/file_retry_policy.h"
#include "base/log_texts.h"
#include "base/path_text.h"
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

// The folder that holds the entry open as `handle`, by the file system's own
// account of where it lies. On Windows a link opened as itself shows its
// reparse mark; Wine shows a Unix symbolic link as what it points to, and
// only this tells that the entry lies elsewhere. A drive letter, a `subst`
// drive, a mapped drive or a share may each name the same folder: the two
// are compared by identity, never by their texts.
FileIdentity HoldingFolderOf(HANDLE handle) {
    const std::string folder = ContainingFolder(GetFinalPath(handle));
    return folder.empty() ? FileIdentity{} : IdentityOf(folder);
}

// True when the entry open as `handle` lies in `folder` itself.
bool LiesIn(HANDLE handle, const FileIdentity& folder) { return HoldingFolderOf(handle) == folder; }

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

    // Removes the entry at `path`, which must lie in the folder `folder`.
    // `listed` holds the attributes the folder listing showed, or 0 for
    // the entry the caller named.
    RemovalResult Remove(const std::string& path, const FileIdentity& folder, DWORD listed = 0) {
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
            return DeleteEntry(path, folder, "link");
        }
        // Wine shows a Unix symbolic link as what it points to (a folder
        // link keeps the reparse mark in the listing only), and deleting
        // through such a handle would delete the target.
        const bool inFolder = LiesIn(entry.Get(), folder);
        const FileIdentity self = IdentityOfOpen(entry.Get());
        const std::string resolved = FinalPathOf(entry.Get());
        entry.Reset();
        if ((listed & FILE_ATTRIBUTE_REPARSE_POINT) || !inFolder) {
            return {RemovalOutcome::LinkLeft, {LinkLeftText(path, resolved)}};
        }
        if (!self.known) {
            return {RemovalOutcome::Failed,
                    {path + ": " + ErrorText("cannot be read", GetLastError())}};
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteEntry(path, folder, "file");
        if (!pinned_) {
            pinned_ = true;
            if (!PinProgramFiles(path, self)) return {RemovalOutcome::InUse, {inUse_}};
            if (!ownInTree_.empty() && !own_->moveAway(ownInTree_)) {
                return {RemovalOutcome::Failed,
                        {ownInTree_ + ": " +
                         ErrorText("the running executable cannot be moved away", GetLastError())}};
            }
        }
        return RemoveFolder(path, self, folder);
    }

private:
    // Deletes through a handle of its own, opened on the entry itself and
    // checked again: a link, or an entry of `folder`.
    RemovalResult DeleteEntry(const std::string& path, const FileIdentity& folder,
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
        if (!link && !LiesIn(entry.Get(), folder)) {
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

    // Opens every program file of the tree at `path` (the folder `self`)
    // for writing with no sharing: a running image or a loaded library
    // refuses that. False, with every pin released untouched, when one
    // refuses.
    bool PinProgramFiles(const std::string& path, const FileIdentity& self) {
        bool free = true;
        ForEachEntry(path, [&](const std::string& name, DWORD attributes) {
            if (!free || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
            const std::string entryPath = path + "\\" + name;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                const FileIdentity subfolder = SubfolderIdentity(entryPath, self);
                if (subfolder.known) free = PinProgramFiles(entryPath, subfolder);
                return;
            }
            if (!IsProgramFileName(name)) return;
            // Opening for writing, which the pin needs, refuses a read-only file.
            if (attributes & FILE_ATTRIBUTE_READONLY) ClearReadOnlyAt(entryPath, self);
            UniqueHandle pin = PinFile(entryPath, free);
            // A link shown as its target (Wine) stays out of the pins; the
            // removal reports it.
            if (!pin.IsValid() || !LiesIn(pin.Get(), self)) return;
            pins_.push_back({entryPath, std::move(pin)});
        });
        if (!free) pins_.clear();
        return free;
    }

    // The identity of the folder at `path` when it lies in `folder` itself;
    // not known for a link shown as its target (Wine), which the removal
    // reports.
    static FileIdentity SubfolderIdentity(const std::string& path, const FileIdentity& folder) {
        const UniqueHandle entry = OpenEntry(path, 0, kShareAll);
        if (!entry.IsValid() || !LiesIn(entry.Get(), folder)) return {};
        return IdentityOfOpen(entry.Get());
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
        inUse_ = path + (RunByAnotherProcess(path) ? std::string(kTextInUseByBrowser)
                                                   : kTextHeldOpen + std::string(" (error ") +
                                                         std::to_string(error) + ")");
        free = false;
        return pin;
    }

    // Clears the read-only attribute of the entry at `path` when it lies in
    // `folder` itself (never what a link leads to).
    static void ClearReadOnlyAt(const std::string& path, const FileIdentity& folder) {
        const UniqueHandle entry = OpenEntry(path, FILE_WRITE_ATTRIBUTES, kShareAll);
        if (entry.IsValid() && LiesIn(entry.Get(), folder)) ClearReadOnly(entry.Get());
    }

    Pin* FindPin(const std::string& path) {
        for (Pin& pin : pins_) {
            if (pin.handle.IsValid() && pin.path == path) return &pin;
        }
        return nullptr;
    }

    // Removes the folder at `path` (the folder `self`, in `parent`) with
    // everything in it.
    RemovalResult RemoveFolder(const std::string& path, const FileIdentity& self,
                               const FileIdentity& parent) {
        RemovalResult parts;
        ForEachEntry(path, [&](const std::string& name, DWORD attributes) {
            const std::string entryPath = path + "\\" + name;
            Pin* pin = FindPin(entryPath);
            const RemovalResult part = pin != nullptr ? Delete(pin->handle, entryPath, "file")
                                                      : Remove(entryPath, self, attributes);
            if (part.outcome == RemovalOutcome::Removed || part.outcome == RemovalOutcome::Missing)
                return;
            // A link left in the folder makes the folder one left for that reason.
            if (parts.details.empty() || part.outcome == RemovalOutcome::Failed)
                parts.outcome = part.outcome;
            parts.details.insert(parts.details.end(), part.details.begin(), part.details.end());
        });
        if (!parts.details.empty()) return parts;
        return DeleteEntry(path, parent, "folder");
    }

    const OwnImage* own_;
    FileIdentity ownIdentity_;
    std::string ownInTree_;  // where the tree holds this process's own image
    std::vector<Pin> pins_;
    bool pinned_ = false;
    std::string inUse_;
};

}  // namespace

RemovalResult RemoveEntry(const std::string& folder, const std::string& name, const OwnImage* own) {
    const std::string path = PathInFolder(folder, name);
    const FileIdentity identity = IdentityOf(folder);
    if (!identity.known) {
        return {RemovalOutcome::Failed,
                {path + ": " + ErrorText("its folder cannot be opened", GetLastError())}};
    }
    return TreeRemover(own).Remove(path, identity);
}

namespace {

// The target a link at `path` leads to, for the report.
std::string LinkTarget(const std::string& path) {
    // A junction opened as itself resolves to itself; followed, to its target.
    const UniqueHandle followed(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::string target = followed.IsValid() ? FinalPathOf(followed.Get()) : std::string();
    return target.empty() ? std::string("an unknown place") : target;
}

// Empty when the folder at `path` is a real folder of `parent` (or not
// there): opened as itself it is no reparse point, its listing shows none,
// and the file system places it in that very folder.
std::string LevelProblem(const std::string& path, const std::string& parent) {
    const UniqueHandle entry = OpenEntry(path, 0, kShareAll);
    if (!entry.IsValid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return path + ": " + ErrorText("cannot be opened", error);
    }
    const DWORD attributes = AttributesOf(entry.Get());
    const bool link = attributes == INVALID_FILE_ATTRIBUTES ||
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                      (ListedAttributes(path) & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!link && LiesIn(entry.Get(), IdentityOf(parent))) return {};
    return path + ": a link to " + LinkTarget(path) + ", so nothing in it is removed";
}

}  // namespace

std::string LinkedFolderProblem(const std::string& folder) {
    const std::string above = ContainingFolder(folder);
    if (above.empty()) return folder + ": not a full path";
    // A root (of a drive or a share) lies in no folder and is no link.
    const std::string aboveThat = ContainingFolder(above);
    const std::string problem = aboveThat.empty() ? std::string() : LevelProblem(above, aboveThat);
    return problem.empty() ? LevelProblem(folder, above) : problem;
}
