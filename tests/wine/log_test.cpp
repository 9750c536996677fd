// The diagnostic log beside the executable, as left by real host runs.
#include "base/log_line.h"
#include "base/log_texts.h"
#include "support/browser_harness.h"
#include "support/expectations.h"
#include "support/log_lines.h"

#include "build_settings.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <thread>

namespace {

using namespace harness;

// One messaging session that logs `messages` (sent as setAddonVersion
// frames, which get no reply and need no engine), then ends.
void RunSession(const std::string& exe, const std::vector<std::string>& messages) {
    HostProcess host(exe, harness::ChromiumLaunch());
    ASSERT_TRUE(host.ReadMessage());  // hostVersion
    ASSERT_TRUE(host.ReadMessage());  // getDLL
    for (const auto& m : messages) host.WriteFrame(m);
    host.WriteFrame(R"({"JSONCommand":"ping"})");
    ASSERT_TRUE(host.ReadMessage());  // pong: everything before it was read
    host.CloseInput();
    ASSERT_EQ(host.WaitExit(), 0u);
}

std::string SetAddonVersionOfSize(std::size_t size) {
    std::string message = R"({"JSONCommand":"setAddonVersion","pad":")";
    const std::string tail = "\"}";
    message += std::string(size - message.size() - tail.size(), 'p');
    return message + tail;
}

constexpr std::size_t kLogLimit = 102400;
// The longest line a message can leave: stamp, 500 bytes, CR LF.
constexpr std::size_t kLongestLine = 23 + 500 + 2;

// The rule holds at every line: a log over the limit starts afresh before
// the next line goes in. A log of exactly the limit is kept for the first
// line of a run (which takes it over the limit); one byte more, and the run
// starts a fresh file with its first line.
TEST(LogSizeRule, AnOversizedLogStartsAfreshBeforeTheNextLine) {
    struct Case {
        std::size_t oldSize;
        const char* beginsWith;  // what the log begins with after the run
    };
    const Case cases[] = {
        {100000, "OLD-RUN"},               // the run's few lines fit under the limit
        {102400, "With command line"},     // the start line went in, the next started afresh
        {102401, "\r\n\r\n**** Started"},  // afresh at the first line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldSize);
        const std::string folder = MakeTestFolder(std::to_string(c.oldSize));
        const std::string exe = CopyHost(folder);
        const std::string old = "OLD-RUN" + std::string(c.oldSize - 7, 'x');
        WriteFileBytes(folder + "\\native-corvanta.log", old);
        RunSession(exe, {});
        std::string log = ReadFileBytes(folder + "\\native-corvanta.log");
        if (log.rfind("OLD-RUN", 0) != 0) log.erase(0, 23);  // the first line's stamp
        EXPECT_EQ(log.rfind(c.beginsWith, 0), 0u) << log.substr(0, 60);
        EXPECT_NE(log.find("**** Exit ****"), std::string::npos);
    }
}

// The fresh start keeps the log it empties as the previous log, replacing an
// older one of any size; a previous log that another program holds shut is
// left as it is, and the log starts afresh all the same.
TEST(LogSizeRule, TheLogStartedAfreshIsKeptAsThePreviousLog) {
    struct Case {
        const char* name;
        std::size_t oldSize;
        std::size_t olderPrevious;  // bytes of a previous log from an earlier fresh start, or 0
        bool previousHeld;          // opened by another program without write sharing
        const char* previousIs;     // "old": exactly the old log; "older"; "none"
    };
    const Case cases[] = {
        {"UnderTheLimitNoneIsMade", 100000, 0, false, "none"},
        {"OverTheLimitKeepsTheOldLog", 102401, 0, false, "old"},
        {"AnOlderPreviousLogIsReplaced", 102401, 11, false, "old"},
        // Written over in place: nothing of the longer one may stay after it.
        {"ALongerOlderPreviousLogIsReplacedWhole", 102401, 300000, false, "old"},
        {"AHeldPreviousLogStaysAndTheLogStartsAfresh", 102401, 11, true, "older"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = MakeTestFolder(c.name);
        const std::string exe = CopyHost(folder);
        const std::string logPath = folder + "\\native-corvanta.log";
        const std::string previousPath = folder + "\\native-corvanta.previous.log";
        const std::string old = "OLD-RUN" + std::string(c.oldSize - 7, 'x');
        std::string older = "OLDER-RUN\r\n";
        older.resize(std::max(older.size(), c.olderPrevious), 'y');
        WriteFileBytes(logPath, old);
        if (c.olderPrevious != 0) WriteFileBytes(previousPath, older);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.previousHeld) {
            held = CreateFileA(previousPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        RunSession(exe, {});
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        const std::string log = ReadFileBytes(logPath);
        EXPECT_EQ(log.rfind("OLD-RUN", 0) == 0, c.oldSize <= kLogLimit) << log.substr(0, 60);
        EXPECT_NE(log.find("**** Exit ****"), std::string::npos);
        const std::string previousIs = c.previousIs;
        if (previousIs == "none") {
            EXPECT_FALSE(FileExists(previousPath));
        } else {
            EXPECT_EQ(ReadFileBytes(previousPath), previousIs == "old" ? old : older);
        }
    }
}

// A session of many messages, as a browser session of days gives, keeps the
// log within the limit and a line, and the lines since the last fresh start
// are all there, in order.
TEST(LogSizeRule, ALongSessionStaysBounded) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    std::vector<std::string> messages;
    for (int i = 0; i < 1200; ++i) {
        std::string m = SetAddonVersionOfSize(500);
        const std::string seq = std::to_string(i);
        m.replace(m.size() - 2 - seq.size(), seq.size(), seq);
        messages.push_back(m);
    }
    RunSession(exe, messages);
    const std::string raw = ReadFileBytes(folder + "\\native-corvanta.log");
    EXPECT_LE(raw.size(), kLogLimit + kLongestLine);
    const auto lines = LogMessages(folder);
    const auto first =
        std::find_first_of(lines.begin(), lines.end(), messages.begin(), messages.end());
    ASSERT_NE(first, lines.end());
    const auto fromSeq = std::find(messages.begin(), messages.end(), *first) - messages.begin();
    EXPECT_GT(fromSeq, 900) << "the log was not started afresh during the session";
    for (std::size_t i = static_cast<std::size_t>(fromSeq); i < messages.size(); ++i) {
        EXPECT_EQ(*(first + static_cast<std::ptrdiff_t>(i - static_cast<std::size_t>(fromSeq))),
                  messages[i]);
    }
}

// Milliseconds since midnight of a log stamp "dd-mm-yy HH:MM:SS.mmm".
long StampMs(const std::string& line) {
    return ((std::stol(line.substr(9, 2)) * 60 + std::stol(line.substr(12, 2))) * 60 +
            std::stol(line.substr(15, 2))) *
               1000 +
           std::stol(line.substr(18, 3));
}

long NowMs() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return ((now.wHour * 60L + now.wMinute) * 60 + now.wSecond) * 1000 + now.wMilliseconds;
}

// Two hosts of one folder log at the same time through several fresh
// starts: every line is whole, each host's lines since the oldest one still
// there follow one another without a gap up to its last, and a line written
// after the last fresh start is there whichever host wrote it.
TEST(LogConcurrency, TwoHostsLoggingAtOnceSplitAndLoseNoLine) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    constexpr int kMessages = 600;
    constexpr int kBatch = 20;
    long tailSent = 0;
    const auto message = [](char writer, int seq) {
        std::string m = R"({"JSONCommand":"setAddonVersion","w":")" + std::string(1, writer) +
                        R"(","seq":")" + std::to_string(seq) + R"(","pad":")";
        return m + std::string(100, writer) + "\"}";
    };
    {
        HostProcess a(exe, harness::ChromiumLaunch());
        HostProcess b(exe, harness::ChromiumLaunch());
        for (HostProcess* host : {&a, &b}) {
            ASSERT_TRUE(host->ReadMessage());  // hostVersion
            ASSERT_TRUE(host->ReadMessage());  // getDLL
        }
        // Batches to each host in turn, so that both write all along.
        for (int from = 0; from < kMessages; from += kBatch) {
            std::string framesA, framesB;
            for (int i = from; i < from + kBatch; ++i) {
                framesA += Frame(message('A', i));
                framesB += Frame(message('B', i));
            }
            a.WriteRaw(framesA);
            b.WriteRaw(framesB);
        }
        for (HostProcess* host : {&a, &b}) {
            host->WriteFrame(R"({"JSONCommand":"ping"})");
            EXPECT_TRUE(host->ReadMessage(std::chrono::seconds(60)));  // pong: the flood is logged
        }
        // One last message each, well after the flood.
        tailSent = NowMs();
        Sleep(100);
        a.WriteFrame(message('A', kMessages));
        b.WriteFrame(message('B', kMessages));
        for (HostProcess* host : {&a, &b}) {
            host->WriteFrame(R"({"JSONCommand":"ping"})");
            EXPECT_TRUE(host->ReadMessage(std::chrono::seconds(60)));
        }
        a.CloseInput();
        b.CloseInput();
        EXPECT_EQ(a.WaitExit(), 0u);
        EXPECT_EQ(b.WaitExit(), 0u);
    }
    const std::string raw = ReadFileBytes(folder + "\\native-corvanta.log");
    EXPECT_LE(raw.size(), kLogLimit + kLongestLine);
    const std::regex stamp(R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d  )");
    std::map<char, std::vector<int>> seen;
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t end = raw.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without its end";
        const std::string line = raw.substr(at, end - at);
        at = end + 2;
        if (line.empty() || line.rfind("**** ", 0) == 0) continue;  // the start line's own lines
        ASSERT_TRUE(std::regex_search(line, stamp))
            << "split or unstamped line: " << line.substr(0, 80);
        const std::string text = line.substr(23);
        for (char writer : {'A', 'B'}) {
            for (int seq = 0; seq <= kMessages; ++seq) {
                if (text == message(writer, seq)) seen[writer].push_back(seq);
            }
        }
    }
    // The last fresh start came before the first line now in the file.
    const long freshStart = StampMs(raw.substr(0, 23));
    for (char writer : {'A', 'B'}) {
        SCOPED_TRACE(writer);
        const auto& seqs = seen[writer];
        // Written after the last fresh start: it must be there. (In the rare
        // run where a tail line itself starts the log afresh, there is
        // nothing to see here.)
        if (freshStart + 50 < tailSent) {
            ASSERT_FALSE(seqs.empty()) << "every line of this host was lost";
            EXPECT_EQ(seqs.back(), kMessages) << "the last line was lost";
        }
        for (std::size_t i = 1; i < seqs.size(); ++i)
            EXPECT_EQ(seqs[i], seqs[i - 1] + 1) << "lost a line";
    }
    EXPECT_LT(seen['A'].size() + seen['B'].size(), 2u * kMessages)
        << "the log never started afresh";
}

TEST(LogLines, LongMessagesAreCutAndPercentSignsAreData) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    const std::string exact = SetAddonVersionOfSize(500);
    const std::string longer = SetAddonVersionOfSize(501);
    const std::string percent = R"({"JSONCommand":"setAddonVersion","v":"100% %s %n %d"})";
    RunSession(exe, {exact, longer, percent});
    const auto lines = LogMessages(folder);
    auto has = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has(exact));
    EXPECT_TRUE(has(longer.substr(0, 497) + "..."));
    EXPECT_FALSE(has(longer));
    EXPECT_TRUE(has(percent));
}

TEST(LogLines, EveryLineIsTimeStampedAndStoredWithCrLf) {
    const std::string folder = MakeTestFolder();
    RunSession(CopyHost(folder), {});
    const std::string raw = ReadFileBytes(folder + "\\native-corvanta.log");
    // The start line begins with two newlines: the stamp stands alone on its
    // line, then an empty line, then the start text.
    const std::regex start(
        R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d  \r\n\r\n\*\*\*\* Started \(v\.2\.0\.2\) \*\*\*\*\r\n)");
    EXPECT_TRUE(std::regex_search(raw, start)) << raw.substr(0, 80);
    EXPECT_EQ(raw.find("\n\n"), std::string::npos) << "a bare LF in a text-mode log";
    const std::regex stamped(
        R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d  With command line: .*chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/ \r\n)");
    EXPECT_TRUE(std::regex_search(raw, stamped));
}

// A flood of messages and the end of the input at once: the lines still
// queued when the loop ends are written before the process exits, in the
// order the messages came, and the exit line is the last.
TEST(LogLines, LinesQueuedAtTheEndAreWrittenInOrderBeforeExit) {
    const std::string folder = MakeTestFolder();
    std::vector<std::string> messages;
    for (int i = 0; i < 300; ++i) {
        messages.push_back(R"({"JSONCommand":"setAddonVersion","seq":")" + std::to_string(i) +
                           "\"}");
    }
    {
        HostProcess host(CopyHost(folder), harness::ChromiumLaunch());
        ASSERT_TRUE(host.ReadMessage());  // hostVersion
        ASSERT_TRUE(host.ReadMessage());  // getDLL
        std::string frames;
        for (const auto& m : messages) frames += Frame(m);
        host.WriteRaw(frames);
        host.CloseInput();
        ASSERT_EQ(host.WaitExit(), 0u);
    }
    const auto lines = LogMessages(folder);
    auto at = std::find(lines.begin(), lines.end(), messages[0]);
    ASSERT_NE(at, lines.end()) << "the first message was not logged";
    for (const auto& m : messages) {
        ASSERT_NE(at, lines.end()) << "lost from: " << m;
        EXPECT_EQ(*at, m);
        ++at;
    }
    EXPECT_EQ(lines.back(), "**** Exit ****");
}

// The process's user as SID text.
std::string UserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buffer[512] = {};
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    char* text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    std::string sid = text != nullptr ? text : "";
    LocalFree(text);
    return sid;
}

// The lock of the log in `folder`, once the host has made it.
HANDLE OpenLogLock(const std::string& folder) {
    const std::string name = LogLockName(folder + "\\native-corvanta.log", UserSid());
    const auto deadline = Clock::now() + 5s;
    for (;;) {
        HANDLE lock =
            OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL, FALSE, name.c_str());
        if (lock != nullptr || Clock::now() > deadline) return lock;
        Sleep(10);
    }
}

// What Wine cannot show: it grants every access whatever the DACL says, so
// only the lock's owner and its one entry are checked here; on Windows no
// process of another user (nor a low-integrity one) can open it at all.
TEST(LogLock, OwnedByAndOpenToTheUserOnly) {
    harness::StateWindowsRule(
        "the log's lock file is owned by the user and no other user's (nor a low-integrity) "
        "process can open it");
    const std::string folder = MakeTestFolder();
    HostProcess host(CopyHost(folder), harness::ChromiumLaunch());
    ASSERT_TRUE(host.ReadMessage());  // hostVersion
    HANDLE lock = OpenLogLock(folder);
    ASSERT_NE(lock, nullptr) << GetLastError();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(lock, SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    char* sddl = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sddl,
        nullptr));
    const std::string text = sddl;
    LocalFree(sddl);
    ASSERT_NE(dacl, nullptr);
    const WORD entries = dacl->AceCount;  // the DACL lies inside the descriptor
    LocalFree(descriptor);
    CloseHandle(lock);
    const std::string sid = UserSid();
    EXPECT_EQ(text.rfind("O:" + sid + "D:", 0), 0u) << text;
    EXPECT_EQ(text.find("WD"), std::string::npos) << "Everyone is granted access: " << text;
    EXPECT_NE(text.find(";;;" + sid + ")"), std::string::npos) << text;
    EXPECT_EQ(entries, 1) << text;
}

// Another process takes the log's lock and keeps it 30 s. The host's
// answers do not wait for it, nor does its exit, and the lines written
// meanwhile go in whole without the lock.
TEST(LogLock, AHeldLockDelaysNeitherAnswersNorExit) {
    const std::string folder = MakeTestFolder();
    const std::string marker = R"({"JSONCommand":"setAddonVersion","version":"held-lock"})";
    {
        HostProcess host(CopyHost(folder), harness::ChromiumLaunch());
        ASSERT_TRUE(host.ReadMessage());  // hostVersion
        ASSERT_TRUE(host.ReadMessage());  // getDLL
        HANDLE lock = OpenLogLock(folder);
        ASSERT_NE(lock, nullptr) << GetLastError();
        HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread holder([&] {
            WaitForSingleObject(lock, INFINITE);
            SetEvent(taken);
            WaitForSingleObject(release, 30000);
            ReleaseMutex(lock);
        });
        ASSERT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0);
        const auto start = Clock::now();
        host.WriteFrame(marker);
        for (int i = 0; i < 5; ++i) {
            host.WriteFrame(R"({"JSONCommand":"ping"})");
            EXPECT_EQ(host.ReadMessage(2s), R"({"topic":"pong"})") << "ping " << i;
        }
        EXPECT_LT(Clock::now() - start, 1s) << "five pings under a held lock";
        const auto closed = Clock::now();
        host.CloseInput();
        EXPECT_EQ(host.WaitExit(10s), 0u);
        EXPECT_LT(Clock::now() - closed, 1s) << "the exit waited for the lock";
        SetEvent(release);
        holder.join();
        CloseHandle(lock);
        CloseHandle(taken);
        CloseHandle(release);
    }
    const auto lines = LogMessages(folder);
    EXPECT_TRUE(HasLine(lines, marker));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"JSONCommand":"ping"})"), 5);
    EXPECT_EQ(lines.back(), "**** Exit ****");
}

// The log opened by another program without sharing it for writing, as a
// log viewer, a backup or sync tool or a scanner opens it, until Release.
class LogHolder {
public:
    explicit LogHolder(const std::string& log)
        : file_(CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)),
          since_(Clock::now()) {
        EXPECT_NE(file_, INVALID_HANDLE_VALUE) << GetLastError();
    }
    ~LogHolder() { Release(); }
    LogHolder(const LogHolder&) = delete;
    LogHolder& operator=(const LogHolder&) = delete;
    void Release() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    bool Holding() const { return file_ != INVALID_HANDLE_VALUE; }
    // Keeps holding until `held` has passed since the hold began.
    void ReleaseAfter(std::chrono::milliseconds held) {
        std::this_thread::sleep_for(held - (Clock::now() - since_));
        Release();
    }

private:
    HANDLE file_;
    Clock::time_point since_;
};

constexpr char kPing[] = R"({"JSONCommand":"ping"})";
constexpr char kPong[] = R"({"topic":"pong"})";
const std::string kBanner = "**** Started (v." + std::string(kHostVersion) + ") ****";
// The time the lines wait for a held log (base/log.cpp) is 4 s.
constexpr auto kBeyondTheWait = 6s;

// Pings answered while the log is still held: the answers never wait for it.
void ExpectPongsWhileHeld(HostProcess& host, const LogHolder& holder, int pings) {
    for (int i = 0; i < pings; ++i) {
        host.WriteFrame(kPing);
        EXPECT_EQ(host.ReadMessage(2s), kPong) << "ping " << i;
        EXPECT_TRUE(holder.Holding());
    }
}

// A program holds the log shut for a second as the host starts, answers
// pings and takes an engine update that fails (the engine is unsigned),
// after which the host ends: the start banner, the command line, the pings
// and the update's lines wait for the log and all go in, in order, and
// the pings are answered before the log is let go.
TEST(LogHeldShut, LinesWaitForALogHeldAtTheStartAndAnswersDoNot) {
    const std::string folder = MakeTestFolder();
    const std::string exe = CopyHost(folder);
    const std::string engine = ReadFileBytes(StandinEnginePath());
    {
        LogHolder holder(folder + "\\native-corvanta.log");
        HostProcess host(exe, harness::ChromiumLaunch());
        ASSERT_TRUE(host.ReadMessage());  // hostVersion
        ASSERT_TRUE(host.ReadMessage());  // getDLL
        ExpectPongsWhileHeld(host, holder, 5);
        host.WriteFrame("{\"JSONCommand\":\"updateDLL\",\"data\":\"" + Base64(engine) + "\"}");
        EXPECT_TRUE(host.ReadMessage());  // the update's failure
        holder.ReleaseAfter(1s);
        EXPECT_EQ(host.WaitExit(), 0u);
    }
    const auto lines = LogMessages(folder);
    const auto banner = std::find(lines.begin(), lines.end(), kBanner);
    ASSERT_TRUE(banner != lines.end() && banner + 1 != lines.end()) << Joined(lines);
    EXPECT_EQ(banner[1].rfind(kLogCommandLine, 0), 0u) << banner[1];
    EXPECT_NE(banner[1].find(kTestOrigin), std::string::npos) << banner[1];
    ExpectInOrder(lines, {kBanner, kPing, LogLine(kLogUpdatingEngine, kEngineFileName),
                          LogLine(kLogWrittenBytes, static_cast<int>(engine.size())),
                          ErrorLine(kErrorEngineUpdateFailed), kLogClosing, "**** Exit ****"});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kPing), 5) << Joined(lines);
    EXPECT_FALSE(HasLineStartingWith(lines, LogTextPrefix(kLogLinesLost).data())) << Joined(lines);
}

// Held beyond the wait: the lines of the host's start and of the pings
// meanwhile are dropped, and the first line that goes in once the log is
// free is preceded by their count, exactly as many as the same session logs
// before that line when nothing holds the log.
TEST(LogHeldShut, LinesBeyondTheWaitAreCountedBeforeTheNextLine) {
    const std::string marker = R"({"JSONCommand":"setAddonVersion","version":"after-the-hold"})";
    const auto session = [&](const std::string& folder, LogHolder* holder) {
        HostProcess host(CopyHost(folder), harness::ChromiumLaunch());
        ASSERT_TRUE(host.ReadMessage());  // hostVersion
        ASSERT_TRUE(host.ReadMessage());  // getDLL
        for (int i = 0; i < 3; ++i) {
            host.WriteFrame(kPing);
            EXPECT_EQ(host.ReadMessage(2s), kPong) << "ping " << i;
        }
        if (holder != nullptr) {
            EXPECT_TRUE(holder->Holding()) << "the host took longer than the hold to start";
            holder->ReleaseAfter(kBeyondTheWait);
        }
        host.WriteFrame(marker);
        host.WriteFrame(kPing);
        EXPECT_EQ(host.ReadMessage(), kPong);
        host.CloseInput();
        EXPECT_EQ(host.WaitExit(), 0u);
    };
    const std::string free = MakeTestFolder("free");
    session(free, nullptr);
    const auto freeLines = LogMessages(free);
    const auto freeMarker = std::find(freeLines.begin(), freeLines.end(), marker);
    ASSERT_NE(freeMarker, freeLines.end()) << Joined(freeLines);
    const auto before = static_cast<unsigned long long>(freeMarker - freeLines.begin());
    ASSERT_GE(before, 5u) << Joined(freeLines);  // the banner, the command line, three pings

    const std::string held = MakeTestFolder("held");
    {
        LogHolder holder(held + "\\native-corvanta.log");
        session(held, &holder);
    }
    const auto lines = LogMessages(held);
    ASSERT_GE(lines.size(), 2u) << Joined(lines);
    EXPECT_EQ(lines[0],
              LogLine(kLogLinesLost, before, static_cast<unsigned long>(ERROR_SHARING_VIOLATION)))
        << Joined(lines);
    EXPECT_EQ(lines[1], marker);
    EXPECT_FALSE(HasLine(lines, kBanner));
    EXPECT_EQ(lines.back(), "**** Exit ****");
}

// A hand start (here "--status", with its report on standard output) whose
// log stays held for the whole run: the report names the log that cannot be
// written and why, the run still ends (its end waits for the held log no
// longer than the lines do), and the loss is told on standard error.
TEST(LogHeldShut, AHandStartEndsAndTellsOfItsLostLines) {
    const std::string folder = MakeTestFolder();
    const std::string log = folder + "\\native-corvanta.log";
    const std::string errors = folder + "\\stderr.txt";
    LogHolder holder(log);
    LaunchOptions options;
    options.args = {"--status"};
    options.stderrFile = errors;
    std::string report;
    std::optional<DWORD> code;
    {
        HostProcess host(CopyHost(folder), options);
        report = host.ReadAllRaw(20s);
        code = host.WaitExit(20s);
    }
    EXPECT_TRUE(code.has_value()) << "the run waited for the held log";
    EXPECT_TRUE(holder.Holding());
    holder.Release();
    EXPECT_NE(report.find("Log of this run: " + log +
                          "\r\n    cannot be written: another program holds it open without "
                          "sharing it for writing (error 32)\r\n"),
              std::string::npos)
        << report;
    const std::string told = ReadFileBytes(errors);
    const std::regex lost(
        R"(^(\d+) log lines were lost: the log file could not be opened \(error 32\)\r\n$)");
    std::smatch count;
    ASSERT_TRUE(std::regex_match(told, count, lost)) << told;
    // The banner, the command line and the status line at least.
    EXPECT_GE(std::stoul(count[1]), 3u) << told;
    EXPECT_EQ(ReadFileBytes(log), "");
}

// A log someone made read-only is the host's own file: the attribute comes
// off and the lines go in after what was there. What Wine cannot show: as
// root it writes a read-only file anyway, so only the attribute taken off
// proves the handling here; on Windows the open is refused until then.
TEST(LogReadOnly, TheAttributeComesOffAndTheLinesGoIn) {
    harness::StateWindowsRule(
        "a read-only log, which Windows refuses to open for writing, loses the attribute and the "
        "lines go in after what was there");
    const std::string folder = MakeTestFolder();
    const std::string log = folder + "\\native-corvanta.log";
    WriteFileBytes(log, "OLD-RUN\r\n");
    ASSERT_TRUE(SetFileAttributesA(log.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(GetFileAttributesA(log.c_str()) & FILE_ATTRIBUTE_READONLY);
    RunSession(CopyHost(folder), {});
    EXPECT_FALSE(GetFileAttributesA(log.c_str()) & FILE_ATTRIBUTE_READONLY);
    const std::string raw = ReadFileBytes(log);
    EXPECT_EQ(raw.rfind("OLD-RUN\r\n", 0), 0u) << raw.substr(0, 60);
    const auto lines = LogMessages(folder);
    EXPECT_TRUE(HasLine(lines, kBanner)) << Joined(lines);
    EXPECT_EQ(lines.back(), "**** Exit ****");
}

TEST(LogPlace, BesideTheExecutableWhateverTheCurrentFolder) {
    const std::string folder = MakeTestFolder("host");
    const std::string elsewhere = MakeTestFolder("cwd");
    LaunchOptions options;
    options.args = {"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/"};
    options.currentDir = elsewhere;
    {
        HostProcess host(CopyHost(folder), options);
        ASSERT_TRUE(host.ReadMessage());  // hostVersion
        ASSERT_TRUE(host.ReadMessage());  // getDLL
        host.CloseInput();
        ASSERT_EQ(host.WaitExit(), 0u);
    }
    EXPECT_TRUE(FileExists(folder + "\\native-corvanta.log"));
    EXPECT_FALSE(FileExists(elsewhere + "\\native-corvanta.log"));
}

}  // namespace
