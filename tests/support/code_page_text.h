// The test programs' paths are in the ANSI code page, as the harness reads
// them; the calls that take UTF-16 get them through here. Header only:
// the bundle's runner, which links no harness, uses it too.
#pragma once

#include <windows.h>

#include <string>

namespace support {

// `text` of the ANSI code page as UTF-16.
inline std::wstring WidenCodePageText(const std::string& text) {
    const int size = static_cast<int>(text.size());
    std::wstring wide(size == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0),
                      L'\0');
    if (!wide.empty()) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(),
                            static_cast<int>(wide.size()));
    }
    return wide;
}

}  // namespace support
