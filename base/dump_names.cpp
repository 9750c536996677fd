#include "base/dump_names.h"

#include "base/ascii_text.h"

#include <cwchar>
#include <string>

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

bool IsDumpFileName(std::string_view name) {
    std::wstring wide;
    for (char c : name) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide.find(L'\0') == std::wstring::npos && IsDumpFileName(wide.c_str());
}

bool IsDumpFolderName(std::string_view name) {
    const std::wstring_view folder = kDumpFolderName;
    if (name.size() != folder.size()) return false;
    std::string narrow;
    for (wchar_t c : folder) narrow += static_cast<char>(c);
    return EqualsIgnoringAsciiCase(name, narrow);
}
