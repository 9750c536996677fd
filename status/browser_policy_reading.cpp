#include "status/browser_policy_reading.h"

#include "base/win_handles.h"
#include "registration/host_key_access.h"

#include <windows.h>

#include <string>

namespace {

bool ValueExists(HKEY key, const std::string& name) {
    return RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The entries "1", "2", ... up to the first name missing, as the browsers
// read a list; an entry that is not a string is passed over.
PolicyList ReadList(HKEY policies, const char* name) {
    PolicyList list;
    UniqueHKey key;
    if (RegOpenKeyExA(policies, name, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) {
        return list;
    }
    for (int index = 1;; ++index) {
        const std::string entryName = std::to_string(index);
        if (!ValueExists(key.Get(), entryName)) break;
        std::string entry;
        if (ReadTextValue(key.Get(), entryName.c_str(), entry)) list.entries.push_back(entry);
    }
    // An empty subkey counts as no list, so that a user's list below it
    // still shows: better to name a block that might not bite than miss one.
    list.set = ValueExists(key.Get(), "1");
    return list;
}

PolicyValues ReadHive(KeyPlace place, const char* keyPath) {
    PolicyValues values;
    UniqueHKey key;
    // Software\Policies is one key for 32-bit and 64-bit programs alike: the
    // native view is the whole of it.
    if (OpenHostKeyIn(place, keyPath, KEY_QUERY_VALUE, key) != ERROR_SUCCESS) return values;
    DWORD number = 0;
    DWORD size = sizeof number;
    values.userLevelHostsSet =
        RegGetValueA(key.Get(), nullptr, "NativeMessagingUserLevelHosts", RRF_RT_REG_DWORD, nullptr,
                     &number, &size) == ERROR_SUCCESS;
    if (values.userLevelHostsSet) values.userLevelHosts = number;
    values.blocklist = ReadList(key.Get(), "NativeMessagingBlocklist");
    values.allowlist = ReadList(key.Get(), "NativeMessagingAllowlist");
    return values;
}

BrowserPolicyFacts ReadBrowser(const char* browser, const char* keyPath) {
    BrowserPolicyFacts facts;
    facts.browser = browser;
    facts.keyPath = keyPath;
    facts.machine = ReadHive(KeyPlace::Machine, keyPath);
    facts.user = ReadHive(KeyPlace::User, keyPath);
    return facts;
}

}  // namespace

std::vector<BrowserPolicyFacts> ReadBrowserPolicies() {
    return {ReadBrowser("Chrome", ChromePolicyKeyPath()), ReadBrowser("Edge", EdgePolicyKeyPath())};
}
