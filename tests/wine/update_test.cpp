// The update roads: a new engine library (updateDLL) and a new host build
// (updateNative), kept and run only when signed by the running host's own
// publisher. The signed files come from the test PKI (tests/pki): the host
// runs as "host-a.exe", signed by publisher A, whose root the test prefix
// trusts.
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "build_settings.h"
#include "base/version_resource.h"
#include "base/win_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using harness::HasLine;
using harness::HasLineStartingWith;

using harness::ExpectInOrder;
using harness::HostProcess;
using harness::kTestOrigin;
using harness::LaunchOptions;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kHostName[] = "corvanta-chrome-plugin.exe";
constexpr char kEngineName[] = "Vorelx64.dll";
constexpr char kLogName[] = "native-corvanta.log";
constexpr char kUpdaterRecord[] = "updater-run.txt";

std::string SignedBytes(const std::string& name) {
    const std::string bytes = harness::ReadFileBytes(harness::SignedTestFile(name));
    EXPECT_FALSE(bytes.empty()) << "missing " << harness::SignedTestFile(name)
                                << " (the test_pki fixture)";
    return bytes;
}

// The file at `path` holds exactly `expected` (reports sizes and the first
// difference, never the bytes themselves).
testing::AssertionResult FileHolds(const std::string& path, const std::string& expected) {
    const std::string actual = harness::ReadFileBytes(path);
    if (actual == expected) return testing::AssertionSuccess();
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure()
           << path << ": " << actual.size() << " bytes, expected " << expected.size()
           << ", first difference at offset " << (mismatch.first - actual.begin());
}

std::string UpdateDllMessage(const std::string& file) {
    return "{\"JSONCommand\":\"updateDLL\",\"data\":\"" + harness::Base64(file) + "\"}";
}

// `versionText` stands verbatim between the quotes of "version"; no member
// at all when absent. No "data" member when `file` is absent.
std::string UpdateNativeMessage(const std::optional<std::string>& versionText,
                                const std::optional<std::string>& file) {
    std::string message = "{\"JSONCommand\":\"updateNative\"";
    if (versionText) message += ",\"version\":\"" + *versionText + "\"";
    if (file) message += ",\"data\":\"" + harness::Base64(*file) + "\"";
    return message + "}";
}

std::string TemporaryFolder() {
    char path[MAX_PATH] = {};
    EXPECT_NE(GetTempPathA(MAX_PATH, path), 0u);
    return path;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Names in `folder`, sorted.
std::vector<std::string> FolderContents(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An error line of the log as LogMessages shows it (the line feeds around
// it removed, the space before the final one kept).
std::string ErrorLine(const std::string& text) { return "**** Error: " + text + " "; }

json NextJson(HostProcess& host, std::chrono::milliseconds timeout = 20s) {
    const auto message = host.ReadJsonMessage(timeout);
    if (!message) {
        ADD_FAILURE() << "no message from the host";
        return json();
    }
    return *message;
}

json Status(const std::string& code, const std::string& data) {
    return {{"topic", "status"}, {"code", code}, {"data", data}};
}

const json kEngineAsked = {{"topic", "getDLL"}, {"x64", true}};
const json kHostVersionMessage = {{"topic", "hostVersion"}, {"data", kHostVersion}};

// The stand-in answers this with the event "alive".
const json kEngineProbe = {{"cmd", "reply"}, {"topic", "alive"}, {"data", "yes"}};

// A host signed by A in a fresh folder, optionally with a stand-in engine.
struct SignedHost {
    std::string folder;
    std::string exe;

    explicit SignedHost(bool withEngine, const std::string& signedExe = "host-a.exe") {
        folder = harness::MakeTestFolder();
        exe = folder + "\\" + kHostName;
        EXPECT_TRUE(CopyFileA(harness::SignedTestFile(signedExe).c_str(), exe.c_str(), FALSE));
        if (withEngine) harness::CopyEngine(folder);
    }
    std::string EnginePath() const { return folder + "\\" + kEngineName; }
    std::vector<std::string> Log() const { return harness::LogMessages(folder); }

    std::unique_ptr<HostProcess> Start(LaunchOptions options = {}) const {
        if (options.args.empty()) options.args = {kTestOrigin};
        return std::make_unique<HostProcess>(exe, options);
    }
};

// The announcement of a host that finds an engine beside it (true) or not.
void ExpectAnnouncement(HostProcess& host, bool enginePresent) {
    EXPECT_EQ(NextJson(host), kHostVersionMessage);
    EXPECT_EQ(NextJson(host), enginePresent ? Status("0", kHostVersion) : kEngineAsked);
}

void ExpectEngineAnswers(HostProcess& host) {
    host.WriteJson(kEngineProbe);
    EXPECT_EQ(NextJson(host), (json{{"topic", "alive"}, {"data", "yes"}}));
}

void ExpectCleanExit(HostProcess& host) {
    const auto code = host.WaitExit(30s);
    ASSERT_TRUE(code.has_value()) << "the host did not end";
    EXPECT_EQ(*code, 0u);
}

std::string StagingPath(const SignedHost& run, DWORD pid) {
    return run.EnginePath() + "." + std::to_string(pid) + ".new";
}

// ---------------------------------------------------------------------------
// updateDLL

// A file signed by A is taken, with or without an engine already in place
// (not loaded), and the next engine message loads it, time-stamped or not.
// So is one whose certificate of A's subject has expired since, when a
// trusted time-stamp shows it was signed while the certificate was valid.
struct AcceptedEngine {
    const char* name;
    const char* signedFile;
    bool previousEngine;
};
void PrintTo(const AcceptedEngine& c, std::ostream* os) { *os << c.name; }

const AcceptedEngine kAcceptedEngines[] = {
    {"FirstEngine", "engine-a.dll", false},
    {"OverPreviousEngine", "engine-a.dll", true},
    {"ExpiredSignerStampedWhileValid", "engine-olda-stamped.dll", true},
    {"StampedThroughTheSigningStep", "engine-a-stamped.dll", true},
};

// The host takes `update` over the engine in place (or none), answers 0 and
// loads it at the next engine message.
void ExpectEngineTakenAndLoaded(const std::string& update, bool previousEngine) {
    const SignedHost run(previousEngine);
    auto host = run.Start();
    ExpectAnnouncement(*host, previousEngine);

    host->WriteFrame(UpdateDllMessage(update));
    EXPECT_EQ(NextJson(*host), Status("0", kHostVersion));
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    ExpectEngineAnswers(*host);
    EXPECT_EQ(FolderContents(run.folder),
              Sorted({kHostName, kEngineName, kLogName, "standin-engine.log"}));
    host->CloseInput();
    ExpectCleanExit(*host);

    const auto log = run.Log();
    ExpectInOrder(log,
                  {"Updating Vorelx64.dll...", "Saving to file: " + StagingPath(run, host->Pid()),
                   "Written " + std::to_string(update.size()) + " bytes", "Done"});
}

class EngineAccepted : public testing::TestWithParam<AcceptedEngine> {};

TEST_P(EngineAccepted, SignedByOwnPublisherReplacesAndLoads) {
    ExpectEngineTakenAndLoaded(SignedBytes(GetParam().signedFile), GetParam().previousEngine);
}

INSTANTIATE_TEST_SUITE_P(Update, EngineAccepted, testing::ValuesIn(kAcceptedEngines),
                         [](const testing::TestParamInfo<AcceptedEngine>& info) {
                             return std::string(info.param.name);
                         });

struct RejectedEngine {
    const char* name;
    std::string (*file)();
    const char* reason;  // as the publisher-check line gives it
};
void PrintTo(const RejectedEngine& c, std::ostream* os) { *os << c.name; }

std::string SignedByB() { return SignedBytes("engine-b.dll"); }
std::string Unsigned() { return harness::ReadFileBytes(harness::StandinEnginePath()); }
std::string SelfSignedWithSubjectOfA() { return SignedBytes("engine-selfa.dll"); }
std::string ExpiredWithSubjectOfA() { return SignedBytes("engine-olda.dll"); }
std::string ExpiredStampedAfterItsEnd() { return SignedBytes("engine-olda-stamped-late.dll"); }
std::string ExpiredStampedByUntrustedAuthority() {
    return SignedBytes("engine-olda-rogue-stamped.dll");
}
std::string ExpiredWithAnotherSignaturesStamp() {
    return SignedBytes("engine-olda-grafted-stamp.dll");
}
// The late time-stamp's genTime rewritten into the certificate's year: the
// token's own signature still verifies, but no longer covers its content.
std::string StampTimeRewritten() {
    std::string bytes = SignedBytes("engine-olda-stamped-late.dll");
    const size_t at = bytes.find("20220101000000Z");
    EXPECT_NE(at, std::string::npos) << "no genTime of 2022 in the late time-stamp";
    if (at != std::string::npos) bytes.replace(at, 15, "20200601000100Z");
    return bytes;
}
// The time-stamp is intact; the file's hash no longer matches its signature.
std::string StampedThenAltered() {
    std::string bytes = SignedBytes("engine-olda-stamped.dll");
    bytes[0x50] ^= 0x20;
    return bytes;
}
// One byte of the DOS stub text changed after signing: the file still loads,
// but its hash no longer matches the signature.
std::string AlteredAfterSigning() {
    std::string bytes = SignedBytes("engine-a.dll");
    bytes[0x50] ^= 0x20;
    return bytes;
}
std::string TruncatedAfterSigning() {
    const std::string bytes = SignedBytes("engine-a.dll");
    return bytes.substr(0, bytes.size() / 2);
}

const RejectedEngine kRejectedEngines[] = {
    {"SignedByAnotherPublisher", SignedByB, "signed by another publisher"},
    {"Unsigned", Unsigned, "no valid signature"},
    {"SelfSignedWithTheSameSubject", SelfSignedWithSubjectOfA,
     "signer not trusted for code signing"},
    // Expired signers of A's subject, each judged at the current time: not
    // time-stamped; time-stamped after the certificate's end; time-stamped
    // by an authority under an untrusted root; carrying a genuine time-stamp
    // of 2020 made over another signature of the same file; carrying one
    // whose time was rewritten into 2020. Wine's WinVerifyTrust takes them
    // all, as it judges neither chains, dates nor time-stamps (the
    // time-stamps lie outside what the file's hash covers), so what refuses
    // them here is the host's own time-stamp and chain check, which Windows
    // runs as well; Windows' WinVerifyTrust would refuse them before it, as
    // "no valid signature".
    {"ExpiredSignerWithTheSameSubject", ExpiredWithSubjectOfA,
     "signer not trusted for code signing"},
    {"ExpiredSignerStampedAfterItsEnd", ExpiredStampedAfterItsEnd,
     "signer not trusted for code signing"},
    {"ExpiredSignerStampedByUntrustedAuthority", ExpiredStampedByUntrustedAuthority,
     "signer not trusted for code signing"},
    {"ExpiredSignerWithAnotherSignaturesStamp", ExpiredWithAnotherSignaturesStamp,
     "signer not trusted for code signing"},
    {"StampTimeRewritten", StampTimeRewritten, "signer not trusted for code signing"},
    {"StampedThenAltered", StampedThenAltered, "no valid signature"},
    {"AlteredAfterSigning", AlteredAfterSigning, "no valid signature"},
    {"Truncated", TruncatedAfterSigning, "no valid signature"},
};

// The received file never replaces the working engine: the update fails,
// the host ends, and the previous engine is still there and still loads.
void ExpectEngineRefusedPreviousKept(const std::string& update, const std::string& reason) {
    const SignedHost run(false);
    ASSERT_TRUE(CopyFileA(harness::SignedTestFile("engine-a.dll").c_str(), run.EnginePath().c_str(),
                          FALSE));
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    ASSERT_FALSE(update == previous) << "the update must differ from the engine in place";
    DWORD pid = 0;
    {
        auto host = run.Start();
        pid = host->Pid();
        ExpectAnnouncement(*host, true);
        host->WriteFrame(UpdateDllMessage(update));
        EXPECT_EQ(NextJson(*host), Status("1", "Error updating Vorelx64.dll"));
        ExpectCleanExit(*host);
    }
    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    EXPECT_EQ(FolderContents(run.folder), Sorted({kHostName, kEngineName, kLogName}));
    const std::string staging = StagingPath(run, pid);
    ExpectInOrder(
        run.Log(),
        {"Updating Vorelx64.dll...", "Saving to file: " + staging,
         "Written " + std::to_string(update.size()) + " bytes",
         ErrorLine("Publisher check failed (" + reason + "), file deleted: " + staging),
         ErrorLine("Vorelx64.dll not saved."), ErrorLine("updateDLL failed"), "Closing..."});

    auto again = run.Start();
    ExpectAnnouncement(*again, true);
    ExpectEngineAnswers(*again);
    again->CloseInput();
    ExpectCleanExit(*again);
}

class EngineRejected : public testing::TestWithParam<RejectedEngine> {};

TEST_P(EngineRejected, PreviousEngineStaysAndStillLoads) {
    ExpectEngineRefusedPreviousKept(GetParam().file(), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Update, EngineRejected, testing::ValuesIn(kRejectedEngines),
                         [](const testing::TestParamInfo<RejectedEngine>& info) {
                             return std::string(info.param.name);
                         });

// Expired signers of A's subject whose signature carries a token made over
// it while the certificate was valid, signed by one certificate or another
// under the trusted root (tests/pki/stamp_signature.py). Only a certificate
// that names time stamping as its one key purpose moves the time the chain
// is judged at; for any other the chain is judged now, and the expired
// signer is refused. The chain engine asked for time stamping takes a
// certificate without any extended key usage (the root's own, one with no
// extensions at all) as good for it, so what refuses those is the host's
// reading of the certificate. The proper authority's token, made the same
// way, shows that the refusals come from the signer, not from the token.
struct TokenSignerCase {
    const char* name;
    const char* signer;  // engine-olda-token-by-<signer>.dll
    bool accepted;
};
void PrintTo(const TokenSignerCase& c, std::ostream* os) { *os << c.name; }

const TokenSignerCase kTokenSigners[] = {
    {"TimeStampingAuthority", "tsa", true},
    // Time stamping alone, in an extension not marked critical.
    {"TimeStampingNotCritical", "noncritical", true},
    {"RootIssuedWithoutExtendedKeyUsage", "noeku", false},
    {"BareCertificate", "bare", false},
    {"RootsOwnKey", "root", false},
    {"CodeSigningOnly", "codesigning", false},
    {"ServerAuthOnly", "serverauth", false},
    {"TimeStampingBesideCodeSigning", "mixed", false},
};

class TokenSigner : public testing::TestWithParam<TokenSignerCase> {};

TEST_P(TokenSigner, OnlyATimeStampingAuthorityMovesTheJudgingTime) {
    const std::string update =
        SignedBytes(std::string("engine-olda-token-by-") + GetParam().signer + ".dll");
    if (GetParam().accepted) {
        ExpectEngineTakenAndLoaded(update, true);
    } else {
        ExpectEngineRefusedPreviousKept(update, "signer not trusted for code signing");
    }
}

INSTANTIATE_TEST_SUITE_P(Update, TokenSigner, testing::ValuesIn(kTokenSigners),
                         [](const testing::TestParamInfo<TokenSignerCase>& info) {
                             return std::string(info.param.name);
                         });

// True when some process has the library at `path` loaded: Windows then
// refuses to open its file for writing (the file itself is not touched).
bool LoadedSomewhere(const std::string& path) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file.IsValid() && harness::FileExists(path);
}

// The name under which an update set the working engine aside.
std::string SetAsidePath(const SignedHost& run, DWORD updatingPid) {
    return run.EnginePath() + "." + std::to_string(updatingPid) + "-0.old";
}

// The engine loaded in this very host, directly after an engine call and
// nested inside one (the engine pumps while the update waits in the pipe):
// the loaded engine is renamed aside, the new one takes its name, the host
// answers 0 and keeps serving with the engine it has loaded. The next host
// removes the set-aside copy and loads the new engine.
class EngineInUse : public testing::TestWithParam<bool> {};

TEST_P(EngineInUse, ReplacedWhileLoadedAndHostKeepsServing) {
    const bool nested = GetParam();
    const SignedHost run(true);
    const std::string update = SignedBytes("engine-a.dll");
    ASSERT_FALSE(update == harness::ReadFileBytes(run.EnginePath()));
    auto host = run.Start();
    ExpectAnnouncement(*host, true);
    if (nested) {
        host->WriteRaw(harness::Frame(json{{"cmd", "pump"}}.dump()) +
                       harness::Frame(UpdateDllMessage(update)));
    } else {
        ExpectEngineAnswers(*host);
        host->WriteFrame(UpdateDllMessage(update));
    }
    EXPECT_EQ(NextJson(*host), Status("0", kHostVersion));
    if (nested) {
        EXPECT_EQ(NextJson(*host).value("topic", ""), "pumped");
    }
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    const std::string aside = SetAsidePath(run, host->Pid());
    EXPECT_TRUE(LoadedSomewhere(aside)) << "the running host no longer holds its engine";
    EXPECT_FALSE(LoadedSomewhere(run.EnginePath()));
    ExpectEngineAnswers(*host);
    // Again: the first copy still holds its name, so the engine now in place
    // (loaded nowhere) goes aside under the next free one and is removed at once.
    host->WriteFrame(UpdateDllMessage(update));
    EXPECT_EQ(NextJson(*host), Status("0", kHostVersion));
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    EXPECT_TRUE(LoadedSomewhere(aside));
    EXPECT_EQ(FolderContents(run.folder),
              Sorted({kHostName, kEngineName, kLogName, "standin-engine.log",
                      aside.substr(run.folder.size() + 1)}));
    host->CloseInput();
    ExpectCleanExit(*host);
    EXPECT_TRUE(harness::FileExists(aside)) << "removed only at a later start";
    ExpectInOrder(run.Log(), {"Updating Vorelx64.dll...", "Done"});

    auto next = run.Start();
    ExpectAnnouncement(*next, true);
    ExpectEngineAnswers(*next);
    EXPECT_TRUE(LoadedSomewhere(run.EnginePath())) << "the next host did not load the new engine";
    EXPECT_EQ(FolderContents(run.folder),
              Sorted({kHostName, kEngineName, kLogName, "standin-engine.log"}));
    next->CloseInput();
    ExpectCleanExit(*next);
}

INSTANTIATE_TEST_SUITE_P(Update, EngineInUse, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "NestedInEngineCall"
                                                           : "AfterEngineCall");
                         });

// A second host of the same installation (another browser or profile) has
// the engine loaded while this one updates it: the update succeeds, the
// other host keeps serving with the old engine, the next host loads the new
// one, and the old copy goes once nothing holds it.
TEST(EngineInUseElsewhere, SecondHostKeepsOldEngineNextHostLoadsNew) {
    const SignedHost run(true);
    const std::string update = SignedBytes("engine-a.dll");
    auto holder = run.Start();
    ExpectAnnouncement(*holder, true);
    ExpectEngineAnswers(*holder);

    auto updating = run.Start();
    ExpectAnnouncement(*updating, true);
    updating->WriteFrame(UpdateDllMessage(update));
    EXPECT_EQ(NextJson(*updating), Status("0", kHostVersion));
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
    const std::string aside = SetAsidePath(run, updating->Pid());
    EXPECT_TRUE(LoadedSomewhere(aside));
    updating->CloseInput();
    ExpectCleanExit(*updating);

    // The holder still serves, with the engine it loaded.
    ExpectEngineAnswers(*holder);
    EXPECT_TRUE(LoadedSomewhere(aside));

    // A host started meanwhile loads the new engine and cannot remove the
    // copy the holder still has loaded.
    auto next = run.Start();
    ExpectAnnouncement(*next, true);
    ExpectEngineAnswers(*next);
    EXPECT_TRUE(LoadedSomewhere(run.EnginePath()));
    EXPECT_TRUE(harness::FileExists(aside));
    next->CloseInput();
    ExpectCleanExit(*next);
    holder->CloseInput();
    ExpectCleanExit(*holder);

    auto later = run.Start();
    ExpectAnnouncement(*later, true);
    later->WriteJson({{"JSONCommand", "ping"}});
    EXPECT_EQ(NextJson(*later), (json{{"topic", "pong"}}));
    EXPECT_FALSE(harness::FileExists(aside)) << "the set-aside copy outlived every holder";
    later->CloseInput();
    ExpectCleanExit(*later);
    EXPECT_TRUE(FileHolds(run.EnginePath(), update));
}

// The verified engine cannot take the name once the working one is set
// aside (another program opened the staging file, without delete sharing,
// while the host checked its signature): the working engine is put back
// under its own name, the update fails and nothing is set aside.
TEST(EngineInUseElsewhere, NewEngineThatCannotTakeTheNamePutsTheOldOneBack) {
    const SignedHost run(true);
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    auto host = run.Start();
    ExpectAnnouncement(*host, true);
    const std::string staging = StagingPath(run, host->Pid());
    host->WriteFrame(UpdateDllMessage(SignedBytes("engine-a.dll")));
    // The host writes the staging file without sharing, then checks it for a
    // few hundred milliseconds: the handle is taken in that gap.
    UniqueHandle held;
    for (auto deadline = harness::Clock::now() + 20s;
         !held.IsValid() && harness::Clock::now() < deadline;) {
        held.Reset(CreateFileA(staging.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held.IsValid()) Sleep(1);
    }
    ASSERT_TRUE(held.IsValid()) << "the staging file never appeared";
    EXPECT_EQ(NextJson(*host), Status("1", "Error updating Vorelx64.dll"));
    ExpectCleanExit(*host);
    held.Reset();

    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    const auto names = FolderContents(run.folder);
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& name) {
        return name.find(".old") != std::string::npos;
    })) << "a set-aside copy was left";
    const auto log = run.Log();
    EXPECT_TRUE(HasLineStartingWith(log, "**** Error: Failed to replace " + run.EnginePath()));
    ExpectInOrder(
        log, {ErrorLine("Vorelx64.dll not saved."), ErrorLine("updateDLL failed"), "Closing..."});
}

// The engine's file held open without sharing by another program: it can
// be neither replaced nor set aside. The update fails, the host ends, the
// engine in place is whole and no staging or set-aside file is left.
TEST(EngineInUseElsewhere, FileHeldOpenWithoutSharingFailsAndKeepsEngine) {
    const SignedHost run(true);
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    auto host = run.Start();
    ExpectAnnouncement(*host, true);
    {
        UniqueHandle held(CreateFileA(run.EnginePath().c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.IsValid());
        host->WriteFrame(UpdateDllMessage(SignedBytes("engine-a.dll")));
        EXPECT_EQ(NextJson(*host), Status("1", "Error updating Vorelx64.dll"));
        ExpectCleanExit(*host);
    }
    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    EXPECT_EQ(FolderContents(run.folder), Sorted({kHostName, kEngineName, kLogName}));
    const auto log = run.Log();
    EXPECT_TRUE(HasLineStartingWith(log, "**** Error: Failed to replace " + run.EnginePath()));
    ExpectInOrder(
        log, {ErrorLine("Vorelx64.dll not saved."), ErrorLine("updateDLL failed"), "Closing..."});
}

// Messages whose payload cannot be used: each fails with its own lines, the
// host ends, and the engine in place is not touched.
struct UnusablePayload {
    const char* name;
    const char* message;
    const char* reasonLine;  // the line before "not saved", or empty when none
};
void PrintTo(const UnusablePayload& c, std::ostream* os) { *os << c.name; }

const UnusablePayload kUnusablePayloads[] = {
    {"PayloadUnderAnotherName", R"({"JSONCommand":"updateDLL","file":"TWFu"})",
     "The token 'data' cannot be found"},
    {"NumberAsValue", R"({"JSONCommand":"updateDLL","data":12345})", "Malformed JSON"},
    {"ThreeCharacters", R"({"JSONCommand":"updateDLL","data":"TWF"})", ""},
};

class EnginePayloadUnusable : public testing::TestWithParam<UnusablePayload> {};

TEST_P(EnginePayloadUnusable, UpdateFailsWithItsLines) {
    const SignedHost run(true);
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    auto host = run.Start();
    ExpectAnnouncement(*host, true);
    host->WriteFrame(GetParam().message);
    EXPECT_EQ(NextJson(*host), Status("1", "Error updating Vorelx64.dll"));
    ExpectCleanExit(*host);

    EXPECT_TRUE(FileHolds(run.EnginePath(), previous));
    EXPECT_EQ(FolderContents(run.folder), Sorted({kHostName, kEngineName, kLogName}));
    const auto log = run.Log();
    std::vector<std::string> expected = {"Updating Vorelx64.dll...",
                                         "Saving to file: " + StagingPath(run, host->Pid())};
    if (*GetParam().reasonLine != '\0') expected.push_back(ErrorLine(GetParam().reasonLine));
    for (const char* line : {"Vorelx64.dll not saved.", "updateDLL failed"})
        expected.push_back(ErrorLine(line));
    expected.push_back("Closing...");
    ExpectInOrder(log, expected);
    EXPECT_FALSE(HasLineStartingWith(log, "Written ")) << "nothing may be written";
    if (*GetParam().reasonLine == '\0') {
        const auto saving = std::find(log.begin(), log.end(), expected[1]);
        ASSERT_NE(saving, log.end());
        EXPECT_EQ(*(saving + 1), ErrorLine("Vorelx64.dll not saved."))
            << "no decoder line expected";
    }
}

INSTANTIATE_TEST_SUITE_P(Update, EnginePayloadUnusable, testing::ValuesIn(kUnusablePayloads),
                         [](const testing::TestParamInfo<UnusablePayload>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// updateDLL killed part-way: what the next start makes of what it left

std::string SetAsidePath(const SignedHost& run, DWORD pid, int copy) {
    return run.EnginePath() + "." + std::to_string(pid) + "-" + std::to_string(copy) + ".old";
}

// The folder as an update killed at one of its steps leaves it: the working
// engine set aside (or never there), the checked new copy under its staging
// name, or both. The next host puts an engine back before it announces
// itself, so the extension is not asked for one, and removes the rest.
struct InterruptedUpdate {
    const char* name;
    bool engineBefore;       // an engine stood in place and was set aside
    const char* stagedFile;  // the staging file's content: a signed test file, or empty
    bool restoresNew;        // the staging copy takes the name, else the set-aside one
};
void PrintTo(const InterruptedUpdate& c, std::ostream* os) { *os << c.name; }

const InterruptedUpdate kInterruptedUpdates[] = {
    {"AfterSettingAside", true, "engine-a.dll", true},
    {"AfterSettingAsideWithAnotherPublishersCopy", true, "engine-b.dll", false},
    {"BeforeTheFirstEngineTookItsName", false, "engine-a.dll", true},
};

class EngineUpdateInterrupted : public testing::TestWithParam<InterruptedUpdate> {};

TEST_P(EngineUpdateInterrupted, NextStartRestoresAnEngineAndRemovesTheRest) {
    const InterruptedUpdate& c = GetParam();
    const SignedHost run(c.engineBefore);
    const std::string previous = harness::ReadFileBytes(run.EnginePath());
    const std::string staged = SignedBytes(c.stagedFile);
    const DWORD killed = harness::EndedProcessId();
    harness::WriteFileBytes(StagingPath(run, killed), staged);
    if (c.engineBefore) {
        ASSERT_TRUE(MoveFileA(run.EnginePath().c_str(), SetAsidePath(run, killed, 0).c_str()));
    }

    auto host = run.Start();
    ExpectAnnouncement(*host, true);
    EXPECT_TRUE(FileHolds(run.EnginePath(), c.restoresNew ? staged : previous));
    ExpectEngineAnswers(*host);
    EXPECT_EQ(FolderContents(run.folder),
              Sorted({kHostName, kEngineName, kLogName, "standin-engine.log"}));
    host->CloseInput();
    ExpectCleanExit(*host);
    const std::string source =
        c.restoresNew ? StagingPath(run, killed) : SetAsidePath(run, killed, 0);
    EXPECT_TRUE(HasLine(run.Log(), "Restored Vorelx64.dll from " + source));
}

INSTANTIATE_TEST_SUITE_P(Update, EngineUpdateInterrupted, testing::ValuesIn(kInterruptedUpdates),
                         [](const testing::TestParamInfo<InterruptedUpdate>& info) {
                             return std::string(info.param.name);
                         });

// A set-aside copy without the staging file of its update is what a done
// update left while another host had it loaded; when the engine is missing
// after that (a deployment removes it), the copy is not brought back: the
// extension is asked for the current engine, and the copy goes.
TEST(EngineUpdateInterrupted, SetAsideCopyOfADoneUpdateIsNotBroughtBack) {
    const SignedHost run(true);
    const DWORD done = harness::EndedProcessId();
    ASSERT_TRUE(MoveFileA(run.EnginePath().c_str(), SetAsidePath(run, done, 0).c_str()));
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    host->WriteJson({{"JSONCommand", "ping"}});
    EXPECT_EQ(NextJson(*host), (json{{"topic", "pong"}}));
    EXPECT_EQ(FolderContents(run.folder), Sorted({kHostName, kLogName}));
    host->CloseInput();
    ExpectCleanExit(*host);
}

// Beside the engine, only the staging and set-aside files of processes that
// are gone go at start, and only under the names the host writes: three
// left by three killed updates, and one named after a live process that is
// no host of this folder (its id was given again). What a running host of
// this folder is writing or may still put back, and files of other names,
// stay.
TEST(EngineUpdateLeftovers, OnlyTheHostsOwnNamesOfGoneProcessesAreRemoved) {
    const SignedHost run(true);
    auto holder = run.Start();
    ExpectAnnouncement(*holder, true);
    const std::vector<std::string> kept = {
        "Vorelx64.dll.backup.old",
        "Vorelx64.dll.1.OLD",
        "VORELX64.DLL.2.old",
        "Vorelx64.dll.3.new.bak",
        "Vorelx64.dll.07.new",
        StagingPath(run, holder->Pid()).substr(run.folder.size() + 1),
        SetAsidePath(run, holder->Pid(), 0).substr(run.folder.size() + 1)};
    std::vector<std::string> removed;
    for (int i = 0; i < 3; ++i) removed.push_back(StagingPath(run, harness::EndedProcessId()));
    removed.push_back(SetAsidePath(run, harness::EndedProcessId(), 4));
    removed.push_back(StagingPath(run, GetCurrentProcessId()));
    for (const std::string& name : kept) harness::WriteFileBytes(run.folder + "\\" + name, "x");
    for (const std::string& path : removed) harness::WriteFileBytes(path, "partial");

    auto next = run.Start();
    ExpectAnnouncement(*next, true);
    next->WriteJson({{"JSONCommand", "ping"}});
    EXPECT_EQ(NextJson(*next), (json{{"topic", "pong"}}));
    for (const std::string& path : removed) EXPECT_FALSE(harness::FileExists(path)) << path;
    for (const std::string& name : kept) {
        EXPECT_TRUE(harness::FileExists(run.folder + "\\" + name)) << name;
    }
    next->CloseInput();
    ExpectCleanExit(*next);
    holder->CloseInput();
    ExpectCleanExit(*holder);
}

// An engine missing while a running host of this folder is between its two
// renames: its files are its own, and the starting host asks for an engine.
TEST(EngineUpdateLeftovers, RunningUpdatesFilesAreNotTaken) {
    const SignedHost run(false);
    auto updating = run.Start();
    ExpectAnnouncement(*updating, false);
    const std::string staging = StagingPath(run, updating->Pid());
    harness::WriteFileBytes(staging, SignedBytes("engine-a.dll"));
    auto next = run.Start();
    ExpectAnnouncement(*next, false);
    EXPECT_TRUE(harness::FileExists(staging));
    EXPECT_FALSE(harness::FileExists(run.EnginePath()));
    next->CloseInput();
    ExpectCleanExit(*next);
    updating->CloseInput();
    ExpectCleanExit(*updating);
}

// ---------------------------------------------------------------------------
// updateNative with a version: the updater in the temporary folder

// What the stand-in updater wrote about its start.
struct UpdaterRecord {
    DWORD pid = 0;
    std::string args;
};

std::optional<UpdaterRecord> ReadUpdaterRecord(const std::string& folder) {
    const std::string text = harness::ReadFileBytes(folder + "\\" + kUpdaterRecord);
    const size_t pidAt = text.find("pid=");
    const size_t argsAt = text.find("\nargs=");
    if (pidAt != 0 || argsAt == std::string::npos) return std::nullopt;
    const size_t argsEnd = text.find('\n', argsAt + 1);
    if (argsEnd == std::string::npos) return std::nullopt;
    UpdaterRecord record;
    record.pid = static_cast<DWORD>(std::stoul(text.substr(4, argsAt - 4)));
    record.args = text.substr(argsAt + 6, argsEnd - argsAt - 6);
    return record;
}

// The updater run of one test: its own version folder in the temporary folder.
struct UpdaterFolder {
    std::string version;
    std::string folder;
    std::string updater;

    explicit UpdaterFolder(const std::string& versionText)
        : version(versionText),
          folder(TemporaryFolder() + version),
          updater(folder + "\\" + kHostName) {
        harness::RemoveTree(folder);
    }
    ~UpdaterFolder() { harness::RemoveTree(folder); }
};

void SendFirefoxPing(HostProcess& host) {
    host.WriteJson({{"JSONCommand", "ping"}, {"id", FirefoxExtensionIds[0]}});
    EXPECT_EQ(NextJson(host), (json{{"topic", "pong"}}));
}

struct UpdaterCase {
    const char* name;
    const char* behaviour;  // what the stand-in updater does
    bool firefox;
    int exitCode;
    const char* args;
    const char* signedUpdater;
};
void PrintTo(const UpdaterCase& c, std::ostream* os) { *os << c.name; }

const UpdaterCase kUpdaterCases[] = {
    {"ExitsZero", "exit:0", false, 0, "--update", "updater-a.exe"},
    {"ExitsOne", "exit:1", false, 1, "--update", "updater-a.exe"},
    {"FirefoxCallerAddsSwitch", "exit:0", true, 0, "--update --firefox", "updater-a.exe"},
    // Signed with a certificate of A's subject that has expired since, and
    // time-stamped while it was valid.
    {"ExpiredSignerStampedWhileValid", "exit:0", false, 0, "--update", "updater-olda-stamped.exe"},
};

class UpdaterRuns : public testing::TestWithParam<UpdaterCase> {};

// The updater is written under temp\<version>\, started with the switches
// and waited for; the host ends after it whatever its exit code.
TEST_P(UpdaterRuns, StartedWithSwitchesAndWaitedFor) {
    const UpdaterCase& c = GetParam();
    const SignedHost run(false);
    const UpdaterFolder target(std::string("9.0.0-") + c.name);
    const std::string updater = SignedBytes(c.signedUpdater);
    LaunchOptions options;
    options.environment = {std::string("CORVANTA_TEST_UPDATER=") + c.behaviour};
    auto host = run.Start(options);
    ExpectAnnouncement(*host, false);
    if (c.firefox) SendFirefoxPing(*host);
    host->WriteFrame(UpdateNativeMessage(target.version, updater));
    ExpectCleanExit(*host);

    const auto record = ReadUpdaterRecord(target.folder);
    ASSERT_TRUE(record.has_value()) << "the updater did not run";
    EXPECT_EQ(record->args, c.args);
    EXPECT_TRUE(FileHolds(target.updater, updater));
    ExpectInOrder(run.Log(),
                  {"Obtained temp folder: " + TemporaryFolder(), "Created directory with result: 1",
                   "Saving to file: " + target.updater,
                   "Written " + std::to_string(updater.size()) + " bytes",
                   "Executing " + target.updater, "and wait 100 seconds",
                   "Child process successfully finished with code: " + std::to_string(c.exitCode),
                   "Closing..."});
}

INSTANTIATE_TEST_SUITE_P(Update, UpdaterRuns, testing::ValuesIn(kUpdaterCases),
                         [](const testing::TestParamInfo<UpdaterCase>& info) {
                             return std::string(info.param.name);
                         });

// An updater still running when the wait ends is terminated with exit code
// 0. The host here is the test build, whose wait is a few seconds.
TEST(UpdaterWait, UpdaterThatOutlivesTheWaitIsTerminated) {
    const SignedHost run(false, "testbuild-a.exe");
    const UpdaterFolder target("9.0.0-hang");
    LaunchOptions options;
    options.environment = {"CORVANTA_TEST_UPDATER=hang"};
    auto host = run.Start(options);
    EXPECT_EQ(NextJson(*host).value("topic", ""), "hostVersion");
    EXPECT_EQ(NextJson(*host), kEngineAsked);
    host->WriteFrame(UpdateNativeMessage(target.version, SignedBytes("updater-a.exe")));

    // Hold the updater's process while it runs, to read its end afterwards.
    UniqueHandle updater;
    for (auto deadline = harness::Clock::now() + 30s; harness::Clock::now() < deadline;) {
        if (auto record = ReadUpdaterRecord(target.folder)) {
            updater.Reset(
                OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record->pid));
            break;
        }
        Sleep(20);
    }
    ASSERT_TRUE(updater.IsValid()) << "the updater did not start";
    ExpectCleanExit(*host);
    ASSERT_EQ(WaitForSingleObject(updater.Get(), 10000), WAIT_OBJECT_0) << "the updater still runs";
    DWORD code = 1;
    GetExitCodeProcess(updater.Get(), &code);
    EXPECT_EQ(code, 0u);

    const auto log = run.Log();
    EXPECT_TRUE(HasLine(log, "Executing " + target.updater));
    EXPECT_TRUE(HasLineStartingWith(log, "and wait "));
    EXPECT_FALSE(HasLine(log, "and wait 100 seconds")) << "the test build keeps the shipped wait";
    ExpectInOrder(log, {"Timeout. Terminating child process...", "Closing..."});
    EXPECT_FALSE(HasLineStartingWith(log, "Child process successfully finished"));
}

struct RejectedUpdater {
    const char* name;
    std::string (*file)();
    const char* reason;
};
void PrintTo(const RejectedUpdater& c, std::ostream* os) { *os << c.name; }

std::string UpdaterSignedByB() { return SignedBytes("updater-b.exe"); }
std::string UpdaterExpiredStampedAfterItsEnd() {
    return SignedBytes("updater-olda-stamped-late.exe");
}
std::string UpdaterTokenWithoutExtendedKeyUsage() {
    return SignedBytes("updater-olda-token-by-noeku.exe");
}
std::string UnsignedUpdater() {
    return harness::ReadFileBytes(harness::BuildDir() + "\\standin\\standin_updater.exe");
}

const RejectedUpdater kRejectedUpdaters[] = {
    {"SignedByAnotherPublisher", UpdaterSignedByB, "signed by another publisher"},
    {"Unsigned", UnsignedUpdater, "no valid signature"},
    {"ExpiredSignerStampedAfterItsEnd", UpdaterExpiredStampedAfterItsEnd,
     "signer not trusted for code signing"},
    // Its token signed by a certificate without extended key usage (see
    // TokenSigner): the signer is judged now.
    {"ExpiredSignerTokenWithoutExtendedKeyUsage", UpdaterTokenWithoutExtendedKeyUsage,
     "signer not trusted for code signing"},
};

class UpdaterRejected : public testing::TestWithParam<RejectedUpdater> {};

TEST_P(UpdaterRejected, DeletedAndNeverStarted) {
    const SignedHost run(false);
    const UpdaterFolder target(std::string("9.0.0-") + GetParam().name);
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    host->WriteFrame(UpdateNativeMessage(target.version, GetParam().file()));
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(target.updater));
    EXPECT_FALSE(ReadUpdaterRecord(target.folder).has_value()) << "the updater ran";
    const auto log = run.Log();
    ExpectInOrder(log, {ErrorLine(std::string("Publisher check failed (") + GetParam().reason +
                                  "), file deleted: " + target.updater),
                        "Closing..."});
    EXPECT_FALSE(HasLineStartingWith(log, "Executing "));
}

INSTANTIATE_TEST_SUITE_P(Update, UpdaterRejected, testing::ValuesIn(kRejectedUpdaters),
                         [](const testing::TestParamInfo<RejectedUpdater>& info) {
                             return std::string(info.param.name);
                         });

// A version that cannot be one folder name writes nothing and starts nothing.
struct BadVersion {
    const char* name;
    const char* jsonText;  // as it stands in the message
};
void PrintTo(const BadVersion& c, std::ostream* os) { *os << c.name; }

const BadVersion kBadVersions[] = {
    {"TwoDots", ".."},       {"OneDot", "."},     {"Backslash", "9.0.0\\\\..\\\\evil"},
    {"Slash", "9.0.0/evil"}, {"Colon", "C:evil"},
};

class VersionRefused : public testing::TestWithParam<BadVersion> {};

TEST_P(VersionRefused, NothingWrittenNothingStarted) {
    const SignedHost run(false);
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    host->WriteFrame(
        UpdateNativeMessage(std::string(GetParam().jsonText), SignedBytes("updater-a.exe")));
    ExpectCleanExit(*host);

    const auto log = run.Log();
    EXPECT_TRUE(HasLineStartingWith(log, "**** Error: Version \""));
    EXPECT_FALSE(HasLineStartingWith(log, "Obtained temp folder: "));
    EXPECT_FALSE(HasLineStartingWith(log, "Saving to file: "));
    EXPECT_FALSE(HasLineStartingWith(log, "Executing "));
    EXPECT_TRUE(HasLine(log, "Closing..."));
}

INSTANTIATE_TEST_SUITE_P(Update, VersionRefused, testing::ValuesIn(kBadVersions),
                         [](const testing::TestParamInfo<BadVersion>& info) {
                             return std::string(info.param.name);
                         });

// The version folder cannot be made (a file stands at its path), or the
// message has no payload: the save fails and nothing is started.
TEST(UpdaterNotSaved, VersionFolderBlockedByAFile) {
    const SignedHost run(false);
    const UpdaterFolder target("9.0.0-blocked");
    harness::WriteFileBytes(target.folder, "a file where the version folder belongs");
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    host->WriteFrame(UpdateNativeMessage(target.version, SignedBytes("updater-a.exe")));
    ExpectCleanExit(*host);

    const auto log = run.Log();
    ExpectInOrder(log, {"Created directory with result: 0", "Saving to file: " + target.updater,
                        ErrorLine("Failed to open file for saving"), "Closing..."});
    EXPECT_FALSE(HasLineStartingWith(log, "Executing "));
}

TEST(UpdaterNotSaved, MessageWithoutPayload) {
    const SignedHost run(false);
    const UpdaterFolder target("9.0.0-nodata");
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    host->WriteFrame(UpdateNativeMessage(target.version, std::nullopt));
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(target.updater));
    const auto log = run.Log();
    ExpectInOrder(log, {"Created directory with result: 1", "Saving to file: " + target.updater,
                        ErrorLine("The token 'data' cannot be found"), "Closing..."});
    EXPECT_FALSE(HasLineStartingWith(log, "Executing "));
}

// ---------------------------------------------------------------------------
// Registry and roaming folder: the real updater and the restore touch them.

const std::string kEdgeKey =
    std::string("Software\\Microsoft\\Edge\\NativeMessagingHosts\\") + NativeHostName;
const std::string kChromiumKey =
    std::string("Software\\Google\\Chrome\\NativeMessagingHosts\\") + NativeHostName;
const std::string kFirefoxKey =
    std::string("Software\\Mozilla\\NativeMessagingHosts\\") + NativeHostName + ".firefox";

class InstalledState : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        harness::RemoveTree(ProductFolder());
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            harness::DeleteRegistryTree(hive, kChromiumKey);
            harness::DeleteRegistryTree(hive, kEdgeKey);
            harness::DeleteRegistryTree(hive, kFirefoxKey);
        }
    }
    static std::string ProductFolder() { return harness::RoamingFolder() + "\\Corvanta"; }
};

json ReadManifest(const std::string& path) {
    const std::string text = harness::ReadFileBytes(path);
    const json manifest = json::parse(text, nullptr, false);
    EXPECT_FALSE(manifest.is_discarded()) << path << " is not JSON: " << text;
    return manifest;
}

// The whole road: the running host receives a newer signed build, which
// deploys itself into its version folder and registers its manifest.
TEST_F(InstalledState, NewerSignedBuildDeploysItselfAndRegisters) {
    const SignedHost run(false);
    const std::string newer = SignedBytes("testbuild-a.exe");
    const std::string newerVersion =
        GetFileInternalVersion(harness::SignedTestFile("testbuild-a.exe").c_str());
    ASSERT_FALSE(newerVersion.empty());
    ASSERT_NE(newerVersion, kHostVersion);
    const UpdaterFolder target(newerVersion);
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    host->WriteFrame(UpdateNativeMessage(newerVersion, newer));
    ExpectCleanExit(*host);
    EXPECT_TRUE(HasLine(run.Log(), "Child process successfully finished with code: 0"));

    const std::string deployed = ProductFolder() + "\\" + newerVersion + "\\" + kHostName;
    EXPECT_TRUE(FileHolds(deployed, newer));
    const std::string manifestPath = ProductFolder() + "\\corvanta-native-manifest.json";
    EXPECT_EQ(harness::ReadRegistryDefault(HKEY_CURRENT_USER, kChromiumKey), manifestPath);
    const json manifest = ReadManifest(manifestPath);
    EXPECT_EQ(manifest.value("name", ""), NativeHostName);
    EXPECT_EQ(manifest.value("path", ""), newerVersion + "\\" + kHostName);

    // The browser's next start runs the deployed build, which asks for an engine.
    HostProcess next(deployed, harness::ChromiumLaunch());
    EXPECT_EQ(NextJson(next), (json{{"topic", "hostVersion"}, {"data", newerVersion}}));
    EXPECT_EQ(NextJson(next), kEngineAsked);
    next.CloseInput();
    ExpectCleanExit(next);
}

// ---------------------------------------------------------------------------
// updateNative without a usable version: restore the single-folder layout

enum class Payload { None, SignedByA, SignedByB };
// What stands at the restored executable's path before the restore.
enum class Present { Nothing, SignedByA, CutShort };

struct RestoreCase {
    const char* name;
    bool firefox;
    bool versionMember;  // an empty "version" member, or none at all
    Present present;
    Payload payload;
    bool restored;  // manifest written (and Firefox registration)
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

const RestoreCase kRestoreCases[] = {
    {"ChromiumExecutableAbsent", false, false, Present::Nothing, Payload::SignedByA, true},
    {"ChromiumEmptyVersionExecutableAbsent", false, true, Present::Nothing, Payload::SignedByA,
     true},
    {"ChromiumExecutablePresentNoPayload", false, false, Present::SignedByA, Payload::None, true},
    {"ChromiumExecutableAbsentNoPayload", false, false, Present::Nothing, Payload::None, false},
    {"ChromiumExecutableAbsentOtherPublisher", false, false, Present::Nothing, Payload::SignedByB,
     false},
    // A file cut short by an earlier write is never kept: replaced from the
    // message, or deleted when the message carries nothing.
    {"ChromiumExecutableCutShortReplaced", false, false, Present::CutShort, Payload::SignedByA,
     true},
    {"ChromiumExecutableCutShortNoPayload", false, false, Present::CutShort, Payload::None, false},
    {"FirefoxExecutableAbsent", true, false, Present::Nothing, Payload::SignedByA, true},
    {"FirefoxExecutablePresentNoPayload", true, true, Present::SignedByA, Payload::None, true},
    {"FirefoxExecutableCutShortOtherPublisher", true, false, Present::CutShort, Payload::SignedByB,
     false},
    {"FirefoxExecutableAbsentNoPayload", true, false, Present::Nothing, Payload::None, false},
};

class Restore : public InstalledState, public testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, WritesLayoutOfTheCaller) {
    const RestoreCase& c = GetParam();
    const std::string folder = ProductFolder() + (c.firefox ? "\\firefox" : "");
    const std::string exeName = c.firefox ? "corvanta-firefox-plugin.exe" : kHostName;
    const std::string executable = folder + "\\" + exeName;
    const std::string manifestPath = folder + "\\corvanta-native-manifest.json";
    const std::string signedHost = SignedBytes("host-a.exe");
    const std::string earlier =
        c.present == Present::SignedByA ? signedHost : signedHost.substr(0, signedHost.size() / 2);
    if (c.present != Present::Nothing) {
        std::filesystem::create_directories(folder);
        harness::WriteFileBytes(executable, earlier);
    }
    // What an earlier restore, killed while writing, left.
    std::filesystem::create_directories(folder);
    const std::string killedStaging =
        executable + "." + std::to_string(harness::EndedProcessId()) + ".new";
    harness::WriteFileBytes(killedStaging, signedHost.substr(0, 1000));
    std::optional<std::string> file;
    if (c.payload == Payload::SignedByA) file = SignedBytes("host-a.exe");
    if (c.payload == Payload::SignedByB) file = SignedBytes("host-b.exe");

    const SignedHost run(false);
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    if (c.firefox) SendFirefoxPing(*host);
    host->WriteFrame(
        UpdateNativeMessage(c.versionMember ? std::optional<std::string>("") : std::nullopt, file));
    ExpectCleanExit(*host);

    const auto log = run.Log();
    EXPECT_TRUE(HasLine(log, "Downgrading to the previous version of updater"));
    EXPECT_FALSE(HasLineStartingWith(log, "Obtained temp folder: "));
    if (c.present == Present::SignedByA) {
        EXPECT_TRUE(FileHolds(executable, earlier));
        EXPECT_FALSE(HasLineStartingWith(log, "Saving to file: "));
    } else if (c.restored) {
        EXPECT_TRUE(FileHolds(executable, *file));
    } else {
        EXPECT_FALSE(harness::FileExists(executable));
    }
    if (c.present == Present::CutShort) {
        EXPECT_TRUE(HasLine(
            log,
            ErrorLine("Publisher check failed (no valid signature), file deleted: " + executable)));
    }
    if (c.present != Present::SignedByA && c.payload != Payload::None) {
        ExpectInOrder(log,
                      {"Saving to file: " + executable + "." + std::to_string(host->Pid()) + ".new",
                       "Written " + std::to_string(file->size()) + " bytes"});
    }
    if (c.payload == Payload::None && c.present != Present::SignedByA) {
        EXPECT_TRUE(HasLine(log, ErrorLine("The token 'data' cannot be found")));
    }
    // No staging file is left behind, this run's or the killed one's, nor a
    // rejected executable.
    EXPECT_EQ(FolderContents(folder), c.restored
                                          ? Sorted({exeName, "corvanta-native-manifest.json"})
                                          : std::vector<std::string>{});

    EXPECT_EQ(harness::FileExists(manifestPath), c.restored);
    if (c.restored) {
        const json manifest = ReadManifest(manifestPath);
        EXPECT_EQ(manifest.value("path", ""), exeName);
        EXPECT_EQ(manifest.value("name", ""),
                  std::string(NativeHostName) + (c.firefox ? ".firefox" : ""));
    }
    const auto firefoxValue = harness::ReadRegistryDefault(HKEY_CURRENT_USER, kFirefoxKey);
    if (c.firefox && c.restored) {
        EXPECT_EQ(firefoxValue, manifestPath);
        ExpectInOrder(log,
                      {"Downgrading to the previous version of updater", "Extracting manifest...",
                       "Patching registry for Firefox...", "Closing..."});
    } else {
        EXPECT_FALSE(firefoxValue.has_value());
        EXPECT_FALSE(HasLine(log, "Patching registry for Firefox..."));
    }
    EXPECT_FALSE(harness::ReadRegistryDefault(HKEY_CURRENT_USER, kChromiumKey).has_value())
        << "the restore never registers a Chromium host";
}

INSTANTIATE_TEST_SUITE_P(Update, Restore, testing::ValuesIn(kRestoreCases),
                         [](const testing::TestParamInfo<RestoreCase>& info) {
                             return std::string(info.param.name);
                         });

// A write that cannot complete (here a folder stands where the staging file
// must go, as a full disk would cut the write short) leaves nothing at the
// executable's name and no manifest naming it.
TEST_F(InstalledState, RestoreWhoseWriteFailsLeavesNothingAtTheName) {
    const SignedHost run(false);
    auto host = run.Start();
    ExpectAnnouncement(*host, false);
    const std::string executable = ProductFolder() + "\\" + kHostName;
    const std::string staging = executable + "." + std::to_string(host->Pid()) + ".new";
    std::filesystem::create_directories(ProductFolder());
    ASSERT_TRUE(CreateDirectoryA(staging.c_str(), nullptr));
    host->WriteFrame(UpdateNativeMessage(std::nullopt, SignedBytes("host-a.exe")));
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(executable));
    EXPECT_FALSE(harness::FileExists(ProductFolder() + "\\corvanta-native-manifest.json"));
    ExpectInOrder(run.Log(),
                  {"Downgrading to the previous version of updater", "Saving to file: " + staging,
                   ErrorLine("Failed to open file for saving"), "Closing..."});
}

// ---------------------------------------------------------------------------
// The engine's fallback load by name

// A Vorelx64.dll in the current folder or in a PATH folder is never loaded:
// with no engine beside the host, an engine message finds none.
TEST(LibrarySearch, EngineInCurrentFolderOrOnPathIsNotLoaded) {
    const SignedHost run(false);
    const std::string current = harness::MakeTestFolder("current");
    const std::string onPath = harness::MakeTestFolder("path");
    harness::CopyEngine(current);
    harness::CopyEngine(onPath);

    // Without the restriction Wine would take the current folder's copy.
    char previousDir[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previousDir);
    SetCurrentDirectoryA(current.c_str());
    HMODULE control = LoadLibraryA(kEngineName);
    SetCurrentDirectoryA(previousDir);
    ASSERT_NE(control, nullptr) << "the control load from the current folder failed";
    FreeLibrary(control);
    harness::RemoveTree(current + "\\standin-engine.log");

    LaunchOptions options;
    options.currentDir = current;
    char path[32767] = {};
    GetEnvironmentVariableA("PATH", path, sizeof path);
    options.environment = {"PATH=" + onPath + ";" + path};
    auto host = run.Start(options);
    ExpectAnnouncement(*host, false);
    host->WriteJson(kEngineProbe);
    host->WriteJson({{"JSONCommand", "ping"}});
    // The probe is dropped: the pong is the next thing the host says.
    EXPECT_EQ(NextJson(*host), (json{{"topic", "pong"}}));
    host->CloseInput();
    ExpectCleanExit(*host);

    EXPECT_FALSE(harness::FileExists(current + "\\standin-engine.log"));
    EXPECT_FALSE(harness::FileExists(onPath + "\\standin-engine.log"));
}

}  // namespace
