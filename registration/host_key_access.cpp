#include "registration/host_key_access.h"

HKEY KeyPlaceRoot(KeyPlace place) {
    return IsMachineWide(place) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

REGSAM KeyPlaceView(KeyPlace place) { return place == KeyPlace::Machine32 ? KEY_WOW64_32KEY : 0; }

LONG OpenHostKeyIn(KeyPlace place, const std::string& subkey, REGSAM access, UniqueHKey& key) {
    return RegOpenKeyExA(KeyPlaceRoot(place), subkey.c_str(), 0, access | KeyPlaceView(place),
                         key.Put());
}

bool ReadTextValue(HKEY key, const char* name, std::string& value) {
    // The size asked first may grow before the read: asked again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (RegGetValueA(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS) {
            return false;
        }
        // One more byte: an empty value may be stored without its terminator.
        std::string buffer(size + 1, '\0');
        size = static_cast<DWORD>(buffer.size());
        const LONG status =
            RegGetValueA(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return false;
        value = buffer.c_str();  // up to the terminating NUL
        return true;
    }
    return false;
}

bool ReadDefaultText(HKEY key, std::string& value) { return ReadTextValue(key, nullptr, value); }
