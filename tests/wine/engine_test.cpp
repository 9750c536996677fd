// The engine road: announcement, lazy loading and handshake, events relayed
// from the engine, pump requests nested inside engine calls, the failure
// dialogs and the unload. The engine is the stand-in library, driven by the
// commands it understands (tests/standin/standin_commands.cpp).
#include "build_settings.h"
#include "support/browser_harness.h"
#include "support/log_lines.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using harness::HostProcess;
using harness::kTestOrigin;
using harness::LaunchOptions;
using nlohmann::json;

// The box texts are compared whole with what the host shows, so a change of wording in the host,
// even of a full stop, has to be made here too.
constexpr char kLoadFailedText[] = "Failed to load Vorelx64.dll.\nPossibly reinstall should help.";
constexpr char kEntriesMissingText[] = "Error locating Functions in Vorelx64.dll";
constexpr char kXmlLiteText[] =
    "Corvanta needs XMLLITE.DLL for execution, please install it first.";
// This must equal the whole log line, since CountLines looks for equal lines and not for parts of
// them. The 32 in it is the limit that the nesting test's expected depths are built on.
constexpr char kPumpRefusedLine[] = "Pump request ignored: 32 nested pump requests in progress";

// The tests expect the engine to have received exactly kReport.dump(), so this one object serves
// both as the request and as the expected text.
const json kReport = {{"cmd", "report"}};

// A host in a fresh folder, with or without a stand-in engine beside it.
struct EngineRun {
    std::string folder;
    std::string exe;
    // Declared last and therefore destroyed first: the process object goes while the strings
    // naming its folder and program still exist.
    std::unique_ptr<HostProcess> host;

    // This path is also the caption of the box shown when the engine file cannot be loaded.
    std::string EnginePath() const { return folder + "\\Vorelx64.dll"; }
    std::string JournalPath() const { return folder + "\\standin-engine.log"; }
};

// A null variant leaves the folder without an engine. The copy has to be in place before the
// process starts, because the host's second announcement message depends on it: "status" with an
// engine there, "getDLL" without one.
EngineRun StartHost(const char* variant, LaunchOptions options = {},
                    const std::string& exeName = "corvanta-chrome-plugin.exe") {
    EngineRun run;
    run.folder = harness::MakeTestFolder();
    run.exe = harness::CopyHost(run.folder, exeName);
    if (variant != nullptr) harness::CopyEngine(run.folder, variant);
    // Options without arguments get the test origin; a caller that passes its own arguments must
    // include whatever origin it needs.
    if (options.args.empty()) options.args = {kTestOrigin};
    run.host = std::make_unique<HostProcess>(run.exe, options);
    return run;
}

// A timeout is recorded as a non-fatal failure and gives a null json, which equals none of the
// objects the tests compare it with.
json NextJson(HostProcess& host, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto message = host.ReadJsonMessage(timeout);
    if (!message) {
        ADD_FAILURE() << "no message from the host";
        return json();
    }
    return *message;
}

// The next message, which must be an event with `topic`; its data text.
std::string EventData(HostProcess& host, const std::string& topic) {
    const json message = NextJson(host);
    EXPECT_EQ(message.value("topic", ""), topic) << message.dump();
    // The fallback text keeps an event without a data member apart from one whose data is empty,
    // as the relay writes it for null data.
    return message.value("data", std::string("<no data>"));
}

// The stand-in's reports travel as JSON text inside the event's data.
json ReportedJson(HostProcess& host, const std::string& topic) {
    // With exceptions turned off, bad JSON gives a discarded value, which the next line turns into
    // an ordinary test failure.
    const json data = json::parse(EventData(host, topic), nullptr, false);
    EXPECT_FALSE(data.is_discarded()) << topic << " data is not JSON";
    return data;
}

// Loads the engine if it is not loaded yet. The report must be the very next message, so anything
// unread from an earlier step makes this fail; several tests use that to show that nothing else
// was sent.
json Report(HostProcess& host) {
    host.WriteJson(kReport);
    return ReportedJson(host, "report");
}

// Checks order as well as content: it takes the next message whatever it is, so an event or reply
// that came before the pong fails here.
void ExpectPong(HostProcess& host) { EXPECT_EQ(NextJson(host), (json{{"topic", "pong"}})); }

// The host speaks first, with its version and then "status" or "getDLL". Both must be taken before
// any helper that expects the next message to be an answer.
void SkipAnnouncement(HostProcess& host) {
    NextJson(host);
    NextJson(host);
}

// Gives an empty list for an empty journal, and no empty last line when the text ends in a
// newline. Read it after the host has exited if the lines written at unload matter.
std::vector<std::string> JournalLines(const EngineRun& run) {
    std::vector<std::string> lines;
    std::string text = harness::ReadFileBytes(run.JournalPath());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        // On a last line without a newline, end is npos and substr cuts the length at the end of
        // the text. For "a\nb" the starts are 0, 2 and 3, which gives "a" and "b".
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

int CountLines(const std::vector<std::string>& lines, const std::string& wanted) {
    int count = 0;
    for (const auto& line : lines) count += line == wanted ? 1 : 0;
    return count;
}

void ExpectErrorBox(const harness::SeenBox& box, const std::string& caption,
                    const std::string& text) {
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, text);
    // The list must hold the OK button and nothing else, so a box offering a choice fails.
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_TRUE(box.hasIcon);
}

std::string Ping(const std::string& id) { return json{{"JSONCommand", "ping"}, {"id", id}}.dump(); }

// ---------------------------------------------------------------------------
// Announcement and loading

TEST(EngineAnnounce, WithoutEngineAsksForItAndEveryLoadAttemptShowsTheBox) {
    SKIP_WITHOUT_DISPLAY();
    EngineRun run = StartHost(nullptr);
    HostProcess& host = *run.host;
    EXPECT_EQ(host.ReadMessage(),
              std::string("{\"topic\":\"hostVersion\", \"data\":\"") + kHostVersion + "\"}");
    // The announcement is compared as raw text and not as parsed JSON, which fixes the member
    // order and even the space after "x64":.
    EXPECT_EQ(host.ReadMessage(), std::string("{\"topic\":\"getDLL\", \"x64\": true}"));

    // The second round shows that a failed load is not remembered: the next engine message tries
    // again and brings a box of its own.
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        host.WriteJson({{"cmd", "reply"}, {"topic", "lost"}, {"data", "x"}});
        // The count is the total since the start, so round 2 waits for two boxes and then looks at
        // index 1, the new one.
        ASSERT_TRUE(host.WaitForBoxes(attempt));
        ExpectErrorBox(host.Boxes()[attempt - 1], run.EnginePath(), kLoadFailedText);
        // The message that caused the load was dropped: the pong comes next.
        host.WriteFrame(Ping("x"));
        ExpectPong(host);
    }

    // The engine file that arrives later is loaded by the next message.
    harness::CopyEngine(run.folder, "normal");
    host.WriteJson({{"cmd", "reply"}, {"topic", "found"}, {"data", "y"}});
    EXPECT_EQ(EventData(host, "found"), "y");
    // Still the two boxes of the failed attempts: the successful load added none.
    EXPECT_EQ(host.Boxes().size(), 2u);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    // One line for each attempt, the failed ones included: two without the file and one with it.
    EXPECT_EQ(CountLines(harness::LogMessages(run.folder), "initLibrary, engine id: 0"), 3);
}

TEST(EngineAnnounce, WithEngineSendsStatusAndLoadsOnlyForTheFirstEngineMessage) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    EXPECT_EQ(host.ReadMessage(),
              std::string("{\"topic\":\"hostVersion\", \"data\":\"") + kHostVersion + "\"}");
    EXPECT_EQ(
        host.ReadMessage(),
        std::string("{\"topic\":\"status\", \"code\":\"0\", \"data\":\"") + kHostVersion + "\"}");

    // The host answers a ping by itself, so it is a message that must not cause a load.
    host.WriteFrame(Ping("x"));
    ExpectPong(host);
    EXPECT_FALSE(harness::FileExists(run.JournalPath())) << "engine loaded before it was needed";

    // The event the engine sends from inside startLibrary is never relayed:
    // the report is the first thing that comes back.
    const json report = Report(host);
    EXPECT_EQ(report["tableSize"], 44);
    EXPECT_EQ(report["tag"], 6);
    EXPECT_EQ(report["browserCode"], 5);
    // startLibrary left the zero-divide flag raised; the host cleared it
    // before the first call.
    constexpr unsigned kZeroDivideFlag = 0x08;  // _SW_ZERODIVIDE
    // Proves first that the flag really was raised; otherwise the zero expected at the first call
    // would show nothing. A missing member counts as 0 and fails here.
    EXPECT_NE(report.value("fpFlagsAfterStart", 0u) & kZeroDivideFlag, 0u);
    EXPECT_EQ(report["fpFlagsAtFirstCall"], 0);
    // Without setAddonVersion the first call is the empty text of length 0,
    // and the forwarded message comes right after it.
    EXPECT_EQ(report["texts"], (json{"", kReport.dump()}));
    // Lengths are in bytes and leave out any terminator: 0 for the empty text, then the size of
    // the forwarded message.
    EXPECT_EQ(report["lengths"], (json{0, kReport.dump().size()}));
    EXPECT_TRUE(host.Boxes().empty());

    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    // The whole journal is compared, so a second load or a second shutdown would fail too. The
    // last two lines fix the order: the engine is shut down before it is freed.
    EXPECT_EQ(JournalLines(run), (std::vector<std::string>{"attach", "initLibrary size=44 tag=6",
                                                           "startLibrary browserCode=5",
                                                           "shutdownLibrary", "detach freed"}));
}

// SHA-256 through the older CryptoAPI, not the host's CNG: the two must agree.
std::string Sha256Hex(const std::string& bytes) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return "(no provider)";
    BYTE digest[32];
    DWORD size = sizeof digest;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                      static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
        for (DWORD i = 0; i < size; ++i) {
            char pair[3];
            snprintf(pair, sizeof pair, "%02x", digest[i]);
            hex += pair;
        }
    }
    if (hash != 0) CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return hex;
}

// Each load of the engine says once which file it was: the full path, the
// version resource's file version (the stand-in has none), the size, the
// SHA-256 and the signer (the stand-in is signed only when the build signs).
TEST(EngineLoad, TheLoadLogsTheEnginesIdentityOnce) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    Report(host);
    Report(host);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    const std::string engine = harness::ReadFileBytes(run.EnginePath());
    ASSERT_FALSE(engine.empty());
    std::vector<std::string> identity;
    for (const std::string& line : harness::LogMessages(run.folder)) {
        if (line.rfind(LogTextPrefix(kLogEngineIdentity), 0) == 0) identity.push_back(line);
    }
    ASSERT_EQ(identity.size(), 1u) << "one load, one line";
    const std::string expectedStart =
        harness::LogLine(kLogEngineIdentity, run.EnginePath() + ", no version resource, " +
                                                 std::to_string(engine.size()) +
                                                 " bytes, SHA-256 " + Sha256Hex(engine) + ", ");
    EXPECT_EQ(identity[0].rfind(expectedStart, 0), 0u) << identity[0] << "\n" << expectedStart;
    const std::string signer = identity[0].substr(expectedStart.size());
    EXPECT_TRUE(signer == "not signed" || signer.rfind("signed by ", 0) == 0) << signer;
}

// Page text inside a message names a command only where it stands as the
// "JSONCommand" member: a text that merely holds the words goes to the
// engine (the host neither ends nor restores an updater), and a message
// whose member comes after such a text is that command.
TEST(EngineForward, CommandWordsInsideTextGoToTheEngine) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    // The escaped quotes are part of the text value. A plain search for the two words would find
    // them here, although the message has no such member.
    const std::string inText = R"({"text":"see JSONCommand\" \"updateNative","op":"x"})";
    const std::string afterText = R"({"x":"JSONCommand","JSONCommand":"ping"})";
    host.WriteFrame(inText);
    host.WriteFrame(afterText);
    ExpectPong(host);
    const json report = Report(host);
    // The first message reached the engine unchanged. The second is missing from the list because
    // the host took it as a ping, whose pong was read above.
    EXPECT_EQ(report["texts"], (json{"", inText, kReport.dump()}));
    host.WriteFrame(Ping("x"));
    ExpectPong(host);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    const auto log = harness::LogMessages(run.folder);
    EXPECT_FALSE(harness::HasLine(log, kLogDowngrading));
    EXPECT_FALSE(harness::HasLine(log, kLogClosing));
}

// Both versions are sent before anything needs the engine, so the host has to hold them back; only
// the later one may appear in the first call.
TEST(EngineLoad, FirstCallCarriesTheLastSetAddonVersionMessage) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    const std::string first = R"({"JSONCommand":"setAddonVersion","version":"1.0"})";
    const std::string second = R"({"JSONCommand":"setAddonVersion","version":"2.0 \"beta\" é"})";
    host.WriteFrame(first);
    host.WriteFrame(second);
    json report = Report(host);
    EXPECT_EQ(report["texts"], (json{second, kReport.dump()}));
    // The quotes, backslashes and the accented letter must pass through unchanged, and the length
    // counts bytes, of which the letter takes more than one in UTF-8.
    EXPECT_EQ(report["lengths"][0], second.size());

    // Once loaded, the engine does not hear of a later setAddonVersion.
    host.WriteFrame(R"({"JSONCommand":"setAddonVersion","version":"3.0"})");
    report = Report(host);
    EXPECT_EQ(report["texts"], (json{second, kReport.dump(), kReport.dump()}));
}

// A NUL inside a frame ends the stored setAddonVersion text, as it ends a
// NUL-terminated text; a message handed on to the engine keeps every byte
// of its frame in its length.
TEST(EngineLoad, ANulInsideAFrameEndsOnlyTheStoredAddonText) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    const std::string tail("\0tail", 5);
    const std::string addon = R"({"JSONCommand":"setAddonVersion","version":"1.0"})";
    const std::string report = kReport.dump() + tail;
    host.WriteFrame(addon + tail);
    host.WriteFrame(report);
    const json got = ReportedJson(host, "report");
    EXPECT_EQ(got["texts"], (json{addon, kReport.dump()}));
    EXPECT_EQ(got["lengths"], (json{addon.size(), report.size()}));
}

struct BrowserCodeCase {
    const char* name;
    std::vector<std::string> pingsBeforeLoad;
    // 1 when the last ping before the load carried a Firefox extension id, otherwise 5. The engine
    // id in the host's log follows from it: 1 for code 1, and 0 for code 5.
    int expectedCode;
};
// Lets GoogleTest print the case by name in its messages instead of dumping the bytes of the
// struct.
void PrintTo(const BrowserCodeCase& c, std::ostream* os) { *os << c.name; }

class EngineBrowserCode : public testing::TestWithParam<BrowserCodeCase> {};

TEST_P(EngineBrowserCode, StartLibraryGetsTheCodeOfTheLastPingBeforeTheLoad) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    // Each pong is awaited, so the host has dealt with every id before the report below triggers
    // the load.
    for (const auto& id : GetParam().pingsBeforeLoad) {
        host.WriteFrame(Ping(id));
        ExpectPong(host);
    }
    EXPECT_EQ(Report(host)["browserCode"], GetParam().expectedCode);
    const std::string logLine =
        "initLibrary, engine id: " + std::to_string(GetParam().expectedCode == 1 ? 1 : 0);
    // A ping after the load changes nothing for the loaded engine.
    host.WriteFrame(
        Ping(GetParam().expectedCode == 1 ? "someone@else.example" : FirefoxExtensionIds[1]));
    ExpectPong(host);
    EXPECT_EQ(Report(host)["browserCode"], GetParam().expectedCode);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    // Exactly one line also shows that the later ping did not start the engine a second time.
    EXPECT_EQ(CountLines(harness::LogMessages(run.folder), logLine), 1);
}

// The last case tells "last ping" from "any ping": a Firefox id followed by "x" gives 5, the same
// as no ping at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineBrowserCode,
    testing::Values(BrowserCodeCase{"NoPing", {}, 5},
                    BrowserCodeCase{"FirefoxPing", {FirefoxExtensionIds[0]}, 1},
                    BrowserCodeCase{"FirefoxGuidPing", {FirefoxExtensionIds[4]}, 1},
                    BrowserCodeCase{"OtherPing", {"someone@else.example"}, 5},
                    BrowserCodeCase{"FirefoxThenOther", {FirefoxExtensionIds[0], "x"}, 5}),
    [](const testing::TestParamInfo<BrowserCodeCase>& info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// Failure roads

struct FailingEngineCase {
    const char* name;
    const char* variant;
    int initCallsPerAttempt;  // journal lines "initLibrary ..." per attempt
};
void PrintTo(const FailingEngineCase& c, std::ostream* os) { *os << c.name; }

class EngineFailingLibrary : public testing::TestWithParam<FailingEngineCase> {};

TEST_P(EngineFailingLibrary, ShowsTheEntriesBoxDropsTheMessageAndTriesAgain) {
    SKIP_WITHOUT_DISPLAY();
    EngineRun run = StartHost(GetParam().variant);
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        host.WriteJson(kReport);
        ASSERT_TRUE(host.WaitForBoxes(attempt));
        // The caption differs from the missing-file case: there it is the engine's path, here a
        // fixed title.
        ExpectErrorBox(host.Boxes()[attempt - 1], "Library not loaded", kEntriesMissingText);
        host.WriteFrame(Ping("x"));
        ExpectPong(host);
    }
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    const std::vector<std::string> journal = JournalLines(run);
    // Two attempts were made, so this is 2 * 0 = 0 lines when the export is missing and 2 * 1 = 2
    // when initLibrary reports failure.
    EXPECT_EQ(CountLines(journal, "initLibrary size=44 tag=6"), 2 * GetParam().initCallsPerAttempt);
    // Never started, so never shut down, although init_fails filled the table.
    EXPECT_EQ(CountLines(journal, "startLibrary browserCode=5"), 0);
    EXPECT_EQ(CountLines(journal, "shutdownLibrary"), 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, EngineFailingLibrary,
                         testing::Values(FailingEngineCase{"NoInitExport", "no_init", 0},
                                         FailingEngineCase{"InitReturnsZero", "init_fails", 1}),
                         [](const testing::TestParamInfo<FailingEngineCase>& info) {
                             return std::string(info.param.name);
                         });

// Hides Wine's built-in xmllite.dll from every program of one file name, for
// as long as it lives: an empty load order means never load it.
class XmlLiteHidden : public harness::WineDllOrder {
public:
    // The setting belongs to a program name, not to a process, so the object must exist before the
    // host of that name starts and must outlive it.
    explicit XmlLiteHidden(const std::string& exeName) : WineDllOrder(exeName, {"xmllite"}, "") {}
};

TEST(EngineLoad, MissingXmlLiteShowsItsBoxAndTheLoadGoesOn) {
    SKIP_WITHOUT_DISPLAY();
    // A name no other test in this file uses, so hiding the library cannot affect their hosts.
    const std::string exeName = "corvanta-noxmllite-plugin.exe";
    // Declared before the run, so it takes effect before the host starts and, destruction being in
    // reverse order, ends after the host object is gone.
    XmlLiteHidden hidden(exeName);
    EngineRun run = StartHost("normal", {}, exeName);
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    const json report = Report(host);
    EXPECT_EQ(report["browserCode"], 5);
    // There is no wait for the box: the report has arrived, so the load is over and its box must
    // have been seen already.
    ASSERT_EQ(host.Boxes().size(), 1u);
    ExpectErrorBox(host.Boxes()[0], "Library not loaded", kXmlLiteText);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
}

// ---------------------------------------------------------------------------
// Unload

struct UnloadCase {
    const char* name;
    const char* variant;
    // The last lines the journal must end with, in order; what comes before them is not compared.
    std::vector<std::string> journalTail;
};
void PrintTo(const UnloadCase& c, std::ostream* os) { *os << c.name; }

class EngineUnload : public testing::TestWithParam<UnloadCase> {};

TEST_P(EngineUnload, ShutsDownAndFreesOnlyAnEngineWithShutdownLibrary) {
    EngineRun run = StartHost(GetParam().variant);
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    // The result is not needed; the call is there to get the engine loaded and started, as without
    // it there would be nothing to unload.
    Report(host);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    const std::vector<std::string> journal = JournalLines(run);
    // Stops the test when the journal is too short, since stepping back from end() by the tail's
    // size would then pass the beginning.
    ASSERT_GE(journal.size(), GetParam().journalTail.size());
    EXPECT_EQ(
        std::vector<std::string>(journal.end() - GetParam().journalTail.size(), journal.end()),
        GetParam().journalTail);
    // The tail alone would miss a shutdown call made earlier. The count over the whole journal
    // must be the tail's own: 1 with the export, 0 without it.
    EXPECT_EQ(CountLines(journal, "shutdownLibrary"),
              CountLines(GetParam().journalTail, "shutdownLibrary"));
}

// Without shutdownLibrary the engine is not freed by the host; its detach comes only with the end
// of the process, directly after the start line.
INSTANTIATE_TEST_SUITE_P(
    Variants, EngineUnload,
    testing::Values(UnloadCase{"WithShutdown", "normal", {"shutdownLibrary", "detach freed"}},
                    UnloadCase{"WithoutShutdown",
                               "no_shutdown",
                               {"startLibrary browserCode=5", "detach process exit"}}),
    [](const testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });

// The ping makes sure the host has served a message, so the missing journal does not merely mean
// that it ended before doing anything.
TEST(EngineUnload, EngineNeverNeededIsNeverLoaded) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    host.WriteFrame(Ping("x"));
    ExpectPong(host);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    EXPECT_FALSE(harness::FileExists(run.JournalPath()));
}

// ---------------------------------------------------------------------------
// Events relayed from the engine

struct RelayCase {
    const char* name;
    std::string topic;  // UTF-8, as the engine hands it over
    json data;          // a string, or null for null data
    std::string wire;   // the message text the browser must receive
};

const std::vector<RelayCase>& RelayCases() {
    static const std::vector<RelayCase> cases = {
        {"Plain", "note", "hello", R"({"topic":"note", "data":"hello"})"},
        {"QuotesAndBackslashes", "note", R"(say "hi" C:\dir\" \\)",
         R"({"topic":"note", "data":"say \"hi\" C:\\dir\\\" \\\\"})"},
        {"ControlCharacters", "note", "a\nb\r\tc\b\f\x01\x1f\x7f",
         "{\"topic\":\"note\", \"data\":\"a\\nb\\r\\tc\\b\\f\\u0001\\u001f\x7f\"}"},
        {"NonAscii", "note", "caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80",
         "{\"topic\":\"note\", \"data\":\"caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80\"}"},
        {"NullData", "note", nullptr, R"({"topic":"note", "data":""})"},
        {"EmptyData", "note", "", R"({"topic":"note", "data":""})"},
        {"TopicWithQuotesAndBackslashes", R"(q"u\o"t\\e")", "d",
         R"({"topic":"q\"u\\o\"t\\\\e\"", "data":"d"})"},
        {"TopicNonAsciiByteForByte", "\xc3\xa9v\xc3\xa9nement", "d",
         "{\"topic\":\"\xc3\xa9v\xc3\xa9nement\", \"data\":\"d\"}"},
        {"DataThatLooksLikeJson", "note", R"({"a":["\u0041"]})",
         R"({"topic":"note", "data":"{\"a\":[\"\\u0041\"]}"})"},
    };
    return cases;
}

TEST(EngineRelay, EveryKindOfDataArrivesEscapedAndParsesBack) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    // One host serves all the cases, and each answer is read before the next request, so a message
    // too many in one case shows up as a mismatch in the next.
    for (const RelayCase& c : RelayCases()) {
        SCOPED_TRACE(c.name);
        host.WriteJson({{"cmd", "reply"}, {"topic", c.topic}, {"data", c.data}});
        const auto text = host.ReadMessage();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.wire);
        const json parsed = json::parse(*text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        EXPECT_EQ(parsed["topic"], c.topic);
        // Null cannot be told from empty text on the browser's side: both arrive as "".
        EXPECT_EQ(parsed["data"], c.data.is_null() ? json("") : c.data);
    }
}

TEST(EngineRelay, EventOfSeveralMebibytesArrivesIntact) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    // One unit mixes characters of one to four UTF-8 bytes with three that need escaping, so a cut
    // between frames may fall inside a character or an escape. It is 15 bytes raw and 18 escaped.
    const std::string unit = "q\"u\\o\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\n";
    const std::string escapedUnit = "q\\\"u\\\\o\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\\n";
    constexpr int kRepeat = 300000;  // about 5 MiB once escaped
    host.WriteJson({{"cmd", "reply"}, {"topic", "big"}, {"data", unit}, {"repeat", kRepeat}});

    std::string expected = "{\"topic\":\"big\", \"data\":\"";
    for (int i = 0; i < kRepeat; ++i) expected += escapedUnit;
    expected += "\"}";
    const auto message = host.ReadMessageFrames(std::chrono::seconds(120));
    ASSERT_TRUE(message.has_value());
    // 300000 * 18 bytes plus 26 for the wrapping makes 5400026. A browser accepts at most 1 MiB
    // per message from a host, and five of those hold only 5242880, so at least six frames are
    // needed.
    EXPECT_GT(message->frames.size(), 5u);
    EXPECT_EQ(message->text.size(), expected.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of several megabytes on
    // a mismatch.
    EXPECT_TRUE(message->text == expected) << "reassembled text differs from the event";
}

// ---------------------------------------------------------------------------
// Pump requests nested inside engine calls

std::string Command(const json& command) { return harness::Frame(command.dump()); }

TEST(EnginePump, NothingWaitingReadsNothing) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    // Three requests in a row with an empty pipe must all return without waiting; otherwise the
    // event below would never come.
    host.WriteJson({{"cmd", "pump"}, {"times", 3}});
    EXPECT_EQ(ReportedJson(host, "pumped"), (json{{"depth", 1}, {"received", json::array()}}));
}

TEST(EnginePump, PingWaitingIsAnsweredBeforeTheEngineCallReturns) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    Report(host);
    // Both frames go out in one write, so that the ping is already waiting when the engine asks
    // for a message. The report before it gets loading and the first call out of the way.
    host.WriteRaw(Command({{"cmd", "pump"}}) + harness::Frame(Ping("x")));
    // The order is the point: "pumped" is sent at the end of the engine call, so a pong ahead of
    // it was written while that call was still running.
    ExpectPong(host);
    EXPECT_EQ(ReportedJson(host, "pumped")["received"], json::array());
}

TEST(EnginePump, EngineMessageWaitingGivesANestedCall) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    Report(host);
    const json inner = {{"cmd", "reply"}, {"topic", "inner"}, {"data", "nested"}};
    host.WriteRaw(Command({{"cmd", "pump"}}) + Command(inner));
    EXPECT_EQ(EventData(host, "inner"), "nested");
    // The inner message is listed as received during the outer call, and its event was read before
    // the outer call's own, which is what nesting looks like from outside.
    EXPECT_EQ(ReportedJson(host, "pumped"), (json{{"depth", 1}, {"received", {inner.dump()}}}));
}

TEST(EnginePump, SeveralRequestsInOneCallReadOneMessageEach) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    Report(host);
    const json inner = {{"cmd", "reply"}, {"topic", "inner"}, {"data", "second"}};
    const json later = {{"cmd", "reply"}, {"topic", "later"}, {"data", "third"}};
    // Three messages wait for two requests: the first request takes the ping, the second takes
    // "inner", and "later" is left over.
    host.WriteRaw(Command({{"cmd", "pump"}, {"times", 2}}) + harness::Frame(Ping("x")) +
                  Command(inner) + Command(later));
    ExpectPong(host);
    EXPECT_EQ(EventData(host, "inner"), "second");
    // The ping used up a request but is not listed, because the host answered it without calling
    // the engine.
    EXPECT_EQ(ReportedJson(host, "pumped")["received"], (json{inner.dump()}));
    // The third message waited for the pump loop.
    EXPECT_EQ(EventData(host, "later"), "third");
}

TEST(EnginePump, TopicInOtherLetterCaseIsRelayedAsAnEvent) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    Report(host);
    // Only the exact spelling of the topic is a pump request. In any other letter case it is an
    // event like the rest and goes to the browser.
    host.WriteRaw(Command({{"cmd", "pump"}, {"topic", "_InternalPumpMessage"}}) +
                  harness::Frame(Ping("x")));
    EXPECT_EQ(host.ReadMessage(), std::string(R"({"topic":"_InternalPumpMessage", "data":""})"));
    EXPECT_EQ(ReportedJson(host, "pumped")["received"], json::array());
    // The ping was not read during the engine call.
    ExpectPong(host);
}

// updateNative read by a pump request ends the host: the engine's next pump
// request in the same call reads nothing, and the loop reads nothing more.
TEST(EnginePump, TerminateStopsReadingInsideTheEngineCall) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    Report(host);
    // A version that is no folder name: the update gives up at once.
    const json updateNative = {{"JSONCommand", "updateNative"}, {"version", "no/folder"}};
    // The first request reads updateNative and the second finds reading stopped, although the ping
    // is already waiting behind it.
    host.WriteRaw(Command({{"cmd", "pump"}, {"times", 2}}) + Command(updateNative) +
                  harness::Frame(Ping("x")));
    EXPECT_EQ(ReportedJson(host, "pumped")["received"], json::array());
    // The input was never closed, so this exit comes from the command and not from the browser
    // going away.
    EXPECT_EQ(host.WaitExit(), 0u);
    EXPECT_EQ(host.ReadMessage(std::chrono::milliseconds(500)), std::nullopt) << "ping was read";
    const auto log = harness::LogMessages(run.folder);
    EXPECT_EQ(CountLines(log, kLogTerminateCommand), 1);
    EXPECT_EQ(CountLines(log, Ping("x")), 0);
    // Even when the end is ordered from inside an engine call, that call returns first and the
    // engine is then freed as usual.
    EXPECT_EQ(JournalLines(run).back(), "detach freed");
}

TEST(EnginePump, NestingStopsAtThirtyTwoPumpRequests) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    Report(host);
    // More than the 33 calls that can nest, so the limit is reached and some messages remain for a
    // second round.
    constexpr int kMessages = 40;
    std::string flood;
    for (int i = 0; i < kMessages; ++i) flood += Command({{"cmd", "pump"}, {"seq", i}});
    host.WriteRaw(flood);

    // 33 calls nest (32 pump requests read a message, the 33rd is refused);
    // the 7 left are read by the loop afterwards and nest again.
    std::vector<int> depths;
    // Each call reports after its own pump request has returned, so the innermost one reports
    // first and the depths count down.
    for (int i = 0; i < kMessages; ++i)
        depths.push_back(ReportedJson(host, "pumped").value("depth", -1));
    std::vector<int> expected;
    for (int d = 33; d >= 1; --d) expected.push_back(d);
    // In the second round the seventh call finds the pipe empty and is not refused, which is why
    // the refusal is logged only once in the whole run.
    for (int d = 7; d >= 1; --d) expected.push_back(d);
    EXPECT_EQ(depths, expected);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    EXPECT_EQ(CountLines(harness::LogMessages(run.folder), kPumpRefusedLine), 1);
}

// ---------------------------------------------------------------------------
// Window messages while idle

TEST(EngineTimer, TimerSetByTheEngineFiresWhileTheHostIsIdle) {
    EngineRun run = StartHost("normal");
    HostProcess& host = *run.host;
    SkipAnnouncement(host);
    // The engine call returns at once and the event comes later, from the timer, when no call from
    // the host is in progress.
    host.WriteJson({{"cmd", "timer"}, {"ms", 50}, {"topic", "tick"}});
    // Nothing more is sent: only the idle loop's message pump can run it.
    EXPECT_EQ(EventData(host, "tick"), "timer fired");
}

}  // namespace
