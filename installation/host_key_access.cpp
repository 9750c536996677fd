#include "installation/host_key_access.h"

HKEY KeyPlaceRoot(KeyPlace place) {
    return IsMachineWide(place) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

REGSAM KeyPlaceView(KeyPlace place) { return place == KeyPlace::Machine32 ? KEY_WOW64_32KEY : 0; }

LONG OpenHostKeyIn(KeyPlace place, const std::string& subkey, REGSAM access, UniqueHKey& key) {
    return RegOpenKeyExA(KeyPlaceRoot(place), subkey.c_str(), 0, access | KeyPlaceView(place),
                         key.Put());
}

bool ReadDefaultText(HKEY key, std::string& value) {
    char buffer[2048] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueA(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    value = buffer;
    return true;
}
