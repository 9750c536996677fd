// Whole-host benchmark under Wine. In one run it first measures what the
// pipes themselves allow (a peer process, this same program, doing the least
// work for each task), then the same work through the real host with the
// stand-in engine, and prints each figure with its ratio to the raw limit.
// Figures swing between runs on a busy machine, so each is the median of
// five, raw and host measured in turn. The one big event is measured again
// while two spinning processes load the cores. What an extension waits for
// at start (the first pong, the first engine answer, the first ping written
// once the announcement has come) and what an idle host holds (working set,
// handles, threads) are measured against the design floor
// (bench/minimal_host.c built as design_floor.exe: the host's imports,
// manifest, crash dump thread, COM apartment and DPI awareness, and nothing
// else) started the same way, over enough rounds that a copy of the floor
// measured against the floor comes out within 0.9-1.1x; that row is printed
// too, and what the floor's start costs beside a minimal exe that imports
// kernel32 and the C runtime only.
//
// With a host and an engine signed by one publisher it also times the
// engine update (updateDLL) through that host, against the file steps the
// update takes alone, written and renamed with and without the flush that
// puts the file on the disk before it takes its name.
//
//   host_bench run HOST_EXE ENGINE_DLL MINIMAL_EXE FLOOR_EXE WORK_FOLDER
//                  [SIGNED_HOST SIGNED_ENGINE]
//   host_bench peer MODE [BYTES [TOKEN]]   (started by `run`, on pipes)
//   host_bench handles EXE    what EXE holds idle after its first pong: its
//                             threads, and each handle by type and name
//
// Before the host starts the program prints "BASELINE <seconds>", and while
// the host is idle "IDLE <token> <seconds>", and waits, so that
// scripts/bench.sh can read the CPU time of the wineserver (and of the host)
// from /proc; the token is part of the host's folder name. Before and after
// each big event it prints "CPUMARK <who> <token>" and pauses, for the script
// to read the CPU time (all threads) that the event took in the process
// whose command line holds the token: `host`, or `raw` for the peer that
// writes the same bytes in 1 MiB writes (its token is on its command line).
#include "channel/frame_reader.h"
#include "channel/framing.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kPipeBufferBytes = 1u << 20;
constexpr int kRepeats = 5;
// The steady ping's longest round trip swings most between rounds: it is
// taken over more of them, the echo's and the host's in turn.
constexpr int kPingMaxRounds = 21;
constexpr int kRoundTrips = 2000;
// Start rounds, each starting the host, the minimal host and its copy
// twice (once for the first pong, once for the first engine answer).
constexpr int kStartRounds = 11;
// How long a started host sits idle before what it holds is read.
constexpr DWORD kIdleSettleMs = 1000;
// The pause before every start: a process that has just ended still keeps
// the system (under Wine its server) busy for a while, and a start right
// after one would pay for it where a start after an idle second would not.
constexpr DWORD kQuietBeforeStartMs = 500;
constexpr int kSmallMessages = 5000;
constexpr std::size_t kBigEventChars = 64u << 20;
// Idle CPU is read in three windows of 6 s: /proc counts in ticks of 10 ms,
// so a window of 6 s tells 0.17 % of one core apart.
constexpr DWORD kIdleSeconds = 18;
constexpr DWORD kBaselineSeconds = 6;
// The pause after each mark around the big event, for the script to read
// the host's CPU time while the host is idle.
constexpr DWORD kCpuMarkMs = 300;
constexpr char kOrigin[] = "chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/";
constexpr char kPing[] = "{\"JSONCommand\":\"ping\"}";
constexpr char kSmallEvent[] = "{\"topic\":\"tick\", \"data\":\"x\"}";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Frame(const std::string& body) {
    return EncodeFrameHeader(static_cast<uint32_t>(body.size())) + body;
}

std::string AddonFrame(int seq) {
    return Frame("{\"JSONCommand\":\"setAddonVersion\",\"version\":\"3.1." + std::to_string(seq) +
                 "\"}");
}

bool WriteAll(HANDLE pipe, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(pipe, data, count, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}
bool WriteAll(HANDLE pipe, const std::string& bytes) {
    return WriteAll(pipe, bytes.data(), bytes.size());
}

bool ReadExactly(HANDLE pipe, char* buffer, std::size_t size) {
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &got,
                      nullptr) ||
            got == 0) {
            return false;
        }
        buffer += got;
        size -= got;
    }
    return true;
}

// Reads and drops `size` bytes in big reads; the time the first byte came.
bool Drain(HANDLE pipe, std::size_t size, Clock::time_point* firstByte = nullptr) {
    std::vector<char> buffer(1u << 20);
    bool first = true;
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer.data(),
                      static_cast<DWORD>(std::min<std::size_t>(size, buffer.size())), &got,
                      nullptr) ||
            got == 0) {
            return false;
        }
        if (first && firstByte != nullptr) *firstByte = Clock::now();
        first = false;
        size -= got;
    }
    return true;
}

std::size_t WireSize(const std::string& text) {
    std::size_t size = 0;
    MessageFrameWriter writer([&size](std::string_view bytes) { size += bytes.size(); });
    writer.Append(text);
    writer.Finish();
    return size;
}

// A child process on pipes, made as a browser makes them.
struct Child {
    PROCESS_INFORMATION process{};
    HANDLE toChild = nullptr;
    HANDLE fromChild = nullptr;

    bool Start(const std::string& commandLine, const std::string& folder) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr;
        HANDLE childOut = nullptr;
        if (!CreatePipe(&childIn, &toChild, &inherit, kPipeBufferBytes) ||
            !CreatePipe(&fromChild, &childOut, &inherit, kPipeBufferBytes)) {
            return false;
        }
        SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string line = commandLine;
        const BOOL started =
            CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        CloseHandle(childIn);
        CloseHandle(childOut);
        return started != 0;
    }

    void End() {
        if (toChild != nullptr) CloseHandle(toChild);
        toChild = nullptr;
        if (process.hProcess != nullptr &&
            WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 1);
        }
        if (fromChild != nullptr) CloseHandle(fromChild);
        fromChild = nullptr;
        if (process.hProcess != nullptr) {
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        process = {};
    }
};

// ---------------------------------------------------------------------------
// The raw peers: the least work each task needs on a pipe.

int RunPeer(const std::string& mode, std::size_t bytes) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::string pong = BuildMessageFrames("{\"topic\":\"pong\"}");
    std::vector<char> body(1u << 16);
    // Frame by frame: a read of the header, a read of the body; a ping gets
    // the host's pong bytes in one write.
    if (mode == "echo" || mode == "reader") {
        for (;;) {
            unsigned char header[4];
            if (!ReadExactly(in, reinterpret_cast<char*>(header), 4)) return 0;
            const auto length = static_cast<std::size_t>(DecodeFrameHeader(header));
            if (length > body.size()) body.resize(length);
            if (!ReadExactly(in, body.data(), length)) return 0;
            if (std::string_view(body.data(), length) == kPing && !WriteAll(out, pong)) return 0;
        }
    }
    // Waits for one frame, then answers with small messages, one write each.
    if (mode == "writer") {
        unsigned char header[4];
        if (!ReadExactly(in, reinterpret_cast<char*>(header), 4)) return 1;
        if (!ReadExactly(in, body.data(), static_cast<std::size_t>(DecodeFrameHeader(header))))
            return 1;
        const std::string message = BuildMessageFrames(kSmallEvent);
        for (int i = 0; i < kSmallMessages; ++i) WriteAll(out, message);
        return 0;
    }
    // Waits for one frame, then writes `bytes` in writes of 1 MiB, then
    // stays until its input closes, so that its CPU time can be read.
    if (mode == "blast") {
        unsigned char header[4];
        if (!ReadExactly(in, reinterpret_cast<char*>(header), 4)) return 1;
        if (!ReadExactly(in, body.data(), static_cast<std::size_t>(DecodeFrameHeader(header))))
            return 1;
        const std::string block(1u << 20, 'x');
        while (bytes > 0) {
            const std::size_t n = std::min(bytes, block.size());
            WriteAll(out, block.data(), n);
            bytes -= n;
        }
        char rest = 0;
        ReadExactly(in, &rest, 1);
        return 0;
    }
    // Load on the cores: spins until it is ended.
    if (mode == "spin") {
        volatile unsigned long long turns = 0;
        for (;;) turns = turns + 1;
    }
    return 2;
}

// ---------------------------------------------------------------------------
// The tasks, each on a peer that is either the raw one or the host.

// Seconds of each ping round trip, pings sent one at a time; empty when
// the peer failed.
std::vector<double> PingRoundTrips(Child& peer) {
    const std::string ping = Frame(kPing);
    const std::size_t pongSize = BuildMessageFrames("{\"topic\":\"pong\"}").size();
    std::vector<double> times;
    times.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = Clock::now();
        if (!WriteAll(peer.toChild, ping) || !Drain(peer.fromChild, pongSize)) return {};
        times.push_back(Seconds(Clock::now() - start));
    }
    return times;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// The longest round trip once the first few are done: a peer just started
// takes its first pings while its process is still settling.
double SteadyMax(const std::vector<double>& times) {
    constexpr std::size_t kSettlingRoundTrips = 20;
    if (times.size() <= kSettlingRoundTrips) return -1;
    return *std::max_element(times.begin() + kSettlingRoundTrips, times.end());
}

// Messages taken in per second: small frames sent at once, then a ping.
double MessagesTakenIn(Child& peer) {
    std::string blob;
    for (int i = 0; i < kSmallMessages; ++i) blob += AddonFrame(i);
    blob += Frame(kPing);
    const std::size_t pongSize = BuildMessageFrames("{\"topic\":\"pong\"}").size();
    const auto start = Clock::now();
    if (!WriteAll(peer.toChild, blob) || !Drain(peer.fromChild, pongSize)) return -1;
    return (kSmallMessages + 1) / Seconds(Clock::now() - start);
}

// Small messages received per second after one request.
double SmallMessagesOut(Child& peer, const std::string& request) {
    const std::size_t total = BuildMessageFrames(kSmallEvent).size() * kSmallMessages;
    const auto start = Clock::now();
    if (!WriteAll(peer.toChild, Frame(request)) || !Drain(peer.fromChild, total)) return -1;
    return kSmallMessages / Seconds(Clock::now() - start);
}

// Bytes per second from the first byte to the last of `total` bytes.
double OneWayBandwidth(Child& peer, const std::string& request, std::size_t total) {
    Clock::time_point first;
    if (!WriteAll(peer.toChild, Frame(request)) || !Drain(peer.fromChild, total, &first)) return -1;
    return static_cast<double>(total) / Seconds(Clock::now() - first);
}

// ---------------------------------------------------------------------------

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figure {
    std::string name;
    const char* unit;
    double scale;  // printed value = value * scale
    bool higherIsBetter;
    double target;  // host / raw ratio to reach; 0: reported only
    std::vector<double> raw, host;
    double lowest = 0;      // when set, the ratio is to lie between this and `target`
    double hostAtMost = 0;  // when set, the host's median (printed units) is to stay within it
    std::string reference = "raw";  // what the host is measured against
};

// The host's figure over the reference's, run by run.
std::vector<double> Ratios(const Figure& f) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < f.raw.size(); ++i) ratios.push_back(f.host[i] / f.raw[i]);
    return ratios;
}

// The ratio is the median of the ratios of each run, raw and host measured
// one right after the other: the machine's load drifts less within a run
// than across runs.
void PrintFigure(const Figure& f) {
    const double raw = Median(f.raw);
    const double host = Median(f.host);
    const std::vector<double> ratios = Ratios(f);
    const double ratio = Median(ratios);
    const bool reached =
        f.higherIsBetter ? ratio >= f.target : ratio <= f.target && ratio >= f.lowest;
    char target[64];
    if (f.target <= 0) {
        std::snprintf(target, sizeof target, "(none)");
    } else if (f.lowest > 0) {
        std::snprintf(target, sizeof target, "%.2f-%.2fx", f.lowest, f.target);
    } else {
        std::snprintf(target, sizeof target, "%s %.2fx", f.higherIsBetter ? ">=" : "<=", f.target);
    }
    std::printf("%-44s %s %12.2f  host %12.2f %-8s ratio %5.2fx  target %s  %s\n", f.name.c_str(),
                f.reference.c_str(), raw * f.scale, host * f.scale, f.unit, ratio, target,
                f.target <= 0 ? ""
                : reached     ? "reached"
                              : "MISSED");
    if (f.hostAtMost > 0) {
        std::printf("    host %.2f %s, target <= %.2f %s  %s\n", host * f.scale, f.unit,
                    f.hostAtMost, f.unit, host * f.scale <= f.hostAtMost ? "reached" : "MISSED");
    }
    std::printf("    runs %s:", f.reference.c_str());
    for (double v : f.raw) std::printf(" %.2f", v * f.scale);
    std::printf("  host:");
    for (double v : f.host) std::printf(" %.2f", v * f.scale);
    std::printf("  ratios:");
    for (double v : ratios) std::printf(" %.2f", v);
    std::printf("\n");
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Reads whole messages from `pipe` until `count` have ended; false when the
// pipe fails first.
bool ReadMessages(HANDLE pipe, int count) {
    FrameReader reader;
    int ends = 0;
    char buffer[4096];
    while (ends < count) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
        reader.Feed(buffer, got, [&ends](IncomingFrame&& frame) {
            if (frame.body == kEndFrameBody) ++ends;
        });
    }
    return true;
}

// The values of the handles process `pid` holds, from the system's handle
// table (Wine's GetProcessHandleCount says 0); empty when it cannot be read.
std::vector<USHORT> HandleValues(DWORD pid) {
    using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    struct Entry {
        USHORT process;
        USHORT backTrace;
        UCHAR type;
        UCHAR attributes;
        USHORT value;
        void* object;
        ULONG access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    constexpr ULONG kSystemHandleInformation = 16;
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return {};
    std::vector<char> buffer(1u << 20);
    ULONG needed = 0;
    while (query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                 &needed) != 0) {
        if (buffer.size() >= (256u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    std::vector<USHORT> values;
    for (ULONG i = 0; i < table->count; ++i) {
        if (table->entries[i].process == static_cast<USHORT>(pid))
            values.push_back(table->entries[i].value);
    }
    return values;
}

double HandleCount(DWORD pid) {
    const std::vector<USHORT> values = HandleValues(pid);
    return values.empty() ? -1 : static_cast<double>(values.size());
}

// The object type and name behind each handle `process` holds (copied into
// this process to be asked), one line each.
void PrintHandles(HANDLE process, DWORD pid) {
    using QueryObjectFn = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    const auto queryObject = reinterpret_cast<QueryObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    constexpr ULONG kObjectNameInformation = 1;
    constexpr ULONG kObjectTypeInformation = 2;
    // Both answers start with a UNICODE_STRING.
    const auto text = [&](HANDLE handle, ULONG what) {
        alignas(8) char buffer[4096] = {};
        ULONG size = 0;
        if (queryObject == nullptr ||
            queryObject(handle, what, buffer, sizeof buffer - 2, &size) != 0) {
            return std::wstring(L"?");
        }
        const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
        return std::wstring(name->Buffer != nullptr ? name->Buffer : L"",
                            name->Length / sizeof(wchar_t));
    };
    for (const USHORT value : HandleValues(pid)) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)),
                             GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            std::printf("  %04x  (cannot be copied, error %lu)\n", value, GetLastError());
            continue;
        }
        const std::wstring type = text(copy, kObjectTypeInformation);
        std::printf("  %04x  %-14ls %ls", value, type.c_str(),
                    text(copy, kObjectNameInformation).c_str());
        DWORD code = 0;
        if (type == L"Thread" && GetExitCodeThread(copy, &code)) {
            std::printf("thread %lu, %s", GetThreadId(copy),
                        code == STILL_ACTIVE ? "running" : "ended");
        }
        std::printf("\n");
        CloseHandle(copy);
    }
}

double ThreadCount(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == pid) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

double WorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (!K32GetProcessMemoryInfo(process, &memory, sizeof memory)) return -1;
    return static_cast<double>(memory.WorkingSetSize);
}

// One start of an executable as a browser starts it, the first request
// written at once; what the start cost and what the process then held.
struct StartSample {
    double toAnswer = -1;  // seconds from before CreateProcess to the whole answer
    double workingSet = -1, handles = -1, threads = -1;  // after kIdleSettleMs idle
    double firstPing = -1;  // the round trip of a ping written once the announcement came
};

StartSample StartAndAsk(const std::string& exe, const std::string& request, bool idle) {
    StartSample sample;
    Child child;
    Sleep(kQuietBeforeStartMs);
    const auto start = Clock::now();
    if (child.Start(Quote(exe) + " " + kOrigin, exe.substr(0, exe.rfind('\\'))) &&
        WriteAll(child.toChild, Frame(request)) && ReadMessages(child.fromChild, 3)) {
        sample.toAnswer = Seconds(Clock::now() - start);
        if (idle) {
            Sleep(kIdleSettleMs);
            // The threads and handles an idle host holds after its start.
            sample.workingSet = WorkingSet(child.process.hProcess);
            sample.handles = HandleCount(child.process.dwProcessId);
            sample.threads = ThreadCount(child.process.dwProcessId);
        }
    }
    child.End();
    return sample;
}

// One start, the first ping written only once the announcement (two
// messages) has come: what the browser's first request after the
// announcement waits.
double FirstPingAfterAnnouncement(const std::string& exe) {
    Child child;
    Sleep(kQuietBeforeStartMs);
    double roundTrip = -1;
    if (child.Start(Quote(exe) + " " + kOrigin, exe.substr(0, exe.rfind('\\'))) &&
        ReadMessages(child.fromChild, 2)) {
        const auto start = Clock::now();
        if (WriteAll(child.toChild, Frame(kPing)) && ReadMessages(child.fromChild, 1)) {
            roundTrip = Seconds(Clock::now() - start);
        }
    }
    child.End();
    return roundTrip;
}

// What one start of an executable gave in one round: its first pong (and
// what it then held idle), its first engine answer, its first ping after
// the announcement.
struct StartRound {
    StartSample pong, answer;
    double firstPing = -1;
};

StartRound MeasureOneStart(const std::string& exe) {
    const std::string engineRequest =
        "{\"cmd\":\"reply\",\"topic\":\"first\",\"data\":\"x\",\"repeat\":1}";
    StartRound round;
    round.pong = StartAndAsk(exe, kPing, true);
    round.answer = StartAndAsk(exe, engineRequest, false);
    round.firstPing = FirstPingAfterAnnouncement(exe);
    return round;
}

// The start figures of one executable against a reference, round by round.
struct StartFigures {
    Figure pong, answer, firstPing, workingSet, handles, threads;

    std::vector<Figure*> All() {
        return {&pong, &answer, &firstPing, &workingSet, &handles, &threads};
    }

    void Add(const StartRound& exe, const StartRound& reference) {
        const auto add = [](Figure& f, double host, double raw) {
            f.host.push_back(host);
            f.raw.push_back(raw);
        };
        add(pong, exe.pong.toAnswer, reference.pong.toAnswer);
        add(answer, exe.answer.toAnswer, reference.answer.toAnswer);
        add(firstPing, exe.firstPing, reference.firstPing);
        add(workingSet, exe.pong.workingSet, reference.pong.workingSet);
        add(handles, exe.pong.handles, reference.pong.handles);
        add(threads, exe.pong.threads, reference.pong.threads);
    }

    void Print() {
        for (const Figure* figure : All()) PrintFigure(*figure);
    }
};

// The rows of `what` against `reference`, reported only; a copy measured
// against its original (`selfCheck`) is to match it within 10 %.
StartFigures MakeStartFigures(const std::string& what, const std::string& reference,
                              bool selfCheck) {
    const double lowest = selfCheck ? 0.9 : 0;
    const double target = selfCheck ? 1.1 : 0;
    StartFigures f{
        {"start -> first pong" + what, "ms", 1e3, false, target, {}, {}, lowest},
        {"start -> first engine answer" + what, "ms", 1e3, false, target, {}, {}, lowest},
        {"first ping after the announcement" + what, "ms", 1e3, false, target, {}, {}, lowest},
        {"idle working set" + what, "MiB", 1.0 / (1 << 20), false, target, {}, {}, lowest},
        {"idle handles" + what, "", 1, false, target, {}, {}, lowest},
        {"idle threads" + what, "", 1, false, target, {}, {}, lowest}};
    for (Figure* figure : f.All()) figure->reference = reference;
    return f;
}

// The host against the design floor; a copy of the floor against the floor
// (how far the machine's noise alone moves a ratio); the floor against the
// minimal exe (what the host's start order costs beside kernel32 alone). The
// rounds are taken in turn, each executable in a folder of its own.
void MeasureStarts(const std::string& hostExe, const std::string& engineDll,
                   const std::string& minimalExe, const std::string& floorExe,
                   const std::string& work) {
    const std::string hostFolder = work + "\\start-host";
    const std::string floorFolder = work + "\\floor";
    const std::string copyFolder = work + "\\floor-copy";
    const std::string minimalFolder = work + "\\minimal";
    for (const std::string& folder : {hostFolder, floorFolder, copyFolder, minimalFolder}) {
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    const std::string host = hostFolder + "\\corvanta-chrome-plugin.exe";
    const std::string floor = floorFolder + "\\design_floor.exe";
    const std::string copy = copyFolder + "\\design_floor.exe";
    const std::string minimal = minimalFolder + "\\minimal_host.exe";
    if (!CopyFileA(hostExe.c_str(), host.c_str(), FALSE) ||
        !CopyFileA(engineDll.c_str(), (hostFolder + "\\Vorelx64.dll").c_str(), FALSE) ||
        !CopyFileA(floorExe.c_str(), floor.c_str(), FALSE) ||
        !CopyFileA(floorExe.c_str(), copy.c_str(), FALSE) ||
        !CopyFileA(minimalExe.c_str(), minimal.c_str(), FALSE)) {
        std::printf("cannot set up %s\n", hostFolder.c_str());
        return;
    }
    StartFigures hostFigures = MakeStartFigures(", host", "floor", false);
    // The host's own targets: 0.8 ms to the first pong after the
    // announcement; 3 threads and 42 handles idle.
    hostFigures.firstPing.hostAtMost = 0.8;
    hostFigures.threads.hostAtMost = 3;
    hostFigures.handles.hostAtMost = 42;
    StartFigures copyFigures = MakeStartFigures(", floor copy", "floor", true);
    StartFigures floorFigures = MakeStartFigures(", floor", "minimal", false);
    for (int round = 0; round < kStartRounds; ++round) {
        const StartRound hostRound = MeasureOneStart(host);
        const StartRound floorRound = MeasureOneStart(floor);
        const StartRound copyRound = MeasureOneStart(copy);
        const StartRound minimalRound = MeasureOneStart(minimal);
        hostFigures.Add(hostRound, floorRound);
        copyFigures.Add(copyRound, floorRound);
        floorFigures.Add(floorRound, minimalRound);
    }
    std::printf(
        "Starts against the design floor (%s: the host's imports, manifest, crash dump "
        "thread, COM apartment and DPI awareness), %d rounds:\n",
        floorExe.c_str(), kStartRounds);
    hostFigures.Print();
    std::printf("Noise control, a copy of the floor against the floor:\n");
    copyFigures.Print();
    std::printf("What the host's start order costs, the floor against a kernel32-only exe:\n");
    floorFigures.Print();
}

// ---------------------------------------------------------------------------
// The engine update: a signed engine sent to a host of the same publisher.

// Engine updates timed in each of the kRepeats runs, and file steps timed
// for each way of writing.
constexpr int kEngineUpdates = 5;

std::string Base64(const std::string& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            text += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return text;
}

std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Seconds to write `bytes` under a staging name beside `target` and rename
// it over `target` as the update does, flushed first or not; -1 on failure.
double WriteAndRename(const std::string& target, const std::string& bytes, bool flush) {
    const std::string staging = target + ".bench.new";
    const auto start = Clock::now();
    const HANDLE file = CreateFileA(staging.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    DWORD written = 0;
    const bool whole =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && (!flush || FlushFileBuffers(file));
    CloseHandle(file);
    if (!whole || !MoveFileExA(staging.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return -1;
    }
    return Seconds(Clock::now() - start);
}

// Seconds from the updateDLL frame to the host's whole answer; -1 when the
// answer is no success.
double EngineUpdateTime(Child& host, const std::string& frame) {
    const auto start = Clock::now();
    if (!WriteAll(host.toChild, frame)) return -1;
    FrameReader reader;
    std::string answer;
    bool ended = false;
    char buffer[4096];
    while (!ended) {
        DWORD got = 0;
        if (!ReadFile(host.fromChild, buffer, sizeof buffer, &got, nullptr) || got == 0) return -1;
        reader.Feed(buffer, got, [&](IncomingFrame&& incoming) {
            if (incoming.body == kEndFrameBody) {
                ended = true;
            } else {
                answer += incoming.body;
            }
        });
    }
    const double seconds = Seconds(Clock::now() - start);
    return answer.find("\\\"code\\\":\\\"0\\\"") != std::string::npos ? seconds : -1;
}

void MeasureEngineUpdate(const std::string& signedHost, const std::string& signedEngine,
                         const std::string& work) {
    const std::string folder = work + "\\bench-update-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string exe = folder + "\\corvanta-chrome-plugin.exe";
    const std::string engine = ReadWholeFile(signedEngine);
    Child host;
    if (engine.empty() || !CopyFileA(signedHost.c_str(), exe.c_str(), FALSE) ||
        !host.Start(Quote(exe) + " " + kOrigin, folder) || !ReadMessages(host.fromChild, 2)) {
        std::printf("engine update: cannot set up %s\n", folder.c_str());
        host.End();
        return;
    }
    const std::string frame =
        Frame("{\"JSONCommand\":\"updateDLL\",\"data\":\"" + Base64(engine) + "\"}");
    const std::string target = work + "\\bench-update-file.dll";
    std::vector<double> updates, plain, flushed;
    for (int run = 0; run < kRepeats; ++run) {
        for (int i = 0; i < kEngineUpdates; ++i) {
            updates.push_back(EngineUpdateTime(host, frame));
            plain.push_back(WriteAndRename(target, engine, false));
            flushed.push_back(WriteAndRename(target, engine, true));
        }
    }
    host.End();
    const auto failed = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double s) { return s < 0; });
    };
    if (failed(updates) || failed(plain) || failed(flushed)) {
        std::printf("engine update: a run failed (the host refused the engine, or a file step)\n");
        return;
    }
    const double update = Median(updates), without = Median(plain), with = Median(flushed);
    const double kib = static_cast<double>(engine.size()) / 1024;
    std::printf("%-44s %9.2f ms  (median of %zu)\n",
                ("updateDLL of a " + std::to_string(static_cast<int>(kib)) + " KiB engine").c_str(),
                update * 1e3, updates.size());
    std::printf("%-44s %9.2f ms  flushed %9.2f ms  the flush %.2f ms, %.1f %% of the update\n",
                "its file steps alone: write and rename", without * 1e3, with * 1e3,
                (with - without) * 1e3, 100 * (with - without) / update);
}

// Prints the mark scripts/bench.sh reads the CPU time of `who` at (the
// process whose command line holds `token`), and waits while it reads.
void CpuMark(const char* who, const std::string& token) {
    std::printf("CPUMARK %s %s\n", who, token.c_str());
    std::fflush(stdout);
    Sleep(kCpuMarkMs);
}

int RunBench(const std::string& hostExe, const std::string& engineDll,
             const std::string& minimalExe, const std::string& floorExe, const std::string& work,
             const std::string& signedHost, const std::string& signedEngine) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string token = "bench-host-" + std::to_string(GetCurrentProcessId());
    const std::string folder = work + "\\" + token;
    CreateDirectoryA(work.c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string exe = folder + "\\corvanta-chrome-plugin.exe";
    if (!CopyFileA(hostExe.c_str(), exe.c_str(), FALSE) ||
        !CopyFileA(engineDll.c_str(), (folder + "\\Vorelx64.dll").c_str(), FALSE)) {
        std::printf("cannot set up %s\n", folder.c_str());
        return 1;
    }

    // The wineserver's own idle load, before the host runs.
    std::printf("BASELINE %lu\n", kBaselineSeconds);
    std::fflush(stdout);
    Sleep(kBaselineSeconds * 1000 + 1500);

    Child host;
    if (!host.Start(Quote(exe) + " " + kOrigin, folder)) return 1;
    // hostVersion and status: read whole, frame by frame.
    {
        FrameReader reader;
        int ends = 0;
        char buffer[4096];
        while (ends < 2) {
            DWORD got = 0;
            if (!ReadFile(host.fromChild, buffer, sizeof buffer, &got, nullptr) || got == 0)
                return 1;
            reader.Feed(buffer, got, [&ends](IncomingFrame&& frame) {
                if (frame.body == kEndFrameBody) ++ends;
            });
        }
    }
    const auto peer = [&](const std::string& mode, std::size_t bytes = 0,
                          const std::string& peerToken = "") {
        Child child;
        child.Start(Quote(self) + " peer " + mode + " " + std::to_string(bytes) + " " + peerToken,
                    "");
        return child;
    };
    const std::string burst = "{\"cmd\":\"burst\",\"topic\":\"tick\",\"data\":\"x\",\"count\":" +
                              std::to_string(kSmallMessages) + "}";
    // The engine builds the event and keeps it until asked to send it, so
    // that the time and CPU measured from the request on are the host's.
    const std::string bigKeep =
        Frame("{\"cmd\":\"reply\",\"topic\":\"big\",\"data\":\"x\",\"keep\":true,\"repeat\":" +
              std::to_string(kBigEventChars) + "}");
    const std::string bigRequest = "{\"cmd\":\"sendKept\"}";
    const auto buildBigEvent = [&] {
        return WriteAll(host.toChild, bigKeep) && ReadMessages(host.fromChild, 1);
    };
    const std::size_t bigWire =
        WireSize("{\"topic\":\"big\", \"data\":\"" + std::string(kBigEventChars, 'x') + "\"}");

    Figure pingMedian{"ping round trip p50", "us", 1e6, false, 1.15, {}, {}};
    Figure pingTail{"ping round trip p99", "us", 1e6, false, 1.25, {}, {}};
    Figure pingMax{"ping round trip max, steady", "us", 1e6, false, 1.10, {}, {}};
    Figure intake{"messages taken in (5,000 small, then ping)", "msg/s", 1, true, 0.8, {}, {}};
    Figure events{"engine events relayed (5,000 from one call)", "msg/s", 1, true, 0.8, {}, {}};
    Figure big{
        "one 64 Mi-character event, frame bytes", "MiB/s", 1.0 / (1 << 20), true, 0.95, {}, {}};
    Figure bigLoaded{"the same, two spinning processes on the cores",
                     "MiB/s",
                     1.0 / (1 << 20),
                     true,
                     0.90,
                     {},
                     {}};
    const std::string rawToken = "bench-raw-" + std::to_string(GetCurrentProcessId());

    // The first burst loads the engine: not measured.
    SmallMessagesOut(host, burst);
    for (int run = 0; run < kRepeats; ++run) {
        Child echo = peer("echo");
        const std::vector<double> echoTimes = PingRoundTrips(echo);
        echo.End();
        const std::vector<double> hostTimes = PingRoundTrips(host);
        pingMedian.raw.push_back(Percentile(echoTimes, 0.5));
        pingTail.raw.push_back(Percentile(echoTimes, 0.99));
        pingMedian.host.push_back(Percentile(hostTimes, 0.5));
        pingTail.host.push_back(Percentile(hostTimes, 0.99));
        pingMax.raw.push_back(SteadyMax(echoTimes));
        pingMax.host.push_back(SteadyMax(hostTimes));

        Child reader = peer("reader");
        intake.raw.push_back(MessagesTakenIn(reader));
        reader.End();
        intake.host.push_back(MessagesTakenIn(host));

        Child writer = peer("writer");
        events.raw.push_back(SmallMessagesOut(writer, "{}"));
        writer.End();
        events.host.push_back(SmallMessagesOut(host, burst));

        // scripts/bench.sh reads the CPU time of the raw peer and of the
        // host from /proc at each mark, for the same bytes.
        Child blaster = peer("blast", bigWire, rawToken);
        Sleep(kCpuMarkMs);  // its start is not the event's
        CpuMark("raw", rawToken);
        big.raw.push_back(OneWayBandwidth(blaster, "{}", bigWire));
        CpuMark("raw", rawToken);
        blaster.End();
        if (!buildBigEvent()) return 1;
        CpuMark("host", token);
        big.host.push_back(OneWayBandwidth(host, bigRequest, bigWire));
        CpuMark("host", token);

        // Two processes that take a core each, beside the raw peer and then
        // the host.
        Child spinners[2] = {peer("spin"), peer("spin")};
        Child loadedBlaster = peer("blast", bigWire);
        Sleep(100);
        bigLoaded.raw.push_back(OneWayBandwidth(loadedBlaster, "{}", bigWire));
        loadedBlaster.End();
        if (!buildBigEvent()) return 1;
        bigLoaded.host.push_back(OneWayBandwidth(host, bigRequest, bigWire));
        for (Child& spinner : spinners) {
            TerminateProcess(spinner.process.hProcess, 0);
            spinner.End();
        }
    }
    while (static_cast<int>(pingMax.host.size()) < kPingMaxRounds) {
        Child echo = peer("echo");
        pingMax.raw.push_back(SteadyMax(PingRoundTrips(echo)));
        echo.End();
        pingMax.host.push_back(SteadyMax(PingRoundTrips(host)));
    }
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    const bool haveMemory =
        K32GetProcessMemoryInfo(host.process.hProcess, &memory, sizeof memory) != 0;

    PrintFigure(pingMedian);
    PrintFigure(pingTail);
    PrintFigure(pingMax);
    PrintFigure(intake);
    PrintFigure(events);
    PrintFigure(big);
    PrintFigure(bigLoaded);
    const double loaded = Median(Ratios(bigLoaded));
    const double unloaded = Median(Ratios(big));
    // Judged on the hundredths printed: 1.75x and 1.70x are 0.05x apart.
    const double apart = (std::round(unloaded * 100) - std::round(loaded * 100)) / 100;
    std::printf("    loaded ratio %.2fx, unloaded %.2fx: %.2fx apart, target within 0.05x  %s\n",
                loaded, unloaded, apart, apart <= 0.05 ? "reached" : "MISSED");
    if (haveMemory) {
        const double peakMiB = static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20);
        std::printf("%-44s %.1f MiB  target <= 200 MiB  %s\n", "host peak working set", peakMiB,
                    peakMiB <= 200 ? "reached" : "MISSED");
    }
    std::fflush(stdout);
    if (!signedHost.empty()) MeasureEngineUpdate(signedHost, signedEngine, work);

    // Idle: the host waits for input with its engine loaded.
    Sleep(500);
    std::printf("IDLE %s %lu\n", token.c_str(), kIdleSeconds);
    std::fflush(stdout);
    Sleep(kIdleSeconds * 1000 + 1500);
    host.End();

    MeasureStarts(hostExe, engineDll, minimalExe, floorExe, work);
    return 0;
}

// What an executable holds once idle after its first pong: its threads,
// and each handle by type and name.
int ListIdleHandles(const std::string& exe) {
    Child child;
    if (!child.Start(Quote(exe) + " " + kOrigin, exe.substr(0, exe.rfind('\\'))) ||
        !WriteAll(child.toChild, Frame(kPing)) || !ReadMessages(child.fromChild, 3)) {
        std::printf("%s did not answer\n", exe.c_str());
        child.End();
        return 1;
    }
    Sleep(kIdleSettleMs);
    std::printf("%s idle: %.0f threads, %.0f handles\n", exe.c_str(),
                ThreadCount(child.process.dwProcessId), HandleCount(child.process.dwProcessId));
    PrintHandles(child.process.hProcess, child.process.dwProcessId);
    child.End();
    return 0;
}

// A browser is a windowed program, and on Windows the desktop is always
// there for the host's first window (the one single-threaded COM makes).
// Under Wine the desktop is a process of its own that ends about a second
// after the last program on it: without this window of ours (message-only,
// so that no broadcast waits on this thread, which pumps no messages),
// every host started after a pause would pay for starting it again, which
// no browser's host pays.
HWND HoldDesktop() {
    return CreateWindowExA(0, "STATIC", "host_bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 3 && std::strcmp(argv[1], "peer") == 0) {
        return RunPeer(argv[2], argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 0);
    }
    if (argc == 3 && std::strcmp(argv[1], "handles") == 0) {
        HoldDesktop();
        return ListIdleHandles(argv[2]);
    }
    if ((argc == 7 || argc == 9) && std::strcmp(argv[1], "run") == 0) {
        HoldDesktop();
        return RunBench(argv[2], argv[3], argv[4], argv[5], argv[6], argc == 9 ? argv[7] : "",
                        argc == 9 ? argv[8] : "");
    }
    std::fprintf(stderr,
                 "usage: host_bench run HOST_EXE ENGINE_DLL MINIMAL_EXE FLOOR_EXE WORK_FOLDER "
                 "[SIGNED_HOST SIGNED_ENGINE]\n");
    return 2;
}
