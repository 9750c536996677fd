#include "installation/folder_names.h"

#include <array>
#include <cctype>

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A port number of COM and LPT: 0 to 9, or the superscripts 1, 2 and 3,
// which Windows counts as digits there (one byte in Windows-1252, two in
// UTF-8).
bool IsPortNumber(std::string_view text) {
    if (text.size() == 1) {
        const char c = text[0];
        return (c >= '0' && c <= '9') || c == '\xB9' || c == '\xB2' || c == '\xB3';
    }
    return text == "\xC2\xB9" || text == "\xC2\xB2" || text == "\xC2\xB3";
}

// The device names are judged on the text before the first dot, without the
// spaces that end it: "nul.txt" and "NUL .2" open the null device.
bool IsReservedDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                                 "NUL", "CONIN$", "CONOUT$"};
    for (const std::string_view device : kDevices) {
        if (SameLetters(base, device)) return true;
    }
    if (base.size() < 4) return false;
    const std::string_view prefix = base.substr(0, 3);
    return (SameLetters(prefix, "COM") || SameLetters(prefix, "LPT")) &&
           IsPortNumber(base.substr(3));
}

// "PROGRA~1": a tilde and a digit may be another folder's 8.3 alias.
bool HasShortNameForm(std::string_view name) {
    for (size_t at = name.find('~'); at != std::string_view::npos; at = name.find('~', at + 1)) {
        if (at + 1 < name.size() && name[at + 1] >= '0' && name[at + 1] <= '9') return true;
    }
    return false;
}

bool HoldsForbiddenCharacter(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return name.find_first_of("\\/:<>\"|?*") != std::string_view::npos;
}

}  // namespace

bool IsSingleFolderName(std::string_view name) {
    if (name.empty() || HoldsForbiddenCharacter(name)) return false;
    // Covers "." and "..", and every name of dots only.
    if (name.back() == '.' || name.back() == ' ') return false;
    return !IsReservedDeviceName(name) && !HasShortNameForm(name);
}
