// Renaming, replacing, copying, deleting and opening for writing the
// product's own files, through the holds of other programs: an operation
// refused by a hold that may pass (base/file_retry_policy.h) is tried again
// after a short wait, and a read-only attribute on the product's own file is
// cleared before the file is replaced or deleted (users and sync tools set
// it; Windows then refuses both). An operation that gives up logs the
// Windows error number and leaves it in GetLastError.
//
// Never on the way to the answer of a ping or an engine message: a start
// of a messaging host tries once (FileTries::Once).
#pragma once

#include "base/win_handles.h"

#include <windows.h>

#include <string>
#include <type_traits>

enum class FileTries {
    Patient,  // retried through the waits of the retry policy
    Once,     // one try: the caller comes back later (a later start)
};

// Runs `attempt` (returning ERROR_SUCCESS or the error of its try) until it
// succeeds, fails with an error that is no passing hold, or the waits are
// used up. The last error is returned, and left in GetLastError.
DWORD RetryWhileHeld(FileTries tries, DWORD (*attempt)(void*), void* context);

template <typename Attempt>
DWORD RetryWhileHeld(FileTries tries, Attempt&& attempt) {
    return RetryWhileHeld(
        tries,
        [](void* context) -> DWORD {
            return (*static_cast<std::remove_reference_t<Attempt>*>(context))();
        },
        &attempt);
}

// MoveFileExA with its flags; a read-only file at `to` loses the attribute
// when MOVEFILE_REPLACE_EXISTING replaces it.
bool MoveOwnFile(const std::string& from, const std::string& to, DWORD flags,
                 FileTries tries = FileTries::Patient);

// Copies `from` over `to` (replacing it); the copy is never read-only, even
// when `from` is.
bool CopyOwnFile(const std::string& from, const std::string& to);

// Deletes `path`, read-only or not; true also when there is no such file.
bool DeleteOwnFile(const std::string& path, FileTries tries = FileTries::Patient);

// Removes the empty folder `path`, read-only or not.
bool RemoveOwnFolder(const std::string& path);

// CreateFileA for writing (`disposition` CREATE_ALWAYS, CREATE_NEW, ...);
// a read-only file that it would overwrite loses the attribute first.
UniqueHandle CreateOwnFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);

// CreateFileA(OPEN_EXISTING) of one of the product's files, retried through
// passing holds; no attribute is changed.
UniqueHandle OpenOwnFile(const std::string& path, DWORD access, DWORD share);

// Writes what the system still caches of the file to the disk
// (FlushFileBuffers), whichever handle wrote it: a file is flushed before it
// takes its final name, as the rename's MOVEFILE_WRITE_THROUGH covers the
// rename alone, and after a power loss the name could otherwise hold zeros.
// `file` is open for writing; `path` names it in the line logged on failure.
bool FlushOwnFile(HANDLE file, const std::string& path);
// The same through a handle of its own, opened for writing.
bool FlushOwnFile(const std::string& path);
