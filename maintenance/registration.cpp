#include "maintenance/registration.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "base/win_handles.h"
#include "maintenance/host_keys.h"

namespace {

struct ValueLines {
    const char* machineWritten;
    const char* machineFailed;
    const char* userWritten;
    const char* userFailed;
};

ValueLines LinesFor(RegistrationWording wording) {
    if (wording == RegistrationWording::UpdateWording) {
        return {"Successfully registered to HKEY_LOCAL_MACHINE",
                "\n**** Error: Failed to register to HKEY_LOCAL_MACHINE \n",
                "Successfully registered to HKEY_CURRENT_USER",
                "\n**** Error: Failed to register to HKEY_CURRENT_USER \n"};
    }
    return {
        "Successfully registered to HKEY_LOCAL_MACHINE", "Failed to register to HKEY_LOCAL_MACHINE",
        "Successfully registered to HKEY_CURRENT_USER", "Failed to register to HKEY_CURRENT_USER"};
}

// No view flag: the host is 64-bit, so HKLM\Software is the native view.
bool OpenHostKey(HKEY hive, const std::string& subkey, UniqueHKey& key) {
    return RegCreateKeyExA(hive, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                           nullptr, key.Put(), nullptr) == ERROR_SUCCESS;
}

// Sets the key's default value to the path and its NUL, then closes the key.
bool WriteDefaultValue(UniqueHKey& key, const char* manifestPath) {
    const DWORD size = static_cast<DWORD>(std::strlen(manifestPath) + 1);
    const LONG status = RegSetValueExA(key.Get(), nullptr, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(manifestPath), size);
    key.Reset();
    return status == ERROR_SUCCESS;
}

}  // namespace

RegistrationOutcome RegisterNativeHost(BrowserFamily family, const char* manifestPath,
                                       RegistrationWording wording) {
    const std::string subkey = HostKeyPath(family);
    const ValueLines lines = LinesFor(wording);
    UniqueHKey key;
    // Unelevated, the machine-wide key is denied; that is normal and silent.
    if (OpenHostKey(HKEY_LOCAL_MACHINE, subkey, key)) {
        LogMessage(WriteDefaultValue(key, manifestPath) ? lines.machineWritten
                                                        : lines.machineFailed);
    }
    if (!OpenHostKey(HKEY_CURRENT_USER, subkey, key)) {
        LogMessage("\n**** Error: Failed to create the registry key. \n");
        return RegistrationOutcome::KeyNotCreated;
    }
    const bool written = WriteDefaultValue(key, manifestPath);
    LogMessage(written ? lines.userWritten : lines.userFailed);
    return written ? RegistrationOutcome::Registered : RegistrationOutcome::ValueNotWritten;
}
