#include "base/crash_dump_files.h"

#include <algorithm>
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

bool IsPartialDumpFileName(const wchar_t* name) {
    const std::size_t length = std::wcslen(name);
    const std::size_t suffix = std::wcslen(kPartialDumpSuffix);
    if (length <= suffix || std::wcscmp(name + length - suffix, kPartialDumpSuffix) != 0)
        return false;
    return IsDumpFileName(std::wstring(name, length - suffix).c_str());
}

std::vector<CrashDumpEntry> DumpsWrittenAfter(const std::vector<CrashDumpEntry>& dumps,
                                              std::uint64_t since) {
    std::vector<CrashDumpEntry> after;
    for (const CrashDumpEntry& dump : dumps) {
        if (!dump.partial && dump.writeTime > since) after.push_back(dump);
    }
    return after;
}

std::string DescribeCrashDump(const CrashDumpEntry& dump) {
    std::string text =
        dump.name + " (" + dump.localTime + ", " + std::to_string(dump.size) + " bytes";
    if (dump.partial) text += ", incomplete: its writing never ended";
    return text + ")";
}

std::string DescribeCrashDumps(const std::vector<CrashDumpEntry>& dumps, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        const std::string next = (i == 0 ? "" : "; ") + DescribeCrashDump(dumps[i]);
        const std::size_t left = dumps.size() - i - 1;
        const std::string more = left == 0 ? "" : "; and " + std::to_string(left) + " more";
        if (i != 0 && text.size() + next.size() + more.size() > limit) {
            return text + "; and " + std::to_string(dumps.size() - i) + " more";
        }
        text += next;
    }
    return text;
}

void SortNewestFirst(std::vector<CrashDumpEntry>& dumps) {
    std::sort(dumps.begin(), dumps.end(), [](const CrashDumpEntry& a, const CrashDumpEntry& b) {
        if (a.writeTime != b.writeTime) return a.writeTime > b.writeTime;
        return a.name > b.name;
    });
}
