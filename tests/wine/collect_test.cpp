// "--collect": the support archive, read back by a zip reader of the
// tests' own (tests/support/zip_contents.cpp) and checked part by part: the status
// report, the system facts, the logs and newest dumps of every version
// folder, the updaters' logs of the temporary folder, and the README that
// names what was left out and why. The test program shares the roaming
// folder and the registry with the installation tests and runs alone; each
// run gets a temporary folder of its own (TEMP and TMP).
#include "support/deployment_support.h"
#include "support/file_hold.h"
#include "support/zip_contents.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace deploy;
using zipcheck::ReadZip;
using zipcheck::ZipContents;

constexpr char kWrittenPrefix[] = "Support archive written: ";
constexpr char kBeacon[] = "Software\\Google\\Chrome\\BLBeacon";
constexpr char kChromeVersion[] = "131.0.6778.86";

struct CollectRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;   // standard output
    std::string archive;  // the path the output names
};

// Sets the file's write time to `secondsAgo` before now.
void SetWriteTime(const std::string& path, int secondsAgo) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= static_cast<ULONGLONG>(secondsAgo) * 10000000ull;
    const FILETIME written{time.LowPart, time.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

void PutFile(const std::string& path, const std::string& bytes, int secondsAgo = 0) {
    WriteFileBytes(path, bytes);
    if (secondsAgo != 0) SetWriteTime(path, secondsAgo);
}

std::string Dump(const std::string& version, int id) {
    return version + "-x64-20270101-12000" + std::to_string(id % 10) + "-" +
           std::to_string(1000 + id) + "-" + std::to_string(2000 + id) + ".dmp";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CollectTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        const std::string installer = CopyHost(MakeTestFolder("installer"));
        ASSERT_EQ(RunByHand(installer).exitCode, 0u);
        collector_ = CopyHost(MakeTestFolder("collector"));
        temporary_ = MakeTestFolder("temp");
        out_ = MakeTestFolder("out") + "\\support files";  // made by the host
    }
    void TearDown() override {
        DeleteRegistryTree(HKEY_CURRENT_USER, kBeacon);
        InstallationTest::TearDown();
    }

    LaunchOptions Options(std::vector<std::string> args) const {
        LaunchOptions options;
        options.args = std::move(args);
        options.environment = {"TEMP=" + temporary_, "TMP=" + temporary_};
        return options;
    }

    CollectRun Collect(std::vector<std::string> args = {}) {
        if (args.empty()) args = {"--collect", out_};
        HostProcess host(collector_, Options(args));
        CollectRun run;
        run.output = host.ReadAllRaw(40s);
        const auto code = host.WaitExit(40s);
        EXPECT_TRUE(code.has_value());
        if (code) run.exitCode = *code;
        const std::string prefix = kWrittenPrefix;
        if (run.output.rfind(prefix, 0) == 0 && run.output.size() > prefix.size() + 2) {
            run.archive = run.output.substr(prefix.size(), run.output.size() - prefix.size() - 2);
        }
        return run;
    }

    std::string StatusReport() {
        HostProcess host(collector_, Options({"--status"}));
        const std::string report = host.ReadAllRaw(20s);
        host.WaitExit(20s);
        return report;
    }

    std::string collector_;
    std::string temporary_;
    std::string out_;
};

// Every part of a full archive: what each version folder and the temporary
// folder hold, and nothing beside it.
TEST_F(CollectTest, ArchiveHoldsEveryPartAndNothingElse) {
    const std::string current = VersionFolder();
    const std::string old = VersionFolder("2.0.0");
    const std::string engine = CopyEngine(current);
    PutFile(current + "\\native-corvanta.log", "current log of " + kVersion + "\r\n");
    PutFile(current + "\\native-corvanta.previous.log", "previous log of " + kVersion + "\r\n");
    ASSERT_TRUE(CreateDirectoryA(old.c_str(), nullptr));
    PutFile(old + "\\native-corvanta.log", "current log of 2.0.0\r\n");
    PutFile(old + "\\corvanta-chrome-plugin.exe", "an old host, not taken");
    ASSERT_TRUE(CreateDirectoryA((current + "\\crashdumps").c_str(), nullptr));
    // Four dumps: the three newest go in, the oldest is named as left.
    for (int id = 1; id <= 4; ++id) {
        PutFile(current + "\\crashdumps\\" + Dump(kVersion, id), "dump " + std::to_string(id),
                100 * (5 - id));
    }
    const std::string updater = temporary_ + "\\1.9.0";
    ASSERT_TRUE(CreateDirectoryA(updater.c_str(), nullptr));
    PutFile(updater + "\\native-corvanta.log", "updater log of 1.9.0\r\n");
    PutFile(updater + "\\corvanta-chrome-plugin.exe", "the updater, not taken");
    const std::string other = temporary_ + "\\not-a-version";
    ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));
    PutFile(other + "\\native-corvanta.log", "another program's log, not taken");
    HKEY beacon = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kBeacon, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &beacon, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(beacon, "version", 0, REG_SZ, reinterpret_cast<const BYTE*>(kChromeVersion),
                   sizeof kChromeVersion);
    RegCloseKey(beacon);
    const std::string status = StatusReport();

    const CollectRun run = Collect();
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_FALSE(run.archive.empty()) << run.output;
    EXPECT_EQ(run.archive.rfind(out_ + "\\corvanta-support-", 0), 0u) << run.archive;
    ASSERT_TRUE(FileExists(run.archive));
    const ZipContents zip = ReadZip(run.archive, {engine});
    ASSERT_TRUE(zip.opened) << zip.error;
    EXPECT_TRUE(zip.whole);
    // The reader's check holds: one byte of the first entry's data changed
    // (past its local header's name and extra field) reads as broken.
    std::string changed = ReadFileBytes(run.archive);
    ASSERT_GT(changed.size(), 64u);
    const auto word = [&changed](size_t at) {
        return static_cast<unsigned char>(changed[at]) | static_cast<unsigned char>(changed[at + 1])
                                                             << 8;
    };
    changed[30 + word(26) + word(28)] ^= 0x01;
    const std::string changedZip = MakeTestFolder("changed") + "\\changed.zip";
    WriteFileBytes(changedZip, changed);
    EXPECT_FALSE(ReadZip(changedZip).whole);
    const std::string dumps = kVersion + "/crashdumps/";
    std::vector<std::string> expected = {
        "2.0.0/native-corvanta.log",
        kVersion + "/native-corvanta.log",
        kVersion + "/native-corvanta.previous.log",
        dumps + Dump(kVersion, 2),
        dumps + Dump(kVersion, 3),
        dumps + Dump(kVersion, 4),
        "README.txt",
        "status.txt",
        "system.txt",
        "temp/1.9.0/native-corvanta.log",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zipcheck::EntryNames(zip), expected);
    const auto text = [&zip](const std::string& name) {
        const auto found = zip.entries.find(name);
        return found == zip.entries.end() ? std::string("(missing)") : found->second.text;
    };
    EXPECT_EQ(text(kVersion + "/native-corvanta.log"), "current log of " + kVersion + "\r\n");
    EXPECT_EQ(text(kVersion + "/native-corvanta.previous.log"),
              "previous log of " + kVersion + "\r\n");
    EXPECT_EQ(text("2.0.0/native-corvanta.log"), "current log of 2.0.0\r\n");
    EXPECT_EQ(text(dumps + Dump(kVersion, 4)), "dump 4");
    EXPECT_EQ(text("temp/1.9.0/native-corvanta.log"), "updater log of 1.9.0\r\n");
    EXPECT_EQ(text("status.txt"), status) << "the --status report, as --status writes it";
    for (const auto& [name, entry] : zip.entries) {
        EXPECT_EQ(entry.flags & 0x0800, 0x0800) << name << ": UTF-8 names";
    }
    // The status report is long enough to be deflated.
    EXPECT_EQ(zip.entries.at("status.txt").method, 8);

    const std::string system = text("system.txt");
    EXPECT_TRUE(Contains(system, "\r\nWindows: ")) << system;
    EXPECT_TRUE(Contains(system, std::string("  Chrome: ") + kChromeVersion +
                                     " (HKEY_CURRENT_USER\\" + kBeacon + " version)\r\n"))
        << system;
    EXPECT_TRUE(Contains(system, "  Edge: not found\r\n")) << system;
    EXPECT_TRUE(Contains(system, "  Path: " + engine + "\r\n")) << system;
    EXPECT_TRUE(
        Contains(system, "  Size: " + std::to_string(ReadFileBytes(engine).size()) + " bytes\r\n"))
        << system;
    ASSERT_EQ(zip.hashes.count(engine), 1u);
    EXPECT_TRUE(Contains(system, "  SHA-256: " + zip.hashes.at(engine) + "\r\n")) << system;
    EXPECT_TRUE(Contains(system, "  Signer: ")) << system;

    const std::string readme = text("README.txt");
    EXPECT_TRUE(Contains(readme, "\r\n  " + kVersion + "/native-corvanta.log  from " + current +
                                     "\\native-corvanta.log (" +
                                     std::to_string(17 + kVersion.size()) + " bytes)\r\n"))
        << readme;
    EXPECT_TRUE(Contains(
        readme, "\r\n  " + current + "\\crashdumps: 1 older dump (the newest 3 are taken)\r\n"))
        << readme;
}

// Another program holding a log: shared for reading, the log is taken; held
// shut (no sharing at all), it is named with the reason, and the rest is
// taken.
TEST_F(CollectTest, HeldLogIsTakenWhenSharedAndNamedWhenNot) {
    const std::string current = VersionFolder();
    const std::string old = VersionFolder("2.0.0");
    ASSERT_TRUE(CreateDirectoryA(old.c_str(), nullptr));
    const std::string shared = current + "\\native-corvanta.log";
    const std::string shut = old + "\\native-corvanta.log";
    PutFile(shut, "held shut");
    PutFile(shared, "held, shared for reading");
    hold::FileHold sharedHold(shared, 60s, "held, shared for reading");
    ASSERT_TRUE(sharedHold.Held());
    HANDLE shutHold =
        CreateFileA(shut.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(shutHold, INVALID_HANDLE_VALUE);

    const CollectRun run = Collect();
    CloseHandle(shutHold);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_FALSE(run.archive.empty()) << run.output;
    const ZipContents zip = ReadZip(run.archive);
    ASSERT_TRUE(zip.opened) << zip.error;
    EXPECT_TRUE(zip.whole);
    ASSERT_EQ(zip.entries.count(kVersion + "/native-corvanta.log"), 1u);
    EXPECT_EQ(zip.entries.at(kVersion + "/native-corvanta.log").text, "held, shared for reading");
    EXPECT_EQ(zip.entries.count("2.0.0/native-corvanta.log"), 0u);
    const std::string readme = zip.entries.at("README.txt").text;
    EXPECT_TRUE(Contains(readme, "Not collected:\r\n  " + shut +
                                     ": another program holds it open without sharing it "
                                     "(Windows error 32)\r\n"))
        << readme;
}

// A crash dump folder where other programs and people left files: only
// files named as the crash handler names its dumps go in.
TEST_F(CollectTest, OnlyTheProductsDumpsAreTakenFromAFullDumpFolder) {
    const std::string folder = VersionFolder() + "\\crashdumps";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    PutFile(folder + "\\" + Dump(kVersion, 1), "dump 1", 500);
    PutFile(folder + "\\" + Dump("1.0", 2), "dump 2", 400);
    // Newer than both dumps, and none named as one.
    const std::vector<std::string> others = {
        "notes.txt",
        "other.dmp",
        Dump(kVersion, 3) + ".tmp",
        kVersion + "-x64-2027-120000-1-1.dmp",
        kVersion + "-x86-20270101-120000-1-1.dmp",
        "desktop.ini",
    };
    for (const std::string& name : others) PutFile(folder + "\\" + name, "not a dump");
    for (int i = 0; i < 20; ++i) PutFile(folder + "\\file-" + std::to_string(i) + ".bin", "x");
    const std::string dumpNamedFolder = folder + "\\" + Dump(kVersion, 4);
    ASSERT_TRUE(CreateDirectoryA(dumpNamedFolder.c_str(), nullptr));
    PutFile(dumpNamedFolder + "\\" + Dump(kVersion, 5), "a dump one folder down");

    const CollectRun run = Collect();
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_FALSE(run.archive.empty()) << run.output;
    const ZipContents zip = ReadZip(run.archive);
    ASSERT_TRUE(zip.opened) << zip.error;
    std::vector<std::string> taken;
    for (const std::string& name : zip.order) {
        if (name.rfind(kVersion + "/crashdumps/", 0) == 0) taken.push_back(name);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{kVersion + "/crashdumps/" + Dump("1.0", 2),
                                               kVersion + "/crashdumps/" + Dump(kVersion, 1)}))
        << "the newest first";
    EXPECT_EQ(zip.entries.at(kVersion + "/crashdumps/" + Dump("1.0", 2)).text, "dump 2");
}

// A log in a version folder that is a link to a file elsewhere (another
// user's, say) is not read through.
TEST_F(CollectTest, LogThatIsALinkIsNotFollowed) {
    const std::string outside = MakeTestFolder("outside") + "\\secret.txt";
    PutFile(outside, "not the product's");
    const std::string link = VersionFolder() + "\\native-corvanta.previous.log";
    install::MakeLink(link, outside);

    const CollectRun run = Collect();
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_FALSE(run.archive.empty()) << run.output;
    const ZipContents zip = ReadZip(run.archive);
    ASSERT_TRUE(zip.opened) << zip.error;
    EXPECT_EQ(zip.entries.count(kVersion + "/native-corvanta.previous.log"), 0u);
    const std::string readme = zip.entries.at("README.txt").text;
    EXPECT_TRUE(Contains(readme, "\r\n  " + link + ": a link to ")) << readme;
    for (const auto& [name, entry] : zip.entries) {
        EXPECT_FALSE(Contains(entry.text, "not the product's")) << name;
    }
}

// Without a folder the archive goes to the desktop; a folder that cannot be
// made is an error, said on standard output, with exit code 1.
TEST_F(CollectTest, DesktopByDefaultAndAnUnusableFolderFails) {
    const CollectRun desktop = Collect({"--collect"});
    EXPECT_EQ(desktop.exitCode, 0u) << desktop.output;
    char folder[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, folder, CSIDL_DESKTOPDIRECTORY, FALSE));
    EXPECT_EQ(desktop.archive.rfind(std::string(folder) + "\\corvanta-support-", 0), 0u)
        << desktop.output;
    EXPECT_TRUE(FileExists(desktop.archive));
    DeleteFileA(desktop.archive.c_str());

    const std::string file = MakeTestFolder("blocked") + "\\a file";
    PutFile(file, "a file where the folder would go");
    const CollectRun blocked = Collect({"--collect", file + "\\inside"});
    EXPECT_EQ(blocked.exitCode, 1u);
    EXPECT_EQ(blocked.output.rfind("The support archive could not be written: the folder " + file +
                                       "\\inside cannot be made",
                                   0),
              0u)
        << blocked.output;
}

// Started without standard output (from Explorer, a shortcut), the host
// names the archive in a box; the log names it too.
TEST_F(CollectTest, WithoutStandardOutputABoxNamesTheArchive) {
    SKIP_WITHOUT_DISPLAY();
    const RunResult run = RunByHand(collector_, {"--collect", out_}, 1, Options({}));
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, "Corvanta");
    const std::string prefix = kWrittenPrefix + out_ + "\\corvanta-support-";
    ASSERT_EQ(run.boxes[0].text.rfind(prefix, 0), 0u) << run.boxes[0].text;
    const std::string archive = run.boxes[0].text.substr(std::strlen(kWrittenPrefix));
    EXPECT_TRUE(FileExists(archive)) << archive;
    EXPECT_TRUE(HasLine(run.log, kWrittenPrefix + archive)) << Joined(run.log);
    const ZipContents zip = ReadZip(archive);
    EXPECT_TRUE(zip.whole) << zip.error;
}

}  // namespace
