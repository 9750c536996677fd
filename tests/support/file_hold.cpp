/*
 * Holds a file open for a limited time and switches its read-only attribute. The constructor opens
 * the file, then starts a thread that waits on an event with the hold's duration as timeout. The
 * destructor sets that event to cut the wait short, so in both cases it is the thread that closes
 * the file.
 */
#include "support/file_hold.h"

namespace hold {

FileHold::FileHold(const std::string& path, std::chrono::milliseconds duration,
                   const std::string& bytes) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const HANDLE created = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (created != INVALID_HANDLE_VALUE) {
            WriteFile(created, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            // Created without sharing, so this handle must be closed before the file can be opened
            // again below.
            CloseHandle(created);
        }
    }
    file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD wait = static_cast<DWORD>(duration.count());
    releaser_ = std::thread([this, wait] {
        WaitForSingleObject(stop_, wait);
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    });
}

FileHold::~FileHold() {
    SetEvent(stop_);
    releaser_.join();
    // Closed only after the join, because the thread waits on this event.
    CloseHandle(stop_);
}

void SetReadOnly(const std::string& path, bool readOnly) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    const DWORD changed = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                   : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    SetFileAttributesA(path.c_str(), changed == 0 ? FILE_ATTRIBUTE_NORMAL : changed);
}

bool IsReadOnly(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace hold
