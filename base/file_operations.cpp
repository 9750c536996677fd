#include "base/file_operations.h"

#include "base/file_attributes.h"
#include "base/file_retry_policy.h"
#include "base/log.h"
#include "base/log_texts.h"

#include <type_traits>

namespace {

DWORD ErrorOf(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

// `what` names the operation in the line logged when it gives up.
DWORD Retry(FileTries tries, const char* what, const std::string& path, DWORD (*attempt)(void*),
            void* context) {
    const DWORD error = RetryWhileHeld(tries, attempt, context);
    if (error != ERROR_SUCCESS && tries == FileTries::Patient && IsPassingHoldError(error)) {
        LogError(kErrorFileStillHeld, what, path.c_str(),
                 static_cast<unsigned long>(AllRetryWaitsMilliseconds()),
                 static_cast<unsigned long>(error));
        SetLastError(error);
    }
    return error;
}

template <typename Attempt>
bool Retried(FileTries tries, const char* what, const std::string& path, Attempt&& attempt) {
    return Retry(
               tries, what, path,
               [](void* context) -> DWORD {
                   return (*static_cast<std::remove_reference_t<Attempt>*>(context))();
               },
               &attempt) == ERROR_SUCCESS;
}

}  // namespace

DWORD RetryWhileHeld(FileTries tries, DWORD (*attempt)(void*), void* context) {
    DWORD error = attempt(context);
    for (unsigned retry = 1;
         error != ERROR_SUCCESS && tries == FileTries::Patient && IsPassingHoldError(error);
         ++retry) {
        const auto wait = RetryWaitMilliseconds(retry);
        if (!wait) break;
        Sleep(*wait);
        error = attempt(context);
    }
    SetLastError(error);
    return error;
}

bool MoveOwnFile(const std::string& from, const std::string& to, DWORD flags, FileTries tries) {
    return Retried(tries, "rename", from + " to " + to, [&]() -> DWORD {
        if (flags & MOVEFILE_REPLACE_EXISTING) ClearReadOnly(to);
        return ErrorOf(MoveFileExA(from.c_str(), to.c_str(), flags));
    });
}

bool CopyOwnFile(const std::string& from, const std::string& to) {
    const bool copied = Retried(FileTries::Patient, "copy", from + " to " + to, [&]() -> DWORD {
        ClearReadOnly(to);
        return ErrorOf(CopyFileA(from.c_str(), to.c_str(), FALSE));
    });
    // CopyFile gives the copy the source's attributes.
    if (copied) ClearReadOnly(to);
    return copied;
}

bool DeleteOwnFile(const std::string& path, FileTries tries) {
    return Retried(tries, "delete", path, [&]() -> DWORD {
        ClearReadOnly(path);
        const DWORD error = ErrorOf(DeleteFileA(path.c_str()));
        return IsMissing(error) ? ERROR_SUCCESS : error;
    });
}

bool RemoveOwnFolder(const std::string& path) {
    return Retried(FileTries::Patient, "remove the folder", path, [&]() -> DWORD {
        ClearReadOnly(path);
        return ErrorOf(RemoveDirectoryA(path.c_str()));
    });
}

UniqueHandle CreateOwnFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    UniqueHandle file;
    Retried(FileTries::Patient, "open for writing", path, [&]() -> DWORD {
        if (disposition != CREATE_NEW) ClearReadOnly(path);
        file = UniqueHandle(CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.IsValid() ? ERROR_SUCCESS : GetLastError();
    });
    return file;
}

bool FlushOwnFile(HANDLE file, const std::string& path) {
    if (FlushFileBuffers(file)) return true;
    const DWORD error = GetLastError();
    LogError(kErrorFileNotFlushed, path.c_str(), static_cast<unsigned long>(error));
    SetLastError(error);
    return false;
}

bool FlushOwnFile(const std::string& path) {
    // Shared with every other reader and writer: the flush needs no hold.
    const UniqueHandle file =
        OpenOwnFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!file.IsValid()) {
        const DWORD error = GetLastError();
        LogError(kErrorFileNotFlushed, path.c_str(), static_cast<unsigned long>(error));
        SetLastError(error);
        return false;
    }
    return FlushOwnFile(file.Get(), path);
}

UniqueHandle OpenOwnFile(const std::string& path, DWORD access, DWORD share) {
    UniqueHandle file;
    Retried(FileTries::Patient, "open", path, [&]() -> DWORD {
        file = UniqueHandle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.IsValid() ? ERROR_SUCCESS : GetLastError();
    });
    return file;
}
