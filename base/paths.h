// The folders the host works in, and creating a folder path (narrow, ANSI
// code page).
#pragma once

#include <string>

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
