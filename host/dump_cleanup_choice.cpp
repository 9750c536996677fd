#include "host/dump_cleanup_choice.h"

#include <cwchar>

namespace {

// Reads "-<decimal>" (or "--<decimal>" when negative) backwards from `end`,
// not before `begin`: returns where its leading hyphen stands, or nullptr.
const wchar_t* HyphenBeforeNumber(const wchar_t* begin, const wchar_t* end, std::size_t exactDigits,
                                  bool mayBeNegative) {
    const wchar_t* at = end;
    std::size_t digits = 0;
    while (at > begin && at[-1] >= L'0' && at[-1] <= L'9') {
        --at;
        ++digits;
    }
    if (digits == 0 || (exactDigits != 0 && digits != exactDigits)) return nullptr;
    if (at == begin || at[-1] != L'-') return nullptr;
    --at;
    // "-%ld" of a negative id gives "--880": the separator, then the sign.
    // The field before an id ends in a digit, so a second hyphen is a sign.
    if (mayBeNegative && at > begin && at[-1] == L'-') --at;
    return at;
}

bool EndsWith(const wchar_t* begin, const wchar_t* end, const wchar_t* suffix) {
    const std::size_t length = std::wcslen(suffix);
    return static_cast<std::size_t>(end - begin) >= length &&
           std::wmemcmp(end - length, suffix, length) == 0;
}

bool Newer(std::uint64_t timeA, const wchar_t* nameA, std::uint64_t timeB, const wchar_t* nameB) {
    if (timeA != timeB) return timeA > timeB;
    return std::wcscmp(nameA, nameB) > 0;
}

}  // namespace

bool IsDumpFileName(const wchar_t* name) {
    const wchar_t* begin = name;
    const wchar_t* end = name + std::wcslen(name);
    constexpr wchar_t kExtension[] = L".dmp";
    if (!EndsWith(begin, end, kExtension)) return false;
    end -= std::wcslen(kExtension);
    // From the end: thread id, process id, time, date; then "-x64" and the
    // version before it.
    const struct {
        std::size_t digits;
        bool negative;
    } numbers[] = {{0, true}, {0, true}, {6, false}, {8, false}};
    for (const auto& number : numbers) {
        end = HyphenBeforeNumber(begin, end, number.digits, number.negative);
        if (end == nullptr) return false;
    }
    return EndsWith(begin, end, L"-x64");
}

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
