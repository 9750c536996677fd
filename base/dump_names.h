// The names the crash handler gives its dumps and their folder (pure,
// UTF-16 on Windows), shared by the handler, its clean-up of old dumps and
// the clean-up of the folders that host updates leave in the temporary
// folder, which knows an updater's dumps by them.
#pragma once

#include <string_view>

// The dump folder beside the executable, and the form of a dump's file name.
// Both stay as dumps have always been named and placed, so that whatever
// looks for a user's dumps (by folder, version, platform, local time and
// ids, the ids written as the system's signed "%ld" shows them) still finds
// and orders them.
constexpr wchar_t kDumpFolderName[] = L"crashdumps";
constexpr wchar_t kDumpFileNameFormat[] = L"%ls\\%ls-%ls-%04d%02d%02d-%02d%02d%02d-%ld-%ld.dmp";

// True when `name`, a file name without folder, is one the crash handler
// writes (kDumpFileNameFormat): "<version>-x64-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp",
// the version any text (empty too), the ids decimal and possibly negative;
// e.g. "2.1.0.7-x64-20240305-091502-4120-880.dmp". The clean-ups remove no
// other file of a dump folder. Uses no heap (the crash handler calls it).
bool IsDumpFileName(const wchar_t* name);

// The same for a name as the ANSI listings give it. The form is ASCII, so
// each byte stands for one character.
bool IsDumpFileName(std::string_view name);

// True for the dump folder's name in any letter case, as Windows matches it.
bool IsDumpFolderName(std::string_view name);
