// Another program holding one of the host's files, as a scanner, an indexer,
// a backup tool or a viewer does: the file open for reading with read
// sharing only, so that no one can write, rename, replace or delete it until
// the hold ends.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace hold {

class FileHold {
public:
    // Opens `path` (creating it with `bytes` when it is not there) and holds
    // it for `duration` from now, on a thread of its own; the destructor ends
    // the hold at the latest.
    FileHold(const std::string& path, std::chrono::milliseconds duration,
             const std::string& bytes = "held");
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    bool Held() const { return file_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;
    std::thread releaser_;
};

// Sets or clears the read-only attribute.
void SetReadOnly(const std::string& path, bool readOnly);
bool IsReadOnly(const std::string& path);

}  // namespace hold
