// The crash dumps in a dump folder, as the start's line about new dumps, the
// status report and a support collection read them.
#pragma once

#include "base/crash_dump_files.h"

#include <string>
#include <vector>

// "<folder>\crashdumps" for the folder of an executable.
std::string CrashDumpFolderIn(const std::string& executableFolder);

// The dumps in `dumpFolder`, whole ones and those whose writing never ended,
// newest first; only files named as the crash handler names them (folders
// and links left out). Empty when the folder is missing or cannot be
// listed.
std::vector<CrashDumpEntry> ListCrashDumps(const std::string& dumpFolder);
