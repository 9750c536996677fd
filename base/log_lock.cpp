#include "base/log_lock.h"

#include "base/log_line.h"
#include "base/paths.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

// The one wait for another writer of the same log. Another host holds the
// lock for a few writes only; a holder that keeps it longer is stuck or
// hostile, and the lines then go in without the lock for a while rather
// than wait on it again and again. A writer that died holding the lock
// releases it (abandoned).
constexpr DWORD kLockWaitMs = 200;
constexpr ULONGLONG kWithoutLockMs = 10 * 1000;

// The process's user as SID text ("S-1-5-21-..."); empty when unknown.
std::string CurrentUserSid() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return {};
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    std::string text;
    char* sid = nullptr;
    if (GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    return text;
}

// Whether `lock` is owned by the user `sid`: a lock that another user made
// first under our name (to hold it, or to grant others access) is not ours.
bool OwnedBy(HANDLE lock, const std::string& sid) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(lock, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    char* text = nullptr;
    const bool same = ConvertSidToStringSidA(owner, &text) && sid == text;
    if (text != nullptr) LocalFree(text);
    LocalFree(descriptor);
    return same;
}

}  // namespace

LogFileLock::LogFileLock(const std::string& logPath) : sid_(CurrentUserSid()) {
    if (sid_.empty()) return;
    std::string full = GetFullPath(logPath);
    if (full.empty()) full = logPath;
    name_ = LogLockName(full, sid_);
}

// A lock named after the log's full path and the user, owned by the user and
// open to the user only (an installer's elevated retry is the same user).
// No other program of the session can take it; one that made an object of
// this name first, before us, is not taken for the lock.
void LogFileLock::Make() {
    const std::string sddl = "O:" + sid_ + "D:P(A;;GA;;;" + sid_ + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    lock_.Reset(CreateMutexA(&attributes, FALSE, name_.c_str()));
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    LocalFree(descriptor);
    if (lock_.IsValid() && existed && !OwnedBy(lock_.Get(), sid_)) lock_.Reset();
}

bool LogFileLock::Take() {
    if (name_.empty() || GetTickCount64() < withoutLockUntil_) return false;
    if (!lock_.IsValid()) Make();
    if (!lock_.IsValid()) return false;
    const DWORD wait = WaitForSingleObject(lock_.Get(), kLockWaitMs);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return true;
    withoutLockUntil_ = GetTickCount64() + kWithoutLockMs;
    return false;
}

void LogFileLock::Release() { ReleaseMutex(lock_.Get()); }
