#include "status/browser_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kHost = "com.x.host";

PolicyList List(std::vector<std::string> entries) { return PolicyList{true, std::move(entries)}; }

PolicyValues UserLevelHosts(unsigned long value) {
    PolicyValues values;
    values.userLevelHostsSet = true;
    values.userLevelHosts = value;
    return values;
}

struct PolicyCase {
    const char* name;
    const char* browser;
    PolicyValues machine;
    PolicyValues user;
    BrowserRegistrations registrations;
    PolicyFate fate;
    std::string problem;             // empty: none
    std::vector<std::string> parts;  // lines the report must hold
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class BrowserPolicy : public testing::TestWithParam<PolicyCase> {};

TEST_P(BrowserPolicy, DecidesWhatTheBrowserDoes) {
    const PolicyCase& c = GetParam();
    BrowserPolicyFacts facts;
    facts.browser = c.browser;
    facts.keyPath = std::string(c.browser) == "Edge" ? EdgePolicyKeyPath() : ChromePolicyKeyPath();
    facts.machine = c.machine;
    facts.user = c.user;
    const BrowserPolicyVerdict verdict = JudgeBrowserPolicy(facts, kHost, c.registrations);
    EXPECT_EQ(verdict.fate, c.fate);
    EXPECT_EQ(verdict.problem, c.problem);
    // Every problem carries its fix, and only a problem does.
    EXPECT_EQ(verdict.fix.empty(), verdict.problem.empty()) << verdict.fix;
    for (const std::string& part : c.parts) {
        EXPECT_NE(std::find(verdict.lines.begin(), verdict.lines.end(), part), verdict.lines.end())
            << "missing line: " << part << "\nfirst line: " << verdict.lines.front();
    }
}

const BrowserRegistrations kBoth{true, true};
const BrowserRegistrations kUserOnly{true, false};
const BrowserRegistrations kMachineOnly{false, true};

PolicyValues Blocking(std::vector<std::string> blocklist, std::vector<std::string> allowlist = {}) {
    PolicyValues values;
    values.blocklist = List(std::move(blocklist));
    if (!allowlist.empty()) values.allowlist = List(std::move(allowlist));
    return values;
}

PolicyValues AllowlistOnly() {
    PolicyValues values;
    values.allowlist = List({"com.other.host"});
    return values;
}

const std::string kChromeBlockedByStar =
    "Chrome policy: NativeMessagingBlocklist in "
    "HKEY_CURRENT_USER\\Software\\Policies\\Google\\Chrome lists \"*\" and com.x.host is not in "
    "NativeMessagingAllowlist: Chrome does not start the host";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserPolicy,
    testing::Values(
        PolicyCase{"NoneSet",
                   "Chrome",
                   {},
                   {},
                   kBoth,
                   PolicyFate::Starts,
                   "",
                   {"NativeMessagingUserLevelHosts: not set", "NativeMessagingBlocklist: not set",
                    "NativeMessagingAllowlist: not set", "com.x.host: Chrome may start it"}},
        PolicyCase{"BlocklistedByName",
                   "Chrome",
                   Blocking({"com.a", "com.x.host"}),
                   {},
                   kBoth,
                   PolicyFate::Blocklisted,
                   "Chrome policy: NativeMessagingBlocklist in "
                   "HKEY_LOCAL_MACHINE\\Software\\Policies\\Google\\Chrome lists com.x.host and "
                   "com.x.host is not in NativeMessagingAllowlist: Chrome does not start the host",
                   {"NativeMessagingBlocklist: com.a, com.x.host (HKEY_LOCAL_MACHINE)",
                    "com.x.host: blocklisted by com.x.host and not allowlisted: Chrome does not "
                    "start it"}},
        // A name that merely starts like ours is another host.
        PolicyCase{"OtherNamesBlocklisted",
                   "Chrome",
                   Blocking({"com.x", "com.x.host.firefox", "com.x.hos"}),
                   {},
                   kBoth,
                   PolicyFate::Starts,
                   "",
                   {"com.x.host: Chrome may start it"}},
        PolicyCase{"BlocklistedByStar",
                   "Chrome",
                   {},
                   Blocking({"*"}),
                   kBoth,
                   PolicyFate::Blocklisted,
                   kChromeBlockedByStar,
                   {"NativeMessagingBlocklist: * (HKEY_CURRENT_USER)"}},
        // An allowlist naming other hosts does not lift the block on ours.
        PolicyCase{"StarBlockedOtherHostAllowed",
                   "Chrome",
                   {},
                   Blocking({"*"}, {"com.other.host"}),
                   kBoth,
                   PolicyFate::Blocklisted,
                   kChromeBlockedByStar,
                   {}},
        PolicyCase{"StarBlockedOurNameAllowed",
                   "Chrome",
                   Blocking({"*"}, {"com.other.host", "com.x.host"}),
                   {},
                   kBoth,
                   PolicyFate::Starts,
                   "",
                   {"NativeMessagingAllowlist: com.other.host, com.x.host (HKEY_LOCAL_MACHINE)",
                    "com.x.host: Chrome may start it"}},
        // The allowlist also lifts a block by name.
        PolicyCase{"NameBlockedAndAllowed",
                   "Edge",
                   Blocking({"com.x.host"}, {"com.x.host"}),
                   {},
                   kBoth,
                   PolicyFate::Starts,
                   "",
                   {}},
        PolicyCase{"AllowlistWithoutBlocklistHasNoEffect",
                   "Chrome",
                   AllowlistOnly(),
                   {},
                   kBoth,
                   PolicyFate::Starts,
                   "",
                   {"NativeMessagingBlocklist: not set", "com.x.host: Chrome may start it"}},
        // Every registration an unelevated install writes is per-user.
        PolicyCase{"UserLevelOffOnlyUserRegistration",
                   "Chrome",
                   UserLevelHosts(0),
                   {},
                   kUserOnly,
                   PolicyFate::UserLevelIgnored,
                   "Chrome policy: NativeMessagingUserLevelHosts is 0 in "
                   "HKEY_LOCAL_MACHINE\\Software\\Policies\\Google\\Chrome and the host is "
                   "registered for Chrome in HKEY_CURRENT_USER only: Chrome ignores that "
                   "registration",
                   {"NativeMessagingUserLevelHosts: 0 (HKEY_LOCAL_MACHINE)"}},
        PolicyCase{"UserLevelOffWithMachineRegistration",
                   "Chrome",
                   UserLevelHosts(0),
                   {},
                   kBoth,
                   PolicyFate::StartsFromMachine,
                   "",
                   {"com.x.host: Chrome reads machine-wide registrations only (per-user hosts "
                    "are off)"}},
        PolicyCase{"UserLevelOnWithOnlyUserRegistration",
                   "Chrome",
                   UserLevelHosts(1),
                   {},
                   kUserOnly,
                   PolicyFate::Starts,
                   "",
                   {"NativeMessagingUserLevelHosts: 1 (HKEY_LOCAL_MACHINE)"}},
        // A user's policy counts when the machine sets none.
        PolicyCase{"PoliciesInUserHiveOnly",
                   "Edge",
                   {},
                   UserLevelHosts(0),
                   kUserOnly,
                   PolicyFate::UserLevelIgnored,
                   "Edge policy: NativeMessagingUserLevelHosts is 0 in "
                   "HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Edge and the host is "
                   "registered for Edge in HKEY_CURRENT_USER only: Edge ignores that registration",
                   {"NativeMessagingUserLevelHosts: 0 (HKEY_CURRENT_USER)"}},
        PolicyCase{"MachineOverridesUserUserLevel",
                   "Chrome",
                   UserLevelHosts(1),
                   UserLevelHosts(0),
                   kUserOnly,
                   PolicyFate::Starts,
                   "",
                   {"NativeMessagingUserLevelHosts: 1 (HKEY_LOCAL_MACHINE; HKEY_CURRENT_USER's 0 "
                    "is overridden)"}},
        // The machine's list replaces the user's whole: the user's "*" is gone.
        PolicyCase{"MachineListReplacesUserList",
                   "Edge",
                   Blocking({"com.a"}),
                   Blocking({"*"}),
                   kBoth,
                   PolicyFate::Starts,
                   "",
                   {"NativeMessagingBlocklist: com.a (HKEY_LOCAL_MACHINE; HKEY_CURRENT_USER's * "
                    "is overridden)"}},
        // Policy by policy: the machine's blocklist, the user's allowlist.
        PolicyCase{"EachPolicyFromItsOwnHive",
                   "Chrome",
                   Blocking({"*"}),
                   Blocking({"com.b"}, {"com.x.host"}),
                   kBoth,
                   PolicyFate::Starts,
                   "",
                   {"NativeMessagingAllowlist: com.x.host (HKEY_CURRENT_USER)"}},
        PolicyCase{"EdgeOnly",
                   "Edge",
                   Blocking({"*"}),
                   {},
                   kMachineOnly,
                   PolicyFate::Blocklisted,
                   "Edge policy: NativeMessagingBlocklist in "
                   "HKEY_LOCAL_MACHINE\\Software\\Policies\\Microsoft\\Edge lists \"*\" and "
                   "com.x.host is not in NativeMessagingAllowlist: Edge does not start the host",
                   {}},
        // Nothing registered for the browser: nothing for the policy to stop.
        PolicyCase{"BlockedButNotRegistered",
                   "Chrome",
                   Blocking({"*"}),
                   {},
                   {},
                   PolicyFate::Blocklisted,
                   "",
                   {"com.x.host: blocklisted by \"*\" and not allowlisted: Chrome does not start "
                    "it"}}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

BrowserPolicyVerdict Judge(const char* browser, PolicyValues machine, PolicyValues user,
                           BrowserRegistrations registrations) {
    BrowserPolicyFacts facts;
    facts.browser = browser;
    facts.keyPath = std::string(browser) == "Edge" ? EdgePolicyKeyPath() : ChromePolicyKeyPath();
    facts.machine = std::move(machine);
    facts.user = std::move(user);
    return JudgeBrowserPolicy(facts, kHost, registrations);
}

// The fix names the policy and the hive it came from; the machine's is the
// administrator's to change.
TEST(BrowserPolicyFix, NamesThePolicyItsHiveAndWhoChangesIt) {
    EXPECT_EQ(Judge("Chrome", Blocking({"com.x.host"}), {}, kBoth).fix,
              "ask the administrator to add com.x.host to NativeMessagingAllowlist (or take "
              "com.x.host off NativeMessagingBlocklist) in "
              "HKEY_LOCAL_MACHINE\\Software\\Policies\\Google\\Chrome, then restart Chrome");
    EXPECT_EQ(
        Judge("Edge", {}, Blocking({"*"}), kBoth).fix,
        "add com.x.host to NativeMessagingAllowlist (or take \"*\" off "
        "NativeMessagingBlocklist) in HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Edge, "
        "then restart Edge");
    EXPECT_EQ(Judge("Chrome", UserLevelHosts(0), {}, kUserOnly).fix,
              "run the installer as administrator, which registers the host for the whole "
              "machine too, or ask the administrator to set NativeMessagingUserLevelHosts to 1 in "
              "HKEY_LOCAL_MACHINE\\Software\\Policies\\Google\\Chrome; then restart Chrome");
    EXPECT_EQ(Judge("Edge", {}, UserLevelHosts(0), kUserOnly).fix,
              "run the installer as administrator, which registers the host for the whole "
              "machine too, or set NativeMessagingUserLevelHosts to 1 in "
              "HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Edge; then restart Edge");
}

}  // namespace
