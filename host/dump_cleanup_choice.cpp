#include "host/dump_cleanup_choice.h"

#include <cwchar>

namespace {

bool Newer(std::uint64_t timeA, const wchar_t* nameA, std::uint64_t timeB, const wchar_t* nameB) {
    if (timeA != timeB) return timeA > timeB;
    return std::wcscmp(nameA, nameB) > 0;
}

}  // namespace

void NewestDumps::Offer(const wchar_t* name, std::uint64_t writeTime) {
    const std::size_t length = std::wcslen(name);
    if (length >= kDumpNameCapacity) return;
    std::size_t slot = count_;
    if (count_ == kDumpsKept - 1) {
        slot = Oldest();
        if (!Newer(writeTime, name, kept_[slot].writeTime, kept_[slot].name)) return;
    } else {
        ++count_;
    }
    kept_[slot].writeTime = writeTime;
    std::wmemcpy(kept_[slot].name, name, length + 1);
}

bool NewestDumps::Keeps(const wchar_t* name, std::uint64_t writeTime) const {
    if (count_ < kDumpsKept - 1) return true;
    const Key& oldest = kept_[Oldest()];
    return !Newer(oldest.writeTime, oldest.name, writeTime, name);
}

std::size_t NewestDumps::Oldest() const {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < count_; ++i) {
        if (Newer(kept_[oldest].writeTime, kept_[oldest].name, kept_[i].writeTime, kept_[i].name))
            oldest = i;
    }
    return oldest;
}

bool FormatPathInFolder(wchar_t* out, std::size_t capacity, const wchar_t* folder,
                        const wchar_t* name) {
    if (capacity == 0) return false;
    const std::size_t folderLength = std::wcslen(folder);
    const std::size_t nameLength = std::wcslen(name);
    if (folderLength + 1 + nameLength >= capacity) {
        out[0] = L'\0';
        return false;
    }
    std::wmemcpy(out, folder, folderLength);
    out[folderLength] = L'\\';
    std::wmemcpy(out + folderLength + 1, name, nameLength + 1);
    return true;
}
