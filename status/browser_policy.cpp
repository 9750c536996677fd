#include "status/browser_policy.h"

#include <algorithm>

namespace {

constexpr char kUserLevelHosts[] = "NativeMessagingUserLevelHosts";
constexpr char kBlocklist[] = "NativeMessagingBlocklist";
constexpr char kAllowlist[] = "NativeMessagingAllowlist";
constexpr char kEveryHost[] = "*";

// One policy as the browser takes it: from the machine's hive when set
// there, else from the user's.
template <typename Value>
struct Effective {
    bool set = false;
    KeyPlace from = KeyPlace::Machine;
    Value value{};
    bool overridesUser = false;  // the user's hive sets it too, and loses
    Value userValue{};
};

template <typename Value>
Effective<Value> Pick(bool machineSet, const Value& machine, bool userSet, const Value& user) {
    Effective<Value> chosen;
    chosen.set = machineSet || userSet;
    chosen.from = machineSet ? KeyPlace::Machine : KeyPlace::User;
    chosen.value = machineSet ? machine : user;
    chosen.overridesUser = machineSet && userSet;
    chosen.userValue = user;
    return chosen;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

bool Lists(const Effective<std::vector<std::string>>& list, const std::string& name) {
    return list.set && std::find(list.value.begin(), list.value.end(), name) != list.value.end();
}

template <typename Value, typename Show>
std::string PolicyLine(const char* name, const Effective<Value>& policy, Show show) {
    if (!policy.set) return std::string(name) + ": not set";
    std::string line = std::string(name) + ": " + show(policy.value) + " (" + HiveName(policy.from);
    if (policy.overridesUser) {
        line += "; " + std::string(HiveName(KeyPlace::User)) + "'s " + show(policy.userValue) +
                " is overridden";
    }
    return line + ")";
}

std::string Number(unsigned long value) { return std::to_string(value); }

std::string Where(KeyPlace from, const BrowserPolicyFacts& policy) {
    return std::string(HiveName(from)) + "\\" + policy.keyPath;
}

// A machine's policy is the administrator's to change; the user's hive
// holds what the user (or a program of theirs) set.
std::string WhoChanges(KeyPlace from) {
    return IsMachineWide(from) ? "ask the administrator to " : "";
}

// The policies as the browser takes them, and what they do with the host.
struct PolicyDecision {
    Effective<unsigned long> userLevel;
    Effective<std::vector<std::string>> blocklist;
    Effective<std::vector<std::string>> allowlist;
    PolicyFate fate = PolicyFate::Starts;
    bool blockedByName = false;  // blocklisted by the host's own name, not only by "*"
    bool registered = false;     // in either hive
};

PolicyDecision DecidePolicy(const BrowserPolicyFacts& policy, const std::string& hostName,
                            const BrowserRegistrations& registrations) {
    const PolicyValues& machine = policy.machine;
    const PolicyValues& user = policy.user;
    PolicyDecision decision;
    decision.userLevel = Pick(machine.userLevelHostsSet, machine.userLevelHosts,
                              user.userLevelHostsSet, user.userLevelHosts);
    decision.blocklist = Pick(machine.blocklist.set, machine.blocklist.entries, user.blocklist.set,
                              user.blocklist.entries);
    decision.allowlist = Pick(machine.allowlist.set, machine.allowlist.entries, user.allowlist.set,
                              user.allowlist.entries);

    // The allowlist only lifts the blocklist: alone it restricts nothing.
    decision.blockedByName = Lists(decision.blocklist, hostName);
    const bool blocked = (decision.blockedByName || Lists(decision.blocklist, kEveryHost)) &&
                         !Lists(decision.allowlist, hostName);
    const bool userLevelOff = decision.userLevel.set && decision.userLevel.value == 0;
    decision.registered = registrations.user || registrations.machine;
    if (blocked) {
        decision.fate = PolicyFate::Blocklisted;
    } else if (userLevelOff && registrations.user && !registrations.machine) {
        decision.fate = PolicyFate::UserLevelIgnored;
    } else if (userLevelOff) {
        decision.fate = PolicyFate::StartsFromMachine;
    }
    return decision;
}

void WordBlocklisted(const PolicyDecision& decision, const BrowserPolicyFacts& policy,
                     const std::string& hostName, BrowserPolicyVerdict& verdict) {
    const std::string& browser = policy.browser;
    const std::string by =
        decision.blockedByName ? hostName : "\"" + std::string(kEveryHost) + "\"";
    const std::string where = Where(decision.blocklist.from, policy);
    verdict.lines.push_back(hostName + ": blocklisted by " + by +
                            " and not allowlisted: " + browser + " does not start it");
    if (!decision.registered) return;
    verdict.problem = browser + " policy: " + kBlocklist + " in " + where + " lists " + by +
                      " and " + hostName + " is not in " + kAllowlist + ": " + browser +
                      " does not start the host";
    verdict.fix = WhoChanges(decision.blocklist.from) + "add " + hostName + " to " + kAllowlist +
                  " (or take " + by + " off " + kBlocklist + ") in " + where + ", then restart " +
                  browser;
}

void WordUserLevelIgnored(const PolicyDecision& decision, const BrowserPolicyFacts& policy,
                          const std::string& hostName, BrowserPolicyVerdict& verdict) {
    const std::string& browser = policy.browser;
    const std::string where = Where(decision.userLevel.from, policy);
    verdict.lines.push_back(hostName + ": " + browser +
                            " ignores per-user registrations and the only one is in " +
                            HiveName(KeyPlace::User) + ": " + browser + " does not start it");
    verdict.problem = browser + " policy: " + kUserLevelHosts + " is 0 in " + where +
                      " and the host is registered for " + browser + " in " +
                      HiveName(KeyPlace::User) + " only: " + browser + " ignores that registration";
    verdict.fix =
        "run the installer as administrator, which registers the host for the "
        "whole machine too, or " +
        WhoChanges(decision.userLevel.from) + "set " + kUserLevelHosts + " to 1 in " + where +
        "; then restart " + browser;
}

// The report's lines for the policies and the decision, and with a fate
// that keeps the registered host from running, the problem and its fix.
BrowserPolicyVerdict WordPolicy(const PolicyDecision& decision, const BrowserPolicyFacts& policy,
                                const std::string& hostName) {
    BrowserPolicyVerdict verdict;
    verdict.fate = decision.fate;
    verdict.lines.push_back(PolicyLine(kUserLevelHosts, decision.userLevel, Number));
    verdict.lines.push_back(PolicyLine(kBlocklist, decision.blocklist, Joined));
    verdict.lines.push_back(PolicyLine(kAllowlist, decision.allowlist, Joined));
    const std::string& browser = policy.browser;
    switch (decision.fate) {
        case PolicyFate::Blocklisted: WordBlocklisted(decision, policy, hostName, verdict); break;
        case PolicyFate::UserLevelIgnored:
            WordUserLevelIgnored(decision, policy, hostName, verdict);
            break;
        case PolicyFate::StartsFromMachine:
            verdict.lines.push_back(hostName + ": " + browser +
                                    " reads machine-wide registrations only (per-user hosts "
                                    "are off)");
            break;
        case PolicyFate::Starts:
            verdict.lines.push_back(hostName + ": " + browser + " may start it");
    }
    return verdict;
}

}  // namespace

const char* ChromePolicyKeyPath() { return "Software\\Policies\\Google\\Chrome"; }
const char* EdgePolicyKeyPath() { return "Software\\Policies\\Microsoft\\Edge"; }

BrowserPolicyVerdict JudgeBrowserPolicy(const BrowserPolicyFacts& policy,
                                        const std::string& hostName,
                                        const BrowserRegistrations& registrations) {
    return WordPolicy(DecidePolicy(policy, hostName, registrations), policy, hostName);
}
