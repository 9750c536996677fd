// The names of the files an interrupted update or uninstall leaves behind,
// each carrying the id of the process that made it. Pure text logic: only
// names written exactly as the host writes them count, so a file of some
// other name (a user's "Vorelx64.dll.backup.old") is never taken for one.
// The update roads write these names; the clean-up and the uninstall read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class LeftoverKind {
    Staging,   // "<file>.<pid>.new": a received file, written and checked
    SetAside,  // "<file>.<pid>-<n>.old": a replaced engine, renamed aside
};

struct Leftover {
    LeftoverKind kind;
    uint32_t pid;
};

// `file` "Vorelx64.dll" (or a full path), process 1234, copy 0:
// "Vorelx64.dll.1234.new" and "Vorelx64.dll.1234-0.old".
std::string StagingName(std::string_view file, uint32_t pid);
std::string SetAsideName(std::string_view file, uint32_t pid, uint32_t copy);

// What `name` is among the forms above for the file `fileName`, letter case
// included; nothing for any other name ("Vorelx64.dll.1.OLD",
// "Vorelx64.dll.01.new", "VORELX64.DLL.2-0.old").
std::optional<Leftover> ParseLeftoverName(std::string_view name, std::string_view fileName);

// "corvanta-uninstall-1234.exe": where an uninstall run from inside the
// product folder moves its own image, in the roaming folder beside the
// product folder (in the temporary folder, for earlier versions).
std::string UninstallImageName(uint32_t pid);

// Matches every uninstall image name, and some others, in FindFirstFile.
inline constexpr char kUninstallImagePattern[] = "corvanta-uninstall-*.exe";

// The process id of an uninstall image name; nothing for any other name.
std::optional<uint32_t> ParseUninstallImageName(std::string_view name);

// True for a folder of the temporary folder that a host update ran its
// updater from and that may go: named as a version older than
// `runningVersion` (any version when `runningVersion` is empty), holding the
// updater `exeName` and besides it only its log `logName`, in any letter
// case ("2.0.1" with "corvanta-chrome-plugin.exe" and "native-corvanta.log"
// while 2.0.2 runs). A folder holding anything else is some other program's.
bool IsOldUpdaterFolder(std::string_view folderName, const std::vector<std::string>& entryNames,
                        std::string_view runningVersion, std::string_view exeName,
                        std::string_view logName);
