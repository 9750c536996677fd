// Makes one crash dump of a given build of the host, for the dump reader's
// test (dump_reader_test.py):
//
//     crash_maker.exe HOST_EXE FOLDER cvtest|engine|interrupted
//
// Unix paths; FOLDER exists and is empty. Copies the host into FOLDER and crashes it there:
// "cvtest" through the crash test switch, "engine" as a browser starts it with the stand-in engine
// beside it, which is told to write to address zero; "interrupted" the same, with every thread made
// to fault once the dump is being written, which ends the process in the middle of the writing. The
// crash box is answered No; the dump stays in FOLDER\crashdumps (the
// interrupted one under its partial name).
#include "support/browser_harness.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace harness;

std::string hostExe, folder, mode;

TEST(CrashMaker, LeavesADump) {
    const std::string target = WinPathFromUnix(folder) + "\\corvanta-chrome-plugin.exe";
    ASSERT_TRUE(CopyFileA(WinPathFromUnix(hostExe).c_str(), target.c_str(), FALSE))
        << "cannot copy " << hostExe << ": " << GetLastError();
    LaunchOptions options = ChromiumLaunch();
    options.answer = [](const SeenBox&) { return IDNO; };
    if (mode == "cvtest") {
        options.args = {"--cvtest"};
    } else {
        ASSERT_TRUE(mode == "engine" || mode == "interrupted") << mode;
        CopyEngine(WinPathFromUnix(folder));
    }
    HostProcess host(target, options);
    if (mode != "cvtest") {
        ASSERT_TRUE(host.ReadMessage()) << "no version message";
        ASSERT_TRUE(host.ReadMessage()) << "no status message";
        host.WriteFrame(mode == "engine" ? R"({"cmd":"fault","threads":0})"
                                         : R"({"cmd":"faultWhileDumping"})");
    }
    const auto exitCode = host.WaitExit(90s);
    ASSERT_TRUE(exitCode) << "the host did not end";
    EXPECT_EQ(*exitCode, 0xC0000005u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: crash_maker.exe HOST_EXE FOLDER cvtest|engine|interrupted\n");
        return 2;
    }
    hostExe = argv[1];
    folder = argv[2];
    mode = argv[3];
    return RUN_ALL_TESTS();
}
