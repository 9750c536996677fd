#include "installation/registration.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "base/win_handles.h"
#include "installation/host_keys.h"

namespace {

struct ValueLines {
    std::string machineWritten;
    std::string machineFailed;
    std::string userKeyFailed;
    std::string userWritten;
    std::string userFailed;
};

// Chrome's key keeps the lines it always had; Edge's are the same lines
// naming Edge.
ValueLines LinesFor(RegistrationWording wording, const char* browser) {
    const std::string named = browser == nullptr ? "" : std::string(browser) + " ";
    ValueLines lines;
    lines.machineWritten = "Successfully registered " + named + "to HKEY_LOCAL_MACHINE";
    lines.userWritten = "Successfully registered " + named + "to HKEY_CURRENT_USER";
    lines.userKeyFailed = "\n**** Error: Failed to create the " + named + "registry key. \n";
    if (wording == RegistrationWording::UpdateWording) {
        lines.machineFailed =
            "\n**** Error: Failed to register " + named + "to HKEY_LOCAL_MACHINE \n";
        lines.userFailed = "\n**** Error: Failed to register " + named + "to HKEY_CURRENT_USER \n";
    } else {
        lines.machineFailed = "Failed to register " + named + "to HKEY_LOCAL_MACHINE";
        lines.userFailed = "Failed to register " + named + "to HKEY_CURRENT_USER";
    }
    return lines;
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

// One key: machine-wide first (only logged), then per user.
RegistrationOutcome RegisterUnder(const std::string& subkey, const ValueLines& lines,
                                  const char* manifestPath) {
    UniqueHKey key;
    // Unelevated, the machine-wide key is denied; that is normal and silent.
    if (OpenHostKey(HKEY_LOCAL_MACHINE, subkey, key)) {
        LogMessage(
            (WriteDefaultValue(key, manifestPath) ? lines.machineWritten : lines.machineFailed)
                .c_str());
    }
    if (!OpenHostKey(HKEY_CURRENT_USER, subkey, key)) {
        LogMessage(lines.userKeyFailed.c_str());
        return RegistrationOutcome::KeyNotCreated;
    }
    const bool written = WriteDefaultValue(key, manifestPath);
    LogMessage((written ? lines.userWritten : lines.userFailed).c_str());
    return written ? RegistrationOutcome::Registered : RegistrationOutcome::ValueNotWritten;
}

// The outcome that needs the most: a key not created before a value not written.
RegistrationOutcome Worse(RegistrationOutcome a, RegistrationOutcome b) {
    if (a == RegistrationOutcome::KeyNotCreated || b == RegistrationOutcome::KeyNotCreated) {
        return RegistrationOutcome::KeyNotCreated;
    }
    return a == RegistrationOutcome::Registered ? b : a;
}

}  // namespace

RegistrationOutcome RegisterNativeHost(BrowserFamily family, const char* manifestPath,
                                       RegistrationWording wording) {
    RegistrationOutcome outcome =
        RegisterUnder(HostKeyPath(family), LinesFor(wording, nullptr), manifestPath);
    if (family == BrowserFamily::Chromium) {
        outcome = Worse(outcome,
                        RegisterUnder(EdgeHostKeyPath(), LinesFor(wording, "Edge"), manifestPath));
    }
    return outcome;
}
