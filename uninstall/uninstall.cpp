#include "uninstall/uninstall.h"

#include "base/directory_listing.h"
#include "base/elevated_run.h"
#include "base/file_identity.h"
#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/path_text.h"
#include "base/paths.h"
#include "base/win_handles.h"
#include "installation/deployment_layout.h"
#include "product_files/folder_removal.h"
#include "product_files/leftover_files.h"
#include "product_files/product_entries.h"
#include "registration/host_key_access.h"
#include "registration/host_keys.h"
#include "uninstall/uninstall_report.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// How long the first instance waits for its elevated retry.
constexpr DWORD kElevatedWaitMilliseconds = 60000;

struct HostKey {
    KeyPlace place;
    std::string subkey;
    std::string label;  // hive name, backslash, subkey
};

std::vector<HostKey> AllHostKeys() {
    std::vector<HostKey> keys;
    for (BrowserFamily family : {BrowserFamily::Chromium, BrowserFamily::Firefox}) {
        for (const std::string& subkey : HostKeyPaths(family)) {
            for (KeyPlace place : kKeyPlaces) {
                keys.push_back({place, subkey, HostKeyLabel(place, subkey)});
            }
        }
    }
    return keys;
}

bool KeyExists(const HostKey& key) {
    UniqueHKey opened;
    return OpenHostKeyIn(key.place, key.subkey, KEY_QUERY_VALUE, opened) == ERROR_SUCCESS;
}

// The key's default value when it is a REG_SZ text.
bool ReadDefaultValue(const HostKey& key, std::string& value) {
    UniqueHKey opened;
    return OpenHostKeyIn(key.place, key.subkey, KEY_QUERY_VALUE, opened) == ERROR_SUCCESS &&
           ReadDefaultText(opened.Get(), value);
}

// The tree call takes the view from the key it is handed, never from the
// subkey's path: the key is opened in its place first, emptied, and then
// deleted in that same view.
LONG DeleteHostKey(const HostKey& key) {
    UniqueHKey opened;
    LONG status =
        OpenHostKeyIn(key.place, key.subkey,
                      DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE, opened);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    status = RegDeleteTreeA(opened.Get(), nullptr);
    opened.Reset();
    if (status != ERROR_SUCCESS) return status;
    return RegDeleteKeyExA(KeyPlaceRoot(key.place), key.subkey.c_str(), KeyPlaceView(key.place), 0);
}

class Uninstaller {
public:
    Uninstaller(std::string productFolder, bool retryAllowed)
        : productFolder_(std::move(productFolder)), retryAllowed_(retryAllowed) {}

    void RemoveRegistrations(const ArgumentVector& args) {
        std::vector<HostKey> denied;
        for (const HostKey& key : AllHostKeys()) {
            if (!RemoveRegistration(key)) denied.push_back(key);
        }
        if (denied.empty()) return;
        if (retryAllowed_) RetryElevated(args);
        for (const HostKey& key : denied) {
            if (KeyExists(key)) {
                Left("registry key " + key.label + " (needs administrator rights)");
            } else {
                Removed("registry key " + key.label);
            }
        }
    }

    void RemoveFiles() {
        if (!IdentityOf(productFolder_).known) {
            LogFormatted(kLogNothingToRemove, productFolder_.c_str());
            return;
        }
        LeaveProductFolder();
        // The manifests first: browsers stop finding the host before its
        // executables go.
        for (bool manifests : {true, false}) {
            for (const auto& [name, isDirectory] : ListEntries()) {
                const ProductEntry kind =
                    ClassifyProductEntry(name, isDirectory, HoldsDeployedHost(name, isDirectory));
                if ((kind == ProductEntry::Manifest) != manifests) continue;
                RemoveProductEntry(name, kind);
            }
        }
        RemoveProductFolderIfEmpty();
    }

    // Every host update's updater folder in the temporary folder, whichever
    // version it was.
    void RemoveUpdaterFolders() {
        const std::string temporary = GetTemporaryFolder();
        if (temporary.empty()) return;
        const UpdaterFolderRemoval removal = RemoveOldUpdaterFolders(temporary, std::string());
        for (const std::string& folder : removal.removed) Removed(folder);
        for (const std::string& detail : removal.left) Left(detail);
    }

    const UninstallTally& Tally() const { return tally_; }

    // False, with the reason tallied as left, when the product folder is not
    // known (the roaming folder is not available: a value naming
    // "\Corvanta\..." would pass for one of the product's) or it or the
    // folder above it is a link.
    bool ProductFolderIsReal() {
        if (productFolder_.empty()) {
            Left("everything (the roaming application-data folder is not available)");
            return false;
        }
        const std::string problem = LinkedFolderProblem(productFolder_);
        if (problem.empty()) return true;
        Left(problem);
        return false;
    }

private:
    // False when the key is the product's and its removal needs
    // administrator rights; everything else is tallied here.
    bool RemoveRegistration(const HostKey& key) {
        if (!KeyExists(key)) return true;
        std::string value;
        if (!ReadDefaultValue(key, value) || !IsPathBelowFolder(value, productFolder_)) {
            const std::string named = value.empty() ? "no manifest" : "\"" + value + "\"";
            LogFormatted(kLogLeftRegistryKey, key.label.c_str(), named.c_str(),
                         productFolder_.c_str());
            tally_.foreign.push_back("registry key " + key.label + " (names " + named + ")");
            return true;
        }
        const LONG status = DeleteHostKey(key);
        if (status == ERROR_ACCESS_DENIED && IsMachineWide(key.place)) return false;
        if (status == ERROR_SUCCESS) {
            Removed("registry key " + key.label);
        } else {
            Left("registry key " + key.label + " (error " + std::to_string(status) + ")");
        }
        return true;
    }

    // The machine-wide keys need administrator rights: the same executable
    // runs again elevated, removes what it can and ends; this instance waits
    // for it and then looks at the keys again. Only when the retry runs as
    // this same user: another user's would work out another product folder.
    // It is told this user and this product folder, and acts only for them.
    void RetryElevated(const ArgumentVector& args) const {
        const RetryChoice choice = ChooseElevatedRetry(OwnTokenKind());
        if (!choice.retry) {
            LogFormatted(kLogNoElevatedRetry, choice.reason);
            return;
        }
        LogMessage(kLogUninstallRetryElevated);
        const std::string parameters =
            "--uninstall --elevated" + BuildRequestParameters(productFolder_, OwnUserSid());
        const ElevatedRun run =
            RunElevated(args.values[0], parameters, ElevatedStart::ReportedByShell);
        if (run.started) WaitForExitCode(run, kElevatedWaitMilliseconds);
    }

    // Started from inside the product folder (the deployed host, run by the
    // product's uninstaller), this process holds two things there: its
    // current folder, which no one can remove while it is current, and its
    // own image, which it cannot delete while it runs but can rename. The
    // current folder goes to the temporary folder at once; the image only
    // once its folder is known to be free (see MoveOwnImageAway).
    void LeaveProductFolder() const {
        const std::string temporary = GetTemporaryFolder();
        if (temporary.empty()) return;
        SetCurrentDirectoryA(temporary.c_str());
        // Where earlier versions set their images aside.
        RemoveAbandonedUninstallImages(temporary);
    }

    // The image is renamed beside the product folder, into the roaming
    // folder: the same volume (the product folder is no link, so no mount
    // point either), where a rename cannot fail for the distance, as one to
    // a temporary folder on another volume does. Hidden there, it stays
    // until the next start of a host removes it (see
    // RemoveAbandonedUninstallImages); the product folder itself can go.
    bool MoveOwnImageAway(const std::string& image) const {
        const std::string roaming = ContainingFolder(productFolder_);
        if (roaming.empty()) return false;
        const std::string moved = PathInFolder(roaming, UninstallImageName(GetCurrentProcessId()));
        if (!MoveOwnFile(image, moved, MOVEFILE_REPLACE_EXISTING)) return false;
        SetFileAttributesA(moved.c_str(), FILE_ATTRIBUTE_HIDDEN);
        LogFormatted("Moved the running executable out of the product folder to %s", moved.c_str());
        CloseLogFile();  // the log lies in the folder about to go
        return true;
    }

    std::vector<std::pair<std::string, bool>> ListEntries() const {
        std::vector<std::pair<std::string, bool>> entries;
        ForEachListedEntry(productFolder_ + "\\*", [&entries](const WIN32_FIND_DATAA& found) {
            entries.emplace_back(found.cFileName,
                                 (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        });
        return entries;
    }

    bool HoldsDeployedHost(const std::string& name, bool isDirectory) const {
        if (!isDirectory) return false;
        const std::string exe = productFolder_ + "\\" + name + "\\" + kHostExeName;
        const DWORD attributes = GetFileAttributesA(exe.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    void RemoveProductEntry(const std::string& name, ProductEntry kind) {
        const std::string path = productFolder_ + "\\" + name;
        if (kind == ProductEntry::Foreign) {
            LogFormatted("Left %s: not written by Corvanta", path.c_str());
            tally_.foreign.push_back(path);
            return;
        }
        // This process's log stays open between lines, and may lie in the
        // folder about to go (run from the deployed copy): a held handle
        // would keep that folder. The next line opens the log again.
        CloseLogFile();
        const OwnImage own{GetModulePath(),
                           [this](const std::string& image) { return MoveOwnImageAway(image); }};
        const RemovalResult result = RemoveEntry(productFolder_, name, &own);
        switch (result.outcome) {
            case RemovalOutcome::Removed: Removed(path); break;
            case RemovalOutcome::Missing: break;
            case RemovalOutcome::InUse:
            case RemovalOutcome::LinkLeft:
            case RemovalOutcome::Failed:
                for (const std::string& detail : result.details) Left(detail);
                break;
        }
    }

    // What stays in the folder was tallied already.
    void RemoveProductFolderIfEmpty() {
        if (!ListEntries().empty()) return;
        if (RemoveOwnFolder(productFolder_)) {
            Removed(productFolder_);
        } else {
            Left(productFolder_ + " (error " + std::to_string(GetLastError()) + ")");
        }
    }

    void Removed(const std::string& item) {
        LogFormatted(kLogRemoved, item.c_str());
        tally_.removed.push_back(item);
    }

    void Left(const std::string& item) {
        LogError(kErrorLeft, item.c_str());
        tally_.left.push_back(item);
    }

    const std::string productFolder_;
    const bool retryAllowed_;
    UninstallTally tally_;
};

// Empty when the elevated retry started by `args` may act: run as the user
// who asked, for exactly the product folder it works out itself.
std::string RefusalOfElevatedRetry(const ArgumentVector& args, const std::string& productFolder) {
    ElevatedRequest request = ReadRequest(args);
    request.ownSid = OwnUserSid();
    request.ownFolder = productFolder;
    return RefusalOfElevatedRequest(request);
}

}  // namespace

int RunUninstall(const ArgumentVector& args) {
    const bool elevatedRetry = HasSwitch(args, "--elevated");
    const bool quiet = HasSwitch(args, "--quiet") || elevatedRetry;
    LogMessage("Uninstalling...");
    const std::string productFolder = GetProductDataFolder().value_or(std::string());
    if (elevatedRetry) {
        const std::string refusal = RefusalOfElevatedRetry(args, productFolder);
        if (!refusal.empty()) {
            LogError(kErrorElevatedRequestRefused, refusal.c_str());
            LogFormatted(kLogUninstallFinished, 1);
            return 1;
        }
    }
    Uninstaller uninstaller(productFolder, !elevatedRetry);
    // Through a linked product folder every removal would reach the link's
    // target: nothing goes, not even the keys that name manifests there.
    if (uninstaller.ProductFolderIsReal()) {
        uninstaller.RemoveRegistrations(args);
        // The retry is there for the machine-wide keys; the files are the
        // first instance's, which reports them.
        if (!elevatedRetry) {
            uninstaller.RemoveFiles();
            uninstaller.RemoveUpdaterFolders();
        }
    }
    const UninstallTally& tally = uninstaller.Tally();
    const int code = UninstallExitCode(tally);
    LogFormatted(kLogUninstallFinished, code);
    if (!quiet) {
        const bool failed = code != 0;
        MessageBoxA(nullptr, UninstallSummaryText(tally).c_str(),
                    failed ? kUninstallErrorCaption : kUninstallCaption,
                    MB_OK | (failed ? MB_ICONERROR : MB_ICONINFORMATION));
    }
    return code;
}
