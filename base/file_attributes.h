#pragma once

// The read-only mark of the product's own files. Nothing here logs: the log
// itself clears the mark on its files before it opens them.

#include <windows.h>

#include <string>

// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND: the file is not there.
bool IsMissing(DWORD error);

// Clears the read-only attribute of `path` (not following a link); true
// when the file is now writable or does not exist.
bool ClearReadOnly(const std::string& path);
// The same through an open handle (opened with FILE_WRITE_ATTRIBUTES).
bool ClearReadOnly(HANDLE handle);
