#include "registration/registration.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "base/win_handles.h"
#include "registration/host_keys.h"

namespace {

// A line of the registration's log: an error line or a plain one.
struct Line {
    std::string text;
    bool error = false;
};

void Write(const Line& line) {
    if (line.error) {
        LogError("%s", line.text.c_str());
    } else {
        LogMessage(line.text.c_str());
    }
}

struct ValueLines {
    Line machineWritten;
    Line machineFailed;
    Line userKeyFailed;
    Line userWritten;
    Line userFailed;
};

// The lines of Chrome's key name no browser; Edge's name Edge. A failed
// value write is an error line in the update's wording only.
ValueLines LinesFor(RegistrationWording wording, const char* browser) {
    const std::string named = browser == nullptr ? "" : std::string(browser) + " ";
    const bool update = wording == RegistrationWording::UpdateWording;
    ValueLines lines;
    lines.machineWritten = {"Successfully registered " + named + "to HKEY_LOCAL_MACHINE"};
    lines.userWritten = {"Successfully registered " + named + "to HKEY_CURRENT_USER"};
    lines.userKeyFailed = {"Failed to create the " + named + "registry key.", true};
    lines.machineFailed = {"Failed to register " + named + "to HKEY_LOCAL_MACHINE", update};
    lines.userFailed = {"Failed to register " + named + "to HKEY_CURRENT_USER", update};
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
        Write(WriteDefaultValue(key, manifestPath) ? lines.machineWritten : lines.machineFailed);
    }
    if (!OpenHostKey(HKEY_CURRENT_USER, subkey, key)) {
        Write(lines.userKeyFailed);
        return RegistrationOutcome::KeyNotCreated;
    }
    const bool written = WriteDefaultValue(key, manifestPath);
    Write(written ? lines.userWritten : lines.userFailed);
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
