// A person at a console: "--version" and "--help" print and exit 0, a
// hand-started installation ends with one result line, and each reaches a
// redirected standard output or the console the host was started from. The
// installation cases share the roaming folder and the registry with the
// other installation tests, so the program runs alone.
#include "support/deployment_support.h"

#include "build_settings.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace deploy;

struct ConsoleRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // what came out of standard output
    std::vector<SeenBox> boxes;
};

// Runs the host with standard output on a pipe, as `--help > help.txt` or a
// script reading it would.
ConsoleRun RunWithOutput(const std::string& exe, const std::vector<std::string>& args) {
    LaunchOptions options;
    options.args = args;
    HostProcess host(exe, options);
    ConsoleRun run;
    run.output = host.ReadAllRaw(30s);
    const auto code = host.WaitExit(30s);
    EXPECT_TRUE(code.has_value());
    if (code) run.exitCode = *code;
    run.boxes = host.Boxes();
    return run;
}

const std::string kVersionLine = std::string("Corvanta native messaging host ") + kHostVersion;

struct PrintCase {
    const char* name;
    std::vector<std::string> args;
    bool usage;  // the whole usage text, else the version line alone
};
void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.name; }

class PrintingSwitch : public testing::TestWithParam<PrintCase> {};

// Neither starts messaging mode (which would announce itself in frames and
// wait for the browser) nor shows a box.
TEST_P(PrintingSwitch, PrintsAndExitsZero) {
    const ConsoleRun run = RunWithOutput(CopyHost(MakeTestFolder()), GetParam().args);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(run.boxes.empty());
    if (!GetParam().usage) {
        EXPECT_EQ(run.output, kVersionLine + "\r\n");
        return;
    }
    EXPECT_EQ(run.output.rfind(kVersionLine + "\r\n\r\nUsage: " + kExeName + " [switch]\r\n", 0),
              0u)
        << run.output;
    EXPECT_NE(run.output.find("\r\nExit codes:\r\n"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PrintingSwitch,
    testing::Values(PrintCase{"Version", {"--version"}, false}, PrintCase{"Help", {"--help"}, true},
                    PrintCase{"ShortHelp", {"-h"}, true}, PrintCase{"WindowsHelp", {"/?"}, true},
                    PrintCase{"HelpWithAJobSwitch", {"--uninstall", "--help"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The switches of the README's switch table: every `--name` in the first
// column of the table under "## Switches".
std::set<std::string> ReadmeSwitches() {
    const std::string readme = ReadFileBytes(SourceDir() + "\\README.md");
    const size_t section = readme.find("\n## Switches\n");
    EXPECT_NE(section, std::string::npos) << "README.md has no switch table";
    std::set<std::string> switches;
    if (section == std::string::npos) return switches;
    const size_t end = readme.find("\n## ", section + 1);
    const std::string table = readme.substr(section, end - section);
    const std::regex row("\n\\| ([^|]*) \\|");
    const std::regex name("`(--[a-z0-9]+)");
    for (auto r = std::sregex_iterator(table.begin(), table.end(), row);
         r != std::sregex_iterator(); ++r) {
        const std::string cell = (*r)[1];
        for (auto n = std::sregex_iterator(cell.begin(), cell.end(), name);
             n != std::sregex_iterator(); ++n) {
            switches.insert((*n)[1]);
        }
    }
    return switches;
}

// A switch the README documents is one the usage text explains.
TEST(Help, NamesEverySwitchOfTheReadme) {
    const std::set<std::string> switches = ReadmeSwitches();
    EXPECT_GE(switches.size(), 6u) << "the table was not read";
    const ConsoleRun run = RunWithOutput(CopyHost(MakeTestFolder()), {"--help"});
    for (const std::string& name : switches) {
        EXPECT_NE(run.output.find(name), std::string::npos) << name << " missing from --help";
    }
}

// The console of a process started from cmd.exe: a console of this test's
// own, whose screen the test reads back. The host (a GUI program) is given
// no standard handles, as cmd.exe gives a GUI program none, and attaches
// to it.
class ParentConsole {
public:
    ParentConsole() {
        FreeConsole();
        ok_ = AllocConsole() != FALSE;
        if (!ok_) return;
        screen_ =
            CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        // The console must show what is written to it, or it proves nothing.
        DWORD written = 0;
        ok_ = screen_ != INVALID_HANDLE_VALUE &&
              WriteConsoleA(screen_, "parent\r\n", 8, &written, nullptr) && Text() == "parent\n";
    }
    ~ParentConsole() {
        if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
        FreeConsole();
    }
    bool Ok() const { return ok_; }
    // The screen's text, each row with its trailing blanks cut, rows joined
    // by LF, empty rows at the end dropped.
    std::string Text() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(screen_, &info)) return {};
        std::string text;
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            std::string row(static_cast<size_t>(info.dwSize.X), ' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterA(screen_, row.data(), static_cast<DWORD>(row.size()),
                                        COORD{0, y}, &read);
            row.resize(read);
            row.erase(row.find_last_not_of(' ') + 1);
            text += row + "\n";
        }
        while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
        return text;
    }

private:
    bool ok_ = false;
    HANDLE screen_ = INVALID_HANDLE_VALUE;
};

struct ConsoleCase {
    const char* name;
    std::vector<std::string> args;
    DWORD exitCode;
    std::string shown;  // a part of the screen, rows joined by LF
};
void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.name; }

class ParentConsoleOutput : public testing::TestWithParam<ConsoleCase> {};

// The text starts on the line below the parent's own (cmd.exe's prompt).
TEST_P(ParentConsoleOutput, AppearsOnTheConsoleItWasStartedFrom) {
    ParentConsole console;
    // Without a display Wine's console takes no writes, not even from the
    // process that made it (error 6); the test command runs with one.
    if (!console.Ok()) GTEST_SKIP() << "no console that shows its text here: " << GetLastError();
    LaunchOptions options;
    options.pipes = false;
    options.args = GetParam().args;
    HostProcess host(CopyHost(MakeTestFolder()), options);
    const auto code = host.WaitExit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, GetParam().exitCode);
    EXPECT_TRUE(host.Boxes().empty()) << "a box instead of the console";
    EXPECT_NE(console.Text().find("parent\n\n" + GetParam().shown), std::string::npos)
        << console.Text();
}

// Nothing is installed: --status finds problems and says so (exit code 1).
INSTANTIATE_TEST_SUITE_P(
    Switches, ParentConsoleOutput,
    testing::Values(ConsoleCase{"Version", {"--version"}, 0, kVersionLine + "\n"},
                    ConsoleCase{"Help", {"--help"}, 0, kVersionLine + "\n\nUsage: "},
                    ConsoleCase{"Status", {"--status"}, 1, "Corvanta native host status\nHost: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The result line of a hand-started installation, on standard output.
class InstallResultTest : public InstallationTest {};

TEST_F(InstallResultTest, InstalledForChromeAndEdge) {
    const ConsoleRun run = RunWithOutput(CopyHost(MakeTestFolder()), {});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, kVersionLine + " installed in " + VersionFolder() +
                              " and registered for Chrome and Edge: restart the browser (close "
                              "all its windows) to use it.\r\n");
    ExpectManifestLeadsToDeployedHost(BrowserFamily::Chromium);
}

TEST_F(InstallResultTest, InstalledForFirefox) {
    const ConsoleRun run = RunWithOutput(CopyHost(MakeTestFolder()), {"--firefox"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, kVersionLine + " installed in " + VersionFolder() +
                              " and registered for Firefox: restart the browser (close all its "
                              "windows) to use it.\r\n");
}

// A file where the version folder must go fails the installation (and the
// retry as administrator, where there is one): the line comes after the
// boxes, which stay as they are, and names the log. From an elevated token
// (Wine's default) there is no retry; from the filtered half of a split
// token the retry runs, and the line waits for it. That the retry succeeds
// where the first run failed ("installed as administrator") needs rights
// Wine does not withhold; installation/install_result_test.cpp has its text.
struct FailureCase {
    const char* name;
    bool splitToken;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class InstallFailureTest : public InstallationTest,
                           public testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailureTest, EndsWithALineNamingTheLog) {
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE(CreateDirectoryA(ProductFolder().c_str(), nullptr));
    WriteFileBytes(VersionFolder(), "in the way");
    const std::string folder = MakeTestFolder();
    LaunchOptions options;
    options.splitToken = GetParam().splitToken;
    HostProcess host(CopyHost(folder), options);
    const std::string output = host.ReadAllRaw(60s);
    EXPECT_EQ(output, kVersionLine +
                          " was not installed for Chrome and Edge (the message box said why, and "
                          "so does the log " +
                          folder +
                          "\\native-corvanta.log): remove what it names and run the installer "
                          "again.\r\n");
    EXPECT_EQ(host.WaitExit(30s), std::optional<DWORD>(1));
    const std::vector<SeenBox> boxes = host.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].pid != host.Pid(), GetParam().splitToken) << "whose box";
    ExpectDeploymentBox(boxes[0], FolderDialogText(VersionFolder()));
}

INSTANTIATE_TEST_SUITE_P(Tokens, InstallFailureTest,
                         testing::Values(FailureCase{"Elevated", false},
                                         FailureCase{"SplitTokenRetries", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
