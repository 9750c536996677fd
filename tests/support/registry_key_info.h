// What a test or the bundle's runner asks of a registry key before it
// removes what it made. Header only, like code_page_text.h.
#pragma once

#include <windows.h>

#include <string>

namespace support {

// Whether the key `path` under `root` (in the registry view `view`, 0 for
// the process's own) exists and holds neither values nor subkeys.
inline bool RegistryKeyIsEmpty(HKEY root, const std::string& path, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD subkeys = 0, values = 0;
    const bool empty =
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0;
    RegCloseKey(key);
    return empty;
}

}  // namespace support
