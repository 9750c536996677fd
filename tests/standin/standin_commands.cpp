// What the stand-in engine does with each text it is handed. A text that is
// JSON with a "cmd" member is a command for it:
//   {"cmd":"reply", "topic":T, "data":D or null, "repeat":N}
//       one event T whose data is D repeated N times (default 1), or null data
//   {"cmd":"pump", "times":N, "topic":P, "intervalMs":M, "until":K}
//       N pump requests (default 1) with topic P (default the exact pump
//       topic), M ms of work after each (default none), stopping early once
//       K texts (default: never) reached the engine meanwhile; then the event
//       "pumped" with {"depth":d, "received":[...]}: the call nesting depth
//       and the texts that reached the engine meanwhile
//   {"cmd":"reply", "rawTopic":R, ...}
//       the same with a topic that need not be UTF-8: each character of R
//       (U+0000 to U+00FF) is one byte of the topic
//   {"cmd":"reply", "topic":T or "rawTopic":R, "topicRepeat":M, ...}
//       the topic repeated M times (default 1), built once in the engine
//   {"cmd":"reply", ..., "keep":true}, then {"cmd":"sendKept"}
//       the event built and kept, answered by the event "kept" (null data);
//       the second command sends it as the reply would have, so that what
//       the host spends on an event can be timed apart from what the engine
//       spends building it; the sent event is freed only when the next reply
//       is built, so its freeing is not timed either
//   {"cmd":"report"}
//       the event "report" with {"browserCode", "tableSize", "tag",
//       "fpFlagsAfterStart", "fpFlagsAtFirstCall", "texts", "lengths",
//       "foreignCalls"}: everything recorded since the library was loaded
//       (foreignCalls: the callFunction calls made on a thread other than
//       startLibrary's)
//   {"cmd":"threads", "threads":K, "count":N, "topic":T, "data":D,
//    "repeat":R, "here":B, "pump":P}
//       what the engine header forbids: K more threads (default 1) each send
//       N events T (default "thread") through the callback, the data
//       "<k>:<i>:" followed by D repeated R times (thread k from 1, event i
//       from 0), with P true a pump request before each; with B true the
//       calling thread sends its N events as well, as thread 0, meanwhile.
//       Returns without waiting for the threads; shutdownLibrary stops and
//       waits for them
//   {"cmd":"burst", "topic":T, "data":D, "count":N}
//       N events T with the data D, one after another from this one call
//   {"cmd":"timer", "ms":N, "topic":T}
//       a window timer on the calling thread whose firing sends the event T
//       with the data "timer fired"
//   {"cmd":"overflow", "oneFrame":B}
//       a stack overflow on the calling thread: unbounded recursion that
//       leaves no stack at all, or with B true one frame larger than the
//       stack, which leaves the stack below the caller's frame
//   {"cmd":"fault", "threads":N}
//       N more threads (default 1) and the calling thread write to address
//       zero at the same moment
//   {"cmd":"hook", "function":F, "topic":T, "data":D, "shots":N, "anyThread":B}
//       points the host executable's import of F (WriteFile,
//       WideCharToMultiByte or the runtime's exit) at a hook that,
//       on the next N calls (default 1) made on the host's thread (B true:
//       on any thread), first sends the event T (default "hooked") with the
//       data D followed by "<F> <n>", n counting from 0: the host runs into
//       its own callback from inside the functions it calls, mid-callback
//       too. The hooks stay until shutdownLibrary
//   {"cmd":"faultWhileDumping"}
//       a write to address zero on the calling thread; as soon as a file
//       appears in "crashdumps", every other thread the process had before
//       faults where it stands (its instruction pointer moved there)
// The commands on the standard handles are in standin_stdio.cpp.
// Every text is recorded, commands or not.
#include "tests/standin/standin.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <tlhelp32.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {
namespace {

using nlohmann::json;

std::vector<std::string> texts;
std::vector<int> lengths;
int callDepth = 0;
std::map<UINT_PTR, std::string> timerTopics;

// The event a reply with "keep" built, until sendKept sends it.
struct KeptEvent {
    std::string topic;
    std::wstring data;
    bool nullData = false;
};
std::unique_ptr<KeptEvent> keptEvent;
// The last event sendKept sent.
std::unique_ptr<KeptEvent> sentEvent;

std::wstring Utf16(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
    return out;
}

std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Each character of `text` (UTF-8, every code point below U+0100) as one
// byte.
std::string BytesOfLatin1(const std::string& text) {
    std::string bytes;
    for (wchar_t unit : Utf16(text)) bytes += static_cast<char>(unit & 0xFF);
    return bytes;
}

void SendKept() {
    sentEvent = std::move(keptEvent);
    const KeptEvent* const event = sentEvent.get();
    if (event == nullptr) return;
    if (event->nullData) {
        SendNullEvent(event->topic);
    } else {
        SendEvent(event->topic, event->data);
    }
}

void Reply(const json& command) {
    sentEvent.reset();
    const std::string unitTopic = command.contains("rawTopic")
                                      ? BytesOfLatin1(command["rawTopic"].get<std::string>())
                                      : command.value("topic", std::string("reply"));
    const std::size_t topicRepeat = command.value("topicRepeat", std::size_t{1});
    std::string topic;
    topic.reserve(unitTopic.size() * topicRepeat);
    for (std::size_t i = 0; i < topicRepeat; ++i) topic += unitTopic;
    auto event = std::make_unique<KeptEvent>();
    event->topic = std::move(topic);
    const auto data = command.find("data");
    event->nullData = data == command.end() || data->is_null();
    if (!event->nullData) {
        const std::wstring unit = Utf16(data->get<std::string>());
        const int repeat = command.value("repeat", 1);
        event->data.reserve(unit.size() * static_cast<std::size_t>(repeat > 0 ? repeat : 0));
        for (int i = 0; i < repeat; ++i) event->data += unit;
    }
    keptEvent = std::move(event);
    if (command.value("keep", false)) {
        SendNullEvent("kept");
        return;
    }
    SendKept();
}

void Burst(const json& command) {
    const std::string topic = command.value("topic", std::string("burst"));
    const std::wstring data = Utf16(command.value("data", std::string()));
    const int count = command.value("count", 1);
    for (int i = 0; i < count; ++i) SendEvent(topic, data);
}

void Pump(const json& command) {
    const std::string topic = command.value("topic", std::string(CORVANTA_PUMP_TOPIC));
    const int times = command.value("times", 1);
    const int intervalMs = command.value("intervalMs", 0);
    const std::size_t until = command.value("until", std::size_t{0});
    const std::size_t before = texts.size();
    for (int i = 0; i < times; ++i) {
        hostCallback(topic.c_str(), nullptr);
        if (until > 0 && texts.size() - before >= until) break;
        if (intervalMs > 0) Sleep(static_cast<DWORD>(intervalMs));
    }
    json received = json::array();
    for (std::size_t i = before; i < texts.size(); ++i) received.push_back(texts[i]);
    SendEvent("pumped", Dump(json{{"depth", callDepth}, {"received", received}}));
}

// The events one sender of the "threads" command sends.
struct ThreadSender {
    int index = 0;
    int count = 0;
    bool pump = false;
    std::string topic;
    std::wstring unit;
    int repeat = 1;
};

volatile LONG stopSenders = 0;
std::vector<HANDLE> senderThreads;
DWORD startThread = 0;
volatile LONG foreignCalls = 0;

void SendEvents(const ThreadSender& sender) {
    std::wstring body;
    body.reserve(sender.unit.size() * static_cast<std::size_t>(sender.repeat));
    for (int r = 0; r < sender.repeat; ++r) body += sender.unit;
    for (int i = 0; i < sender.count && stopSenders == 0; ++i) {
        if (sender.pump) hostCallback(CORVANTA_PUMP_TOPIC, nullptr);
        const std::wstring data =
            std::to_wstring(sender.index) + L":" + std::to_wstring(i) + L":" + body;
        hostCallback(sender.topic.c_str(), data.c_str());
    }
}

DWORD WINAPI RunSender(void* parameter) {
    const std::unique_ptr<ThreadSender> sender(static_cast<ThreadSender*>(parameter));
    SendEvents(*sender);
    return 0;
}

void StartSenders(const json& command) {
    ThreadSender shape;
    shape.count = command.value("count", 1);
    shape.pump = command.value("pump", false);
    shape.topic = command.value("topic", std::string("thread"));
    shape.unit = Utf16(command.value("data", std::string()));
    shape.repeat = command.value("repeat", 1);
    const int threads = command.value("threads", 1);
    for (int k = 1; k <= threads; ++k) {
        auto sender = std::make_unique<ThreadSender>(shape);
        sender->index = k;
        HANDLE thread = CreateThread(nullptr, 0, &RunSender, sender.get(), 0, nullptr);
        if (thread == nullptr) continue;
        sender.release();
        senderThreads.push_back(thread);
    }
    if (command.value("here", false)) SendEvents(shape);
}

void Report() {
    SendEvent("report", Dump(json{{"browserCode", startRecord.browserCode},
                                  {"tableSize", startRecord.tableSize},
                                  {"tag", startRecord.tag},
                                  {"fpFlagsAfterStart", startRecord.fpFlagsAfterStart},
                                  {"fpFlagsAtFirstCall", startRecord.fpFlagsAtFirstCall},
                                  {"texts", texts},
                                  {"lengths", lengths},
                                  {"foreignCalls", static_cast<long>(foreignCalls)}}));
}

void CALLBACK TimerFired(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    const auto found = timerTopics.find(id);
    if (found == timerTopics.end()) return;
    const std::string topic = found->second;
    timerTopics.erase(found);
    SendEvent(topic, std::string("timer fired"));
}

void StartTimer(const json& command) {
    const UINT ms = command.value("ms", 10u);
    const UINT_PTR id = SetTimer(nullptr, 0, ms, &TimerFired);
    if (id != 0) timerTopics[id] = command.value("topic", std::string("timer"));
}

// Keeps the compiler from seeing the recursion end or the fault.
volatile int keepGoing = 1;
int* volatile nowhere = nullptr;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (keepGoing == 0) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

[[noreturn]] void WriteToAddressZero() {
    *nowhere = 0;
    for (;;) Sleep(INFINITE);
}

// A frame larger than the whole stack: the stack probe of its first pages
// overflows while the stack pointer still has the rest of the stack below.
__attribute__((noinline)) int HugeFrame() {
    volatile char frame[16 * 1024 * 1024];
    frame[0] = 1;
    return frame[0];
}

void Overflow(const json& command) {
    if (command.value("oneFrame", false)) {
        HugeFrame();
    } else {
        Recurse(0);
    }
}

HANDLE faultSignal = nullptr;

DWORD WINAPI FaultWhenSignalled(void*) {
    WaitForSingleObject(faultSignal, INFINITE);
    WriteToAddressZero();
}

void FaultOnThreads(const json& command) {
    const int threads = command.value("threads", 1);
    faultSignal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < threads; ++i)
        CreateThread(nullptr, 0, FaultWhenSignalled, nullptr, 0, nullptr);
    Sleep(200);  // every thread waiting
    SetEvent(faultSignal);
    WriteToAddressZero();
}

// Threads of this process other than the calling one, as they are now.
std::vector<DWORD> OtherThreads() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
            entry.th32ThreadID != GetCurrentThreadId()) {
            ids.push_back(entry.th32ThreadID);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

std::vector<DWORD> threadsToFault;

bool DumpFolderHasAFile() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"crashdumps\\*.dmp*", &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

// Waits until a dump file has been created in "crashdumps" (the current
// folder is the host's), then makes each thread of `threadsToFault` fault
// where it stands: its instruction pointer moved to the write to address
// zero.
DWORD WINAPI FaultThreadsOnceDumping(void*) {
    while (!DumpFolderHasAFile()) Sleep(1);
    for (DWORD id : threadsToFault) {
        HANDLE thread =
            OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, id);
        if (thread == nullptr) continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            if (GetThreadContext(thread, &context)) {
                context.Rip = reinterpret_cast<DWORD64>(&WriteToAddressZero);
                // A call's alignment: the stack pointer 8 past a 16-byte boundary.
                context.Rsp = ((context.Rsp - 256) & ~DWORD64{15}) - 8;
                SetThreadContext(thread, &context);
            }
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    return 0;
}

// Every thread the process has besides this one faults as soon as a dump
// is being written; then this thread faults.
void FaultWhileDumping() {
    threadsToFault = OtherThreads();
    Journal("threads to fault: " + std::to_string(threadsToFault.size()));
    CreateThread(nullptr, 0, FaultThreadsOnceDumping, nullptr, 0, nullptr);
    WriteToAddressZero();
}

void RunCommand(const json& command) {
    const std::string name = command.value("cmd", std::string());
    if (name == "reply") Reply(command);
    if (name == "sendKept") SendKept();
    if (name == "burst") Burst(command);
    if (name == "pump") Pump(command);
    if (name == "report") Report();
    if (name == "timer") StartTimer(command);
    if (name == "overflow") Overflow(command);
    if (name == "fault") FaultOnThreads(command);
    if (name == "faultWhileDumping") FaultWhileDumping();
    if (name == "threads") StartSenders(command);
    if (name == "spawn") SpawnSleeper(command);
    if (name == "stdio") UseStandardHandles();
    if (name == "hook") {
        InstallHook(command.value("function", std::string()),
                    command.value("topic", std::string("hooked")),
                    command.value("data", std::string()), command.value("shots", 1),
                    command.value("anyThread", false));
    }
}

}  // namespace

void SendEvent(const std::string& topic, const std::wstring& data) {
    if (hostCallback != nullptr) hostCallback(topic.c_str(), data.c_str());
}

void SendEvent(const std::string& topic, const std::string& utf8Data) {
    SendEvent(topic, Utf16(utf8Data));
}

void SendNullEvent(const std::string& topic) {
    if (hostCallback != nullptr) hostCallback(topic.c_str(), nullptr);
}

void NoteStartThread() { startThread = GetCurrentThreadId(); }

bool OnStartThread() { return GetCurrentThreadId() == startThread; }

void StopSenders() {
    InterlockedExchange(&stopSenders, 1);
    for (HANDLE thread : senderThreads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    senderThreads.clear();
}

void HandleCall(const char* text, int length) {
    if (GetCurrentThreadId() != startThread) {
        // Counted only: the records below are the host thread's.
        InterlockedIncrement(&foreignCalls);
        return;
    }
    if (texts.empty()) startRecord.fpFlagsAtFirstCall = RaisedFpFlags();
    texts.emplace_back(text);
    lengths.push_back(length);
    ++callDepth;
    const json command = json::parse(text, nullptr, false);
    if (command.is_object() && command.contains("cmd")) {
        try {
            RunCommand(command);
        } catch (const json::exception& error) {
            Journal(std::string("bad command: ") + error.what());
        }
    }
    --callDepth;
}

void KillTimers() {
    for (const auto& timer : timerTopics) KillTimer(nullptr, timer.first);
    timerTopics.clear();
}

}  // namespace standin
