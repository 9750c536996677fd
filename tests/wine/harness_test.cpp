// The browser-like harness checks every other Wine test, so its own
// strictness is proved here: this program starts itself as a misbehaving
// "host" that writes chosen bytes, shows a chosen message box, or hangs.
#include "support/browser_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace harness;

// ---------------------------------------------------------------------------
// The stand-in host: chosen by the first argument, before GoogleTest starts.

void WriteOut(const std::string& bytes) {
    // WriteFile on the raw handle sends the bytes exactly as given. The C runtime's text mode
    // would turn each line feed into two bytes and spoil both the frames and the raw comparisons
    // in the tests.
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &wrote, nullptr);
}

// Starts a second copy of this program in the hang mode and reports its process id as decimal
// text, which is how the destructor test learns which child to look for. If the start fails
// nothing is written, and that test stops at its check for a zero id.
void HangWithChild() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = std::string("\"") + self + "\" --hang";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
        WriteOut(std::to_string(info.dwProcessId));
    }
    // The parent has to stay alive too, since the test checks that it is still running and that
    // the child counts as its descendant.
    Sleep(INFINITE);
}

// Copies standard input to standard output until the input ends.
void Echo() {
    char buffer[4096];
    DWORD got = 0;
    // The loop ends on a failed read, as when the writing end of a pipe is closed, and on a read
    // of zero bytes. The count is passed along with the buffer so that zero bytes inside the data
    // are copied as well.
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
        WriteOut(std::string(buffer, got));
    }
}

struct StandIn {
    StandIn() {
        if (__argc < 2) return;
        const std::string mode = __argv[1];
        if (mode == "--emit" && __argc == 3) {
            WriteOut(ReadFileBytes(__argv[2]));
        } else if (mode == "--args") {
            // One line per argument keeps an empty argument visible as an empty line.
            for (int i = 2; i < __argc; ++i) WriteOut(std::string(__argv[i]) + '\n');
        } else if (mode == "--env" && __argc == 3) {
            const char* value = std::getenv(__argv[2]);
            WriteOut(value ? value : "<unset>");
        } else if (mode == "--box" && __argc == 3) {
            // Base 0 accepts the decimal text the tests pass: MB_YESNO with MB_ICONQUESTION
            // arrives as "36", which is 4 + 32.
            const UINT flags = static_cast<UINT>(std::strtoul(__argv[2], nullptr, 0));
            // The id of the pressed button becomes the exit code, so a test reads the answer from
            // WaitExit; No, for example, ends the process with 7.
            ExitProcess(static_cast<UINT>(
                MessageBoxA(nullptr, "line one\nline two", "Harness box", flags)));
        } else if (mode == "--echo") {
            Echo();
        } else if (mode == "--hang") {
            Sleep(INFINITE);
        } else if (mode == "--hang-with-child") {
            HangWithChild();
        } else {
            // Anything else, such as a GoogleTest flag or a mode with the wrong number of
            // arguments, falls through to a normal test run.
            return;
        }
        ExitProcess(0);
    }
} standIn;

std::string SelfPath() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return self;
}

LaunchOptions Args(std::vector<std::string> args) {
    LaunchOptions options;
    options.args = std::move(args);
    return options;
}

// The text goes between the quotes untouched, so the caller does the JSON escaping. That also lets
// the cases put in bytes that are not allowed there, such as a raw line feed.
std::string ChunkFrame(const std::string& escaped) {
    return Frame("{\"data\":\"" + escaped + "\"}");
}
const std::string kEndFrame = Frame("{\"data\":\"\"}");

// An id that can no longer be opened counts as gone. Otherwise the process gets up to five seconds
// to finish, because termination may still be under way when the destructor has returned.
bool ProcessGone(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;
    const bool gone = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

// ---------------------------------------------------------------------------
// What the harness accepts on the wire

struct WireCase {
    const char* name;
    std::string bytes;
    bool fails;                // the harness must report a failure
    std::string message = {};  // the reassembled text when it does not
};
// GoogleTest picks this up to print a parameter; the name keeps bodies of a megabyte out of the
// output.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class HarnessWire : public testing::TestWithParam<WireCase> {};

TEST_P(HarnessWire, ReadMessageJudgesTheBytes) {
    const std::string file = MakeTestFolder() + "\\wire.bin";
    WriteFileBytes(file, GetParam().bytes);
    HostProcess host(SelfPath(), Args({"--emit", file}));
    testing::TestPartResultArray failures;
    std::optional<std::string> message;
    {
        // Failures the harness records while reading are collected here instead of failing this
        // test, including those raised on other threads. The scope must close before the checks
        // below, or their own failures would be swallowed too.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        message = host.ReadMessage();
    }
    EXPECT_EQ(failures.size() > 0, GetParam().fails)
        << (failures.size() > 0 ? failures.GetTestPartResult(0).message() : "no failure reported");
    if (!GetParam().fails) {
        // The placeholder keeps a missing message apart from an empty one, which is the right
        // result for the end frame alone.
        EXPECT_EQ(message.value_or("<nothing>"), GetParam().message);
    }
    EXPECT_EQ(host.WaitExit(), 0u);
}

// The wrapper {"data":""} takes 11 bytes, so this filler makes a body of exactly 1048576 bytes.
// One more "x" gives 1048577, which must be refused.
const std::string kLimitFiller(1048576 - 11, 'x');

// Some refused cases are valid in a looser sense: a space after the colon is still JSON, and the
// two halves of the split character would join into valid UTF-8. The harness must refuse them all
// the same. The short header needs its explicit length of 2, as a plain literal would end at the
// zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, HarnessWire,
    testing::Values(
        WireCase{"OneChunk", ChunkFrame("{\\\"a\\\":1}") + kEndFrame, false, "{\"a\":1}"},
        WireCase{"TwoChunks", ChunkFrame("{\\\"a\\\":") + ChunkFrame("1}") + kEndFrame, false,
                 "{\"a\":1}"},
        WireCase{"EscapesDecoded", ChunkFrame("a\\\\b\\n\\u0001") + kEndFrame, false, "a\\b\n\x01"},
        WireCase{"OnlyTheEndFrame", kEndFrame, false, ""},
        WireCase{"BodyAtTheBrowserLimit", ChunkFrame(kLimitFiller) + kEndFrame, false,
                 kLimitFiller},
        WireCase{"BodyOverTheBrowserLimit", ChunkFrame(kLimitFiller + "x") + kEndFrame, true},
        WireCase{"RawLineFeedInString", ChunkFrame("a\nb") + kEndFrame, true},
        WireCase{"SplitUtf8Character", ChunkFrame("\xC3") + ChunkFrame("\xA9") + kEndFrame, true},
        WireCase{"NotJson", Frame("hello") + kEndFrame, true},
        WireCase{"EmptyBody", Frame("") + kEndFrame, true},
        WireCase{"DataNotAString", Frame("{\"data\":1}") + kEndFrame, true},
        WireCase{"ExtraMember", Frame("{\"data\":\"x\",\"more\":1}") + kEndFrame, true},
        WireCase{"SpaceAfterColon", Frame("{\"data\": \"x\"}") + kEndFrame, true},
        WireCase{"NoEndFrame", ChunkFrame("x"), true},
        WireCase{"FrameCutShort", Frame("{\"data\":\"xyz\"}").substr(0, 10), true},
        WireCase{"HeaderCutShort", std::string("\x05\x00", 2), true}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

// Output that ends before the first header byte is a clean end, unlike a header cut short. No
// reporter intercepts here, so a failure recorded by ReadMessage would fail this test directly.
TEST(HarnessWire, NothingAtAllIsNoMessageAndNoFailure) {
    const std::string file = MakeTestFolder() + "\\wire.bin";
    WriteFileBytes(file, "");
    HostProcess host(SelfPath(), Args({"--emit", file}));
    EXPECT_FALSE(host.ReadMessage());
    EXPECT_EQ(host.WaitExit(), 0u);
}

// ---------------------------------------------------------------------------
// How the host is started

TEST(HarnessLaunch, ArgumentsArriveUnchanged) {
    // These are the hard cases of Windows command-line quoting. The last one needs quotes for its
    // space, and its final backslash would then escape the closing quote unless it is doubled.
    const std::vector<std::string> args = {
        "plain",           "two words", "quote\"inside", "trailing\\",
        "back\\\\\"slash", "",          "tab\there",     "C:\\Program Files\\x\\"};
    std::vector<std::string> all = {"--args"};
    all.insert(all.end(), args.begin(), args.end());
    HostProcess host(SelfPath(), Args(all));
    std::string expected;
    for (const auto& arg : args) expected += arg + '\n';
    EXPECT_EQ(host.ReadAllRaw(), expected);
    EXPECT_EQ(host.WaitExit(), 0u);
}

TEST(HarnessLaunch, FramesWrittenInPartsArriveWhole) {
    HostProcess host(SelfPath(), Args({"--echo"}));
    const std::string body = "{\"JSONCommand\":\"ping\"}";
    host.WriteFrameInParts(body, {1, 2, 3, 5}, 10ms);
    host.WriteFrame(body);
    EXPECT_TRUE(host.WriteRaw("tail"));
    // The echoing child ends only when its input does, so the input is closed before everything is
    // read back.
    host.CloseInput();
    EXPECT_EQ(host.ReadAllRaw(), Frame(body) + Frame(body) + "tail");
    EXPECT_EQ(host.WaitExit(), 0u);
    EXPECT_FALSE(host.WriteRaw("x")) << "the input is closed";
}

struct EnvironmentCase {
    const char* name;
    std::vector<std::string> extra;
    const char* variable;
    const char* value;
};
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class HarnessEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(HarnessEnvironment, ChildSeesOurEnvironmentWithTheExtraEntries) {
    SetEnvironmentVariableA("HARNESS_OURS", "ours");
    LaunchOptions options = Args({"--env", GetParam().variable});
    options.environment = GetParam().extra;
    HostProcess host(SelfPath(), options);
    EXPECT_EQ(host.ReadAllRaw(), GetParam().value);
    EXPECT_EQ(host.WaitExit(), 0u);
}

// The lower-case entry must replace the inherited variable, because Windows compares environment
// names without regard to case. The case beside it checks that extra entries add to the inherited
// environment and do not take its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, HarnessEnvironment,
    testing::Values(
        EnvironmentCase{"Inherited", {}, "HARNESS_OURS", "ours"},
        EnvironmentCase{"InheritedBesideExtra", {"HARNESS_NEW=1"}, "HARNESS_OURS", "ours"},
        EnvironmentCase{"Added", {"HARNESS_NEW=new"}, "HARNESS_NEW", "new"},
        EnvironmentCase{"Replaced", {"harness_ours=theirs"}, "HARNESS_OURS", "theirs"},
        EnvironmentCase{"LastOfTwoWins", {"HARNESS_NEW=a", "HARNESS_NEW=b"}, "HARNESS_NEW", "b"}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) {
        return std::string(info.param.name);
    });

TEST(HarnessLaunch, DestructorEndsAHangingHostAndWhatItStarted) {
    DWORD hostPid = 0;
    DWORD childPid = 0;
    {
        HostProcess host(SelfPath(), Args({"--hang-with-child"}));
        hostPid = host.Pid();
        std::string pid;
        // The host never closes its output, so this polls in short reads, at most 100 of them, and
        // stops at the first text that arrives.
        for (int i = 0; i < 100 && pid.empty(); ++i) pid += host.ReadAllRaw(100ms);
        childPid = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
        ASSERT_NE(childPid, 0u);
        EXPECT_TRUE(host.Running());
        EXPECT_EQ(host.Descendants(), std::set<DWORD>{childPid});
    }
    // Both checks come after the inner scope, whose end runs the destructor being tested.
    EXPECT_TRUE(ProcessGone(hostPid));
    EXPECT_TRUE(ProcessGone(childPid));
}

// ---------------------------------------------------------------------------
// Message boxes

struct BoxCase {
    const char* name;
    UINT flags;
    std::vector<int> buttons;
    bool icon;
    int pressed;  // by the default policy
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class HarnessBoxes : public testing::TestWithParam<BoxCase> {};

TEST_P(HarnessBoxes, WatcherReadsTheBoxAndTheDefaultPolicyAnswers) {
    SKIP_WITHOUT_DISPLAY();
    HostProcess host(SelfPath(), Args({"--box", std::to_string(GetParam().flags)}));
    ASSERT_TRUE(host.WaitForBoxes(1));
    EXPECT_EQ(host.WaitExit(), static_cast<DWORD>(GetParam().pressed));
    const auto boxes = host.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << "each box is recorded once";
    EXPECT_EQ(boxes[0].pid, host.Pid());
    EXPECT_EQ(boxes[0].caption, "Harness box");
    EXPECT_EQ(boxes[0].text, "line one\nline two");
    EXPECT_EQ(boxes[0].buttons, GetParam().buttons);
    EXPECT_EQ(boxes[0].hasIcon, GetParam().icon);
}

// Under the default policy a Yes/No box is answered No, while OK/Cancel and Retry/Cancel get their
// first button. The first case is the plain box without an icon, the counterpart to the same box
// with one.
INSTANTIATE_TEST_SUITE_P(
    Cases, HarnessBoxes,
    testing::Values(
        BoxCase{"Ok", MB_OK, {IDOK}, false, IDOK},
        BoxCase{"OkErrorIcon", MB_OK | MB_ICONERROR, {IDOK}, true, IDOK},
        BoxCase{"YesNoTakesNo", MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, true, IDNO},
        BoxCase{"OkCancelTakesOk", MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, true, IDOK},
        BoxCase{"RetryCancelTakesFirst", MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, false, IDRETRY}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST(HarnessBoxes, AnswerPolicyChoosesTheButton) {
    SKIP_WITHOUT_DISPLAY();
    LaunchOptions options = Args({"--box", std::to_string(MB_YESNOCANCEL)});
    // A wrong caption would choose Cancel and end the host with 2 instead of 6, so the exit code
    // also proves that the policy was given the box's real caption.
    options.answer = [](const SeenBox& box) {
        return box.caption == "Harness box" ? IDYES : IDCANCEL;
    };
    HostProcess host(SelfPath(), options);
    EXPECT_EQ(host.WaitExit(), static_cast<DWORD>(IDYES));
}

TEST(HarnessBoxes, PolicyCanLeaveTheBoxOpenAndTheDestructorEndsTheHost) {
    SKIP_WITHOUT_DISPLAY();
    DWORD pid = 0;
    {
        LaunchOptions options = Args({"--box", std::to_string(MB_OK)});
        // Zero is no button's id and tells the watcher to press nothing, so the host stays blocked
        // in its message box until the destructor ends it.
        options.answer = [](const SeenBox&) { return 0; };
        HostProcess host(SelfPath(), options);
        pid = host.Pid();
        ASSERT_TRUE(host.WaitForBoxes(1));
        EXPECT_TRUE(host.Running()) << "the box is still open";
    }
    EXPECT_TRUE(ProcessGone(pid));
}

}  // namespace
