// Version and path queries shared by every subsystem (narrow, ANSI code page).
#pragma once

#include <string>

// The "CorvantaInternalVersion" value of the file's version resource; empty
// when the file, its version resource or the value is missing.
std::string GetFileInternalVersion(const char* path);

// The running executable's version from a process-wide cache; never null.
// An empty version is not cached: every call reads the file again.
const char* GetHostVersion();

// Folder of the running executable, without a trailing backslash. Points into
// a process-wide buffer rewritten by every call.
const char* GetModuleFolder();

// The roaming application-data folder followed by "\Corvanta" (not created).
std::string GetProductDataFolder();

// Creates the directory and its missing parents; true when it exists afterwards.
bool CreateDirectoryPath(const char* path);

// Full path of the running executable (GetModuleFileNameA), or empty.
std::string GetModulePath();

// Path of the engine library beside the running executable.
std::string GetEngineLibraryPath();

// The temporary folder, ending with a backslash; empty when GetTempPathA
// fails or the path does not fit in MAX_PATH.
std::string GetTemporaryFolder();
