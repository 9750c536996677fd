// The browser policies that decide whether Chrome or Edge may start the
// host at all, and what each browser does with the host under them.
//
// Both read their policies from Software\Policies\<vendor>\<browser> in the
// machine's hive and in the user's. Each policy is taken whole from the
// machine's hive when it is set there, else from the user's: machine policy
// outranks user policy in Chromium's policy merge, policy by policy (a
// machine blocklist does not hide a user's allowlist), and a list is never
// merged with the other hive's list.
#pragma once

#include "registration/host_keys.h"

#include <string>
#include <vector>

// A list policy: on Windows a subkey named after the policy, holding string
// values named "1", "2", ... (read up to the first name missing).
struct PolicyList {
    bool set = false;  // the subkey exists and holds at least entry "1"
    std::vector<std::string> entries;
};

// The policies one hive holds for one browser.
struct PolicyValues {
    bool userLevelHostsSet = false;  // NativeMessagingUserLevelHosts, a DWORD
    unsigned long userLevelHosts = 1;
    PolicyList blocklist;  // NativeMessagingBlocklist: host names, "*" for all
    PolicyList allowlist;  // NativeMessagingAllowlist
};

struct BrowserPolicyFacts {
    std::string browser;  // "Chrome", "Edge"
    std::string keyPath;  // below the hive: "Software\Policies\Google\Chrome"
    PolicyValues machine;
    PolicyValues user;
};

// Where the host is registered for the browser: the user's hive, the
// machine's (either view; the browsers read both).
struct BrowserRegistrations {
    bool user = false;
    bool machine = false;
};

// What the browser does with the host under its policies.
enum class PolicyFate {
    Starts,             // nothing stands in the way
    StartsFromMachine,  // per-user hosts are off; the machine's registration serves
    Blocklisted,        // blocklisted by name or "*", and not allowlisted
    UserLevelIgnored,   // per-user hosts are off and the user's hive holds the only registration
};

struct BrowserPolicyVerdict {
    PolicyFate fate = PolicyFate::Starts;
    std::vector<std::string> lines;  // for the report, without indent
    // Set when the policy keeps the registered host from running: where and
    // what, for the report's problems. A browser without any registration
    // has nothing to keep from running, so only its lines say so.
    std::string problem;
    std::string fix;  // with a problem: what removes it, in one line
};

// "Software\Policies\Google\Chrome" and "Software\Policies\Microsoft\Edge".
const char* ChromePolicyKeyPath();
const char* EdgePolicyKeyPath();

BrowserPolicyVerdict JudgeBrowserPolicy(const BrowserPolicyFacts& policy,
                                        const std::string& hostName,
                                        const BrowserRegistrations& registrations);
