// The host as a browser meets it: launched with an origin argument on real
// pipes, announcing itself, answering its built-in commands, and surviving
// every kind of bad input on its standard input.
#include "support/browser_harness.h"
#include "support/log_lines.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

using harness::HasLine;
using harness::HasLineStartingWith;

using namespace harness;

// The body is 22 bytes long, so its frame is 26 with the 4 header bytes; the cut offsets in the
// framing cases count on that size.
constexpr char kPing[] = "{\"JSONCommand\":\"ping\"}";
constexpr char kPong[] = "{\"topic\":\"pong\"}";
// Compared as text, not parsed, so the blank after the comma and the member order are part of the
// expectation.
constexpr char kGetDll[] = "{\"topic\":\"getDLL\", \"x64\": true}";
constexpr char kExitLine[] = "**** Exit ****";
// 0x6d is ERROR_BROKEN_PIPE (109), the error a peek at the pipe gives once the writing end is
// closed and nothing is left to read. Most tests here provoke it through CloseInput.
const std::string kBrokenPipeLine = harness::LogLine(kLogPeekNamedPipeFailed, 0x6dul);
constexpr char kReadFailedLine[] = "Failed reading message from browser";

// Pasted together by hand so that the blank after the comma is checked too. kHostVersion goes in
// unescaped, which holds as long as it contains no quote or backslash.
std::string HostVersionMessage() {
    return std::string("{\"topic\":\"hostVersion\", \"data\":\"") + kHostVersion + "\"}";
}

// Just the text: the two line feeds that come before it in the log are checked by the pattern in
// LogHoldsEachStepInOrderWithTimeStamps.
std::string StartLine() { return std::string("**** Started (v.") + kHostVersion + ") ****"; }

// The 4 header bytes of a frame, for any length, including those the host
// must refuse.
std::string Header(uint32_t length) {
    std::string bytes(4, '\0');
    // Lowest byte first: 40 gives 28 00 00 00, and 0x80000010 gives 10 00 00 80.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// `bytes` cut at the given offsets into consecutive writes.
std::vector<std::string> CutAt(const std::string& bytes, std::vector<size_t> offsets) {
    // Offsets count from the start of `bytes`, must not decrease and must not pass its end: a
    // smaller one would wrap the unsigned `to - from`, and one too large makes a later substr
    // throw. Cutting the 26-byte ping frame at {4, 9, 15, 20} gives writes of 4, 5, 6, 5 and 6
    // bytes.
    std::vector<std::string> writes;
    size_t from = 0;
    for (size_t to : offsets) {
        writes.push_back(bytes.substr(from, to - from));
        from = to;
    }
    // The rest after the last offset is a write of its own, so n offsets give n + 1 writes.
    writes.push_back(bytes.substr(from));
    return writes;
}

std::vector<std::string> LastLines(const std::vector<std::string>& lines, size_t count) {
    // Without this the iterator below would point before the first line. A log that is too short
    // is returned whole and then fails the caller's comparison.
    if (lines.size() < count) return lines;
    return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(count), lines.end());
}

// Every message the host still sends until its output ends.
std::vector<std::string> RemainingMessages(HostProcess& host) {
    // Call it once the host's input is closed, or is one that ends the loop by itself; a host
    // still waiting for input keeps its output open. An empty result shows that the host sent
    // nothing beyond what the test has already read.
    std::vector<std::string> messages;
    while (auto message = host.ReadMessage()) messages.push_back(*message);
    return messages;
}

void ExpectAnnouncementWithoutEngine(HostProcess& host) {
    EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), HostVersionMessage());
    EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), kGetDll);
}

// `exe` need not lie directly in `folder`: a name such as "a-b\\host.exe" puts it one level
// deeper, and the log goes with it.
struct HostCopy {
    std::string folder;
    std::string exe;
};

// Tests compare whole logs and count their lines, so each takes a copy of its own and does not
// share a folder with another run.
HostCopy FreshHost(const std::string& exeName = "corvanta-chrome-plugin.exe") {
    HostCopy run;
    run.folder = MakeTestFolder();
    run.exe = CopyHost(run.folder, exeName);
    return run;
}

// The other options keep their defaults; a test that needs a file as input or no pipes changes the
// result before the launch.
LaunchOptions WithArgs(std::vector<std::string> args) {
    LaunchOptions options;
    options.args = std::move(args);
    return options;
}

// ---------------------------------------------------------------------------
// A whole session, byte for byte

TEST(MessagingSession, WireBytesOfAnnouncementAndPongAreExact) {
    const HostCopy run = FreshHost();
    HostProcess host(run.exe, WithArgs({kTestOrigin}));
    host.WriteFrame(kPing);
    // Closing the input makes the host end after the pong, which is what lets ReadAllRaw reach the
    // end of the output.
    host.CloseInput();
    const std::string wire = host.ReadAllRaw();

    // A message travels as a JSON string inside "data", so its quotes need a backslash. Escaping
    // quotes alone is enough, because the messages used here hold no backslash or control
    // character.
    const auto quoted = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
        return out;
    };
    // Length 11 is the 9 bytes of {"data":" plus the closing 2. The explicit count of 4 is needed
    // because a string built from a plain literal would stop at the first zero byte.
    const std::string end = std::string("\x0b\x00\x00\x00", 4) + "{\"data\":\"\"}";
    // The length is computed here because it varies with the version text. The pong below is
    // spelled out byte by byte instead, so the header layout is also checked without help from
    // Header().
    const auto chunk = [&](const std::string& text) {
        const std::string body = "{\"data\":\"" + quoted(text) + "\"}";
        return Header(static_cast<uint32_t>(body.size())) + body;
    };
    // pong: one chunk frame with length field 31 (9 + 20 + 2), then the end frame.
    const std::string pong =
        std::string("\x1f\x00\x00\x00", 4) + "{\"data\":\"{\\\"topic\\\":\\\"pong\\\"}\"}";
    // Each message is one chunk frame followed by an end frame with empty data, so three messages
    // make six frames.
    EXPECT_EQ(wire, chunk(HostVersionMessage()) + end + chunk(kGetDll) + end + pong + end);
    EXPECT_EQ(host.WaitExit(), 0u);
}

TEST(MessagingSession, LogHoldsEachStepInOrderWithTimeStamps) {
    const HostCopy run = FreshHost();
    const std::string addon = "{\"JSONCommand\":\"setAddonVersion\",\"version\":\"3.1.4\"}";
    HostProcess host(run.exe, WithArgs({kTestOrigin}));
    ExpectAnnouncementWithoutEngine(host);
    host.WriteFrame(kPing);
    EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), kPong);
    host.WriteFrame(addon);
    host.CloseInput();
    EXPECT_TRUE(RemainingMessages(host).empty()) << "setAddonVersion gets no reply";
    EXPECT_EQ(host.WaitExit(), 0u);

    // The command line entry has a blank after each part, the last one included. The silent
    // setAddonVersion is logged just like the ping.
    const std::vector<std::string> expected = {
        StartLine(),     kLogCommandLine + run.exe + " " + kTestOrigin + " ",
        kPing,           addon,
        kBrokenPipeLine, kExitLine};
    EXPECT_EQ(LogMessages(run.folder), expected);

    // The start line begins with two line feeds: a line with the stamp
    // alone, an empty line, then the text. Every other line is stamped.
    const std::string stamp = R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )";
    // The five repeated lines are the six expected messages less the start line, which has its own
    // pattern because of its line feeds.
    const std::regex shape("^" + stamp + "\n\n" + R"(\*\*\*\* Started \(v\.[0-9.]+\) \*\*\*\*)" +
                           "\n(" + stamp + "[^\n]+\n){5}$");
    const std::string log = ReadHostLog(run.folder);
    EXPECT_TRUE(std::regex_match(log, shape)) << log;
    // Read again as raw bytes, since the pattern above matches bare line feeds and cannot show the
    // carriage returns.
    const std::string raw = ReadFileBytes(run.folder + "\\native-corvanta.log");
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), std::count(raw.begin(), raw.end(), '\r'))
        << "every line ends in CR LF";
}

TEST(MessagingSession, SecondSetAddonVersionAndRepeatedPingsKeepTheHostAnswering) {
    const HostCopy run = FreshHost();
    HostProcess host(run.exe, WithArgs({kTestOrigin}));
    ExpectAnnouncementWithoutEngine(host);
    for (int i = 0; i < 3; ++i) {
        host.WriteFrame("{\"JSONCommand\":\"setAddonVersion\",\"version\":\"" + std::to_string(i) +
                        "\"}");
        host.WriteFrame(kPing);
        // setAddonVersion sends nothing back, so a stray reply to it would turn up here in place
        // of the pong.
        EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), kPong);
    }
    host.CloseInput();
    EXPECT_TRUE(RemainingMessages(host).empty());
    EXPECT_EQ(host.WaitExit(), 0u);
    // The host logs "initLibrary" when it tries to load the engine for a message it does not
    // handle itself; no such line means that both commands were dealt with inside the host.
    EXPECT_FALSE(HasLineStartingWith(LogMessages(run.folder), "initLibrary"))
        << "no message went to the engine";
}

// ---------------------------------------------------------------------------
// Launches that make a messaging host

struct LaunchCase {
    const char* name;
    std::vector<std::string> args;
    // Relative to the test folder; it may contain a sub-folder.
    const char* exeName = "corvanta-chrome-plugin.exe";
};
// GoogleTest finds this overload through the namespace of the type and prints the case name in
// failures, where it would otherwise dump the bytes of the struct.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class MessagingLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(MessagingLaunch, AnnouncesItselfLogsTheCommandLineAndExitsWithZero) {
    const HostCopy run = FreshHost(GetParam().exeName);
    HostProcess host(run.exe, WithArgs(GetParam().args));
    ExpectAnnouncementWithoutEngine(host);
    host.WriteFrame(kPing);
    EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), kPong);
    host.CloseInput();
    EXPECT_TRUE(RemainingMessages(host).empty());
    EXPECT_EQ(host.WaitExit(), 0u);

    // Arguments are joined without quotes, each followed by one blank, so "two words" appears in
    // the log exactly like two separate arguments.
    std::string commandLine = kLogCommandLine + run.exe + " ";
    for (const auto& arg : GetParam().args) commandLine += arg + " ";
    // The log lies beside the executable, which may sit in a sub-folder.
    const auto log = LogMessages(run.exe.substr(0, run.exe.find_last_of('\\')));
    EXPECT_TRUE(HasLine(log, commandLine)) << "missing: [" << commandLine << "]";
    // The ping is logged before these two, so the tail is compared and not the whole log.
    EXPECT_EQ(LastLines(log, 2), (std::vector<std::string>{kBrokenPipeLine, kExitLine}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessagingLaunch,
    testing::Values(
        LaunchCase{"ChromiumOrigin", {kTestOrigin}},
        LaunchCase{"ChromiumOriginWithParentWindow", {kTestOrigin, "--parent-window=0"}},
        LaunchCase{"FirefoxManifestPathAndId",
                   {"C:\\Program Files\\Corvanta\\corvanta-native-manifest-fx.json",
                    FirefoxExtensionIds[0]}},
        LaunchCase{"OriginBeatsUpdateSwitch", {"--update", kTestOrigin}},
        LaunchCase{"OriginInsideLongerArgument", {"x" + std::string(kTestOrigin) + "y"}},
        LaunchCase{"ArgumentWithSpaces", {kTestOrigin, "two words"}},
        LaunchCase{"UnknownSwitch", {"--unknown"}},
        LaunchCase{"CrashSwitchOnlyCountsFirst", {"--unknown", "--cvtest"}},
        LaunchCase{"DeploySwitchesInOtherCase", {"--Update", "--FIREFOX", "--Win32"}},
        LaunchCase{"OriginInCapitalsIsJustUnknown", {"CHROME-EXTENSION://X/"}},
        LaunchCase{"DashInFolderNotUpdateName", {"--unknown"}, "a-b\\host.exe"},
        LaunchCase{"UpdateNameNotAtLastDash", {kTestOrigin}, "host-update.exe-x.exe"}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST(MessagingLaunch, StandardInputFromAFileEndsTheLoopAtOnce) {
    const HostCopy run = FreshHost();
    const std::string input = run.folder + "\\input.bin";
    WriteFileBytes(input, Frame(kPing));
    LaunchOptions options = WithArgs({"--unknown"});
    options.stdinFile = input;
    HostProcess host(run.exe, options);
    ExpectAnnouncementWithoutEngine(host);
    EXPECT_TRUE(RemainingMessages(host).empty()) << "the file is never read";
    EXPECT_EQ(host.WaitExit(), 0u);
    const auto log = LogMessages(run.folder);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].rfind(LinePrefix(kLogPeekNamedPipeFailed), 0), 0u) << log[2];
    EXPECT_NE(log[2], kBrokenPipeLine) << "a file is not a closed pipe";
    EXPECT_EQ(log[3], kExitLine);
}

TEST(MessagingLaunch, NoStandardHandlesDropsTheAnnouncementAndExitsWithZero) {
    const HostCopy run = FreshHost();
    LaunchOptions options = WithArgs({kTestOrigin});
    // With no pipes there is nothing to read from the host, so the exit code and the log are the
    // only evidence.
    options.pipes = false;
    HostProcess host(run.exe, options);
    EXPECT_EQ(host.WaitExit(), 0u);
    const auto log = LogMessages(run.folder);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].rfind(LinePrefix(kLogPeekNamedPipeFailed), 0), 0u) << log[2];
    EXPECT_EQ(log[3], kExitLine);
    EXPECT_FALSE(HasLine(log, kLogWrongBrowserPipe)) << "only logged once terminate is set";
}

// ---------------------------------------------------------------------------
// Bad input that the host must live through

struct StreamCase {
    const char* name;
    std::vector<std::string> writes;   // one after another, with a pause between
    std::vector<std::string> replies;  // what the host answers to them
    bool reachesEngine = false;        // some message is handed to the engine
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class MessagingBadInput : public testing::TestWithParam<StreamCase> {};

// A ping after the case shows that the stream is still in step: its pong
// must come right after the case's own replies.
TEST_P(MessagingBadInput, HostStaysInStepAndKeepsRunning) {
    const HostCopy run = FreshHost();
    HostProcess host(run.exe, WithArgs({kTestOrigin}));
    ExpectAnnouncementWithoutEngine(host);
    for (const auto& bytes : GetParam().writes) {
        host.WriteRaw(bytes);
        // Gives the host time to take in each piece by itself; without the pause, neighbouring
        // writes could merge in the pipe and a split header would arrive whole.
        Sleep(50);
    }
    // The note makes this ping differ in the log from the case's own, while the answer stays the
    // same pong.
    host.WriteFrame("{\"JSONCommand\":\"ping\",\"note\":\"marker\"}");
    std::vector<std::string> expected = GetParam().replies;
    expected.push_back(kPong);
    for (const auto& reply : expected) EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), reply);
    // Must come before CloseInput, which makes even a healthy host exit.
    EXPECT_TRUE(host.Running());
    host.CloseInput();
    EXPECT_TRUE(RemainingMessages(host).empty());
    EXPECT_EQ(host.WaitExit(), 0u);

    const auto log = LogMessages(run.folder);
    // Checked in both directions: a message the host should handle must not reach the engine, and
    // an unknown one must.
    EXPECT_EQ(HasLineStartingWith(log, "initLibrary, engine id: "), GetParam().reachesEngine);
    EXPECT_EQ(LastLines(log, 2), (std::vector<std::string>{kBrokenPipeLine, kExitLine}));
    if (!GetParam().reachesEngine) {
        // Cases that do reach the engine are left out, so they say nothing about message boxes.
        EXPECT_TRUE(host.Boxes().empty());
    }
}

const std::string kPingFrame = Frame(kPing);

// A length that is zero, or negative as a signed number, is dropped with its 4 header bytes and
// nothing more. After 0x80000010 the next 4 bytes are therefore taken as a new header, here that
// of a good ping, hence the pong. FrameAndNextHeaderTogether cuts at 26 + 2, so the first write
// ends in the middle of the second header.
INSTANTIATE_TEST_SUITE_P(
    Framing, MessagingBadInput,
    testing::Values(
        StreamCase{"ZeroLength", {Header(0)}, {}},
        StreamCase{"ZeroLengthsThenFrameInOneWrite", {Header(0) + Header(0) + kPingFrame}, {kPong}},
        StreamCase{"NegativeLength", {Header(0xFFFFFFFF)}, {}},
        StreamCase{"TopBitSetBodyReadAsHeaders", {Header(0x80000010) + kPingFrame}, {kPong}},
        StreamCase{"HeaderSplitInTwoWrites", CutAt(kPingFrame, {2}), {kPong}},
        StreamCase{"HeaderInSingleBytes", CutAt(kPingFrame, {1, 2, 3}), {kPong}},
        StreamCase{"BodySplitOverSeveralWrites", CutAt(kPingFrame, {4, 9, 15, 20}), {kPong}},
        StreamCase{"HeaderAndHalfBodyThenRest", CutAt(kPingFrame, {14}), {kPong}},
        StreamCase{"FrameAndNextHeaderTogether",
                   CutAt(kPingFrame + kPingFrame, {kPingFrame.size() + 2}),
                   {kPong, kPong}},
        StreamCase{"TwoFramesInOneWrite", {kPingFrame + kPingFrame}, {kPong, kPong}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The command name is matched as a whole and without regard to case: "PING" is answered,
// "pingpong" is not. Whatever yields no known command, broken JSON included, goes to the engine
// without a reply. In MemberAfterTextDecides the silence comes from setAddonVersion being
// recognised, so reachesEngine stays false.
INSTANTIATE_TEST_SUITE_P(
    Commands, MessagingBadInput,
    testing::Values(
        StreamCase{"NotJson", {Frame("hello, host")}, {}, true},
        StreamCase{"EmptyObject", {Frame("{}")}, {}, true},
        StreamCase{"KeyWithoutValue", {Frame("{\"JSONCommand\"}")}, {}, true},
        // Only the "JSONCommand" member names the command, never text in a value.
        StreamCase{"CommandNameInsideAnotherValueIsSkipped",
                   {Frame("{\"text\":\"JSONCommand\", \"JSONCommand\":\"ping\"}")},
                   {kPong}},
        StreamCase{
            "MemberAfterTextDecides",
            {Frame(
                "{\"text\":\"JSONCommand\", \"ping\":\"\", \"JSONCommand\":\"setAddonVersion\"}")},
            {}},
        StreamCase{"NumberAsCommandName", {Frame("{\"JSONCommand\":5, \"x\":\"ping\"}")}, {}, true},
        StreamCase{"PingInCapitals", {Frame("{\"JSONCommand\":\"PING\"}")}, {kPong}},
        StreamCase{"PingInMixedCase", {Frame("{\"JSONCommand\":\"pInG\"}")}, {kPong}},
        StreamCase{"SetAddonVersionInCapitals",
                   {Frame("{\"JSONCommand\":\"SETADDONVERSION\",\"version\":\"1\"}")},
                   {}},
        StreamCase{"OnlyBeginsWithPing", {Frame("{\"JSONCommand\":\"pingpong\"}")}, {}, true},
        StreamCase{"FieldNameAsCommand", {Frame("{\"JSONCommand\":\"version\"}")}, {}, true},
        StreamCase{"RawControlBytesAndHighBytes",
                   {Frame("{\"JSONCommand\":\"ping\",\"x\":\"\x01\t\xff\"}")},
                   {kPong}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// How the input can end

struct EndingCase {
    const char* name;
    std::string bytes;                 // written just before the pipe is closed
    std::vector<std::string> logTail;  // the last lines of the log
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class MessagingInputEnd : public testing::TestWithParam<EndingCase> {};

TEST_P(MessagingInputEnd, LoopEndsCleanlyWithExitCodeZero) {
    const HostCopy run = FreshHost();
    HostProcess host(run.exe, WithArgs({kTestOrigin}));
    ExpectAnnouncementWithoutEngine(host);
    // The idle case writes nothing at all and goes straight to closing the pipe.
    if (!GetParam().bytes.empty()) host.WriteRaw(GetParam().bytes);
    host.CloseInput();
    EXPECT_TRUE(RemainingMessages(host).empty());
    EXPECT_EQ(host.WaitExit(), 0u);
    const auto log = LogMessages(run.folder);
    EXPECT_EQ(LastLines(log, GetParam().logTail.size()), GetParam().logTail);
    // Only the start, the command line and the tail: nothing was dispatched.
    EXPECT_EQ(log.size(), 2 + GetParam().logTail.size());
}

// The tail depends on whether a whole header arrived. With 0 or 2 of its 4 bytes the host sees
// just a closed pipe; after a full header with a positive length, the missing body is a failed
// read, be it 18 of 40 bytes or none. 0x7FFFFFFF is the largest length that is still positive as a
// signed number, so it gets as far as the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessagingInputEnd,
    testing::Values(
        EndingCase{"WhileIdle", "", {kBrokenPipeLine, kExitLine}},
        EndingCase{"InsideAHeader", std::string("\x20\x00", 2), {kBrokenPipeLine, kExitLine}},
        EndingCase{"AfterAHeader", Header(40), {kReadFailedLine, kExitLine}},
        EndingCase{
            "BodyCutShort", Header(40) + "{\"JSONCommand\":\"pi", {kReadFailedLine, kExitLine}},
        EndingCase{"LargestLengthWithoutBody", Header(0x7FFFFFFF), {kReadFailedLine, kExitLine}},
        EndingCase{
            "LargestLengthWithSomeBody", Header(0x7FFFFFFF) + kPing, {kReadFailedLine, kExitLine}}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Who is calling: the "id" of a ping, or else the command line

struct CallerCase {
    const char* name;
    std::vector<std::string> args;
    std::string ping;
    int engineId;  // what the next engine load reports
};
void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

class MessagingCaller : public testing::TestWithParam<CallerCase> {};

// A ping by itself does not load the engine, so an unknown message follows it to force a load,
// whose log line shows which caller the host settled on.
TEST_P(MessagingCaller, PingDecidesTheEngineIdOfTheNextLoad) {
    const HostCopy run = FreshHost();
    HostProcess host(run.exe, WithArgs(GetParam().args));
    ExpectAnnouncementWithoutEngine(host);
    host.WriteFrame(GetParam().ping);
    EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), kPong);
    // No engine beside the host: the load fails after logging the id, and
    // the message is dropped.
    host.WriteFrame("{\"topic\":\"forTheEngine\"}");
    // The unknown message gets no answer, so this pong is the sign that the host is done with it.
    // The ping comes after the load and cannot affect the id already logged.
    host.WriteFrame(kPing);
    EXPECT_EQ(host.ReadMessage().value_or("<nothing>"), kPong);
    host.CloseInput();
    EXPECT_EQ(host.WaitExit(), 0u);
    const auto log = LogMessages(run.folder);
    EXPECT_TRUE(HasLine(log, "initLibrary, engine id: " + std::to_string(GetParam().engineId)));
}

std::string Upper(std::string text) {
    // The cast to unsigned char is required: toupper has undefined behaviour for negative values,
    // which a plain char may hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// `fields` must be at least one complete member with its own quotes, since a comma is put before
// it.
std::string PingWith(const std::string& fields) {
    return "{\"JSONCommand\":\"ping\"," + fields + "}";
}

const std::string kFirefoxManifest =
    "C:\\Program Files\\Corvanta\\corvanta-native-manifest-fx.json";

// 1 stands for a known Firefox id, 0 for anything else. An "id" in the ping decides alone,
// compared whole and without regard to case; the command line counts when there is none. Inputs
// are chosen so that a wrong reading flips the number: taking the value of "width" for the id
// would give 1 instead of 0, and taking the quoted "id" inside the note would give 0 instead of 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessagingCaller,
    testing::Values(
        CallerCase{"FirefoxAddressId",
                   {kTestOrigin},
                   PingWith("\"id\":\"" + std::string(FirefoxExtensionIds[1]) + "\""),
                   1},
        CallerCase{"FirefoxGuidInCapitals",
                   {kTestOrigin},
                   PingWith("\"id\":\"" + Upper(FirefoxExtensionIds[3]) + "\""),
                   1},
        CallerCase{"ChromiumId",
                   {kTestOrigin},
                   PingWith("\"id\":\"kembcdlbgbcnnchcnbdhbmbhbejnedjf\""),
                   0},
        CallerCase{"LongerThanAFirefoxId",
                   {kTestOrigin},
                   PingWith("\"id\":\"" + std::string(FirefoxExtensionIds[0]) + "x\""),
                   0},
        CallerCase{
            "NoIdFirefoxIdOnCommandLine", {kFirefoxManifest, FirefoxExtensionIds[2]}, kPing, 1},
        CallerCase{"NoIdNoFirefoxIdOnCommandLine", {kFirefoxManifest}, kPing, 0},
        CallerCase{"OtherIdBeatsTheCommandLine",
                   {kFirefoxManifest, FirefoxExtensionIds[2]},
                   PingWith("\"id\":\"someone@else.example\""),
                   0},
        // Only the member named "id" counts, never a longer name holding it.
        CallerCase{
            "WidthValueIsNotTheId",
            {kTestOrigin},
            PingWith("\"width\":\"" + std::string(FirefoxExtensionIds[4]) + "\", \"id\":\"x\""),
            0},
        CallerCase{"IdAfterANumericWidth",
                   {kTestOrigin},
                   PingWith("\"width\":3,\"id\":\"" + std::string(FirefoxExtensionIds[4]) + "\""),
                   1},
        CallerCase{"IdOnlyInsideAText",
                   {kTestOrigin, FirefoxExtensionIds[0]},
                   PingWith("\"note\":\"\\\"id\\\":\\\"x\\\"\""),
                   1}),
    [](const testing::TestParamInfo<CallerCase>& info) { return std::string(info.param.name); });

}  // namespace
