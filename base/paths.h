// The folders the host works in, and creating a folder path (narrow, ANSI
// code page).
//
// Every path here comes from Windows whole or not at all: each is asked for
// in UTF-16 with room to grow, and given in the ANSI code page (UTF-8 for
// this host, which declares it), where a path of 122 UTF-16 characters can
// take 302 bytes. A path cut short would name another file or folder.
#pragma once

#include <optional>
#include <string>

// Full path of the running executable's own file (the module, never
// argument 0, which holds whatever text the program was started by), or
// empty when Windows cannot give it whole or the code page cannot hold it.
std::string GetModulePath();

// Folder of the running executable, without a trailing backslash; empty
// when GetModulePath is.
std::string GetModuleFolder();

// The roaming application-data folder followed by "\Corvanta" (not
// created); nothing when the roaming folder is not the full path of an
// existing folder (a redirected folder on a server that is offline): the
// product is never put anywhere else.
std::optional<std::string> GetProductDataFolder();

// Creates the directory and its missing parents; true when it exists afterwards.
bool CreateDirectoryPath(const char* path);

// Path of the engine library beside the running executable; empty when the
// executable's folder is not known.
std::string GetEngineLibraryPath();

// The temporary folder, ending with a backslash; empty when Windows gives
// none.
std::string GetTemporaryFolder();

// The full form of `path` (GetFullPathNameA), whole; empty on failure.
std::string GetFullPath(const std::string& path);

// The image file of the process `process` (a HANDLE with
// PROCESS_QUERY_LIMITED_INFORMATION), whole; empty when it cannot be had.
std::string GetProcessImagePath(void* process);

// The path of the open file or folder `handle` (GetFinalPathNameByHandle,
// DOS volume names, the "\\?\" prefix kept), whole; empty on failure.
std::string GetFinalPath(void* handle);

// `length` UTF-16 units of a path in the ANSI code page; empty when the
// code page cannot hold one of its characters (the text would name
// another file).
std::string NarrowPath(const wchar_t* path, size_t length);
