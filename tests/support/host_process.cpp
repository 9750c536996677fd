// One run of the host, started the way a browser starts it, and the frames
// exchanged with it.
#include "base/argument_quoting.h"
#include "support/box_watcher.h"
#include "support/browser_harness.h"

#include "base/win_handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

namespace harness {
namespace {

// Posts WM_CLOSE to the visible top-level windows of `pid`; false when it
// has none.
bool CloseWindowsOf(DWORD pid) {
    bool posted = false;
    for (HWND window : TopLevelWindowsOf(pid)) {
        if (IsWindowVisible(window) && PostMessageA(window, WM_CLOSE, 0, 0)) posted = true;
    }
    return posted;
}

// Chromium and Firefox refuse a frame body over 1 MiB.
constexpr uint32_t kBrowserFrameLimit = 1048576;
// A length beyond this is taken as garbage: the stream is given up.
constexpr uint32_t kImplausibleFrame = 64u << 20;
constexpr DWORD kPipeBufferBytes = 1u << 20;
// Time a host gets to end by itself once its input is closed.
constexpr auto kGraceForExit = 3s;

std::string CommandLine(const std::string& argument0, const std::vector<std::string>& args) {
    std::string line = QuoteArgument(argument0);
    for (const auto& arg : args) line += " " + QuoteArgument(arg);
    return line;
}

// Upper-cased because Windows compares variable names without regard to case: "Path=C:\x" gives
// "PATH". An entry without '=' is a name as a whole.
std::string NameOf(const std::string& entry) {
    const size_t equals = entry.find('=', 1);  // "=C:=C:\" style entries start with '='
    std::string name = entry.substr(0, equals);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Our environment block with `extra` entries added or replacing ours.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    // The block is a row of NUL-terminated strings closed by an empty one, so the loop ends at the
    // first string of length zero.
    for (const char* p = block; *p; p += strlen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsA(block);
    for (const auto& add : extra) {
        // Every entry of the same name goes before the new one is added, so of two extras with one
        // name the later wins.
        entries.erase(
            std::remove_if(entries.begin(), entries.end(),
                           [&](const std::string& e) { return NameOf(e) == NameOf(add); }),
            entries.end());
        entries.push_back(add);
    }
    std::string joined;
    for (const auto& e : entries) joined += e + '\0';
    // Each entry already carries its own NUL; this second one marks the end of the block.
    return joined + '\0';
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Abbreviated(const std::string& text) {
    return text.size() <= 300
               ? text
               : text.substr(0, 300) + "... (" + std::to_string(text.size()) + " bytes)";
}

// The standard handles of the child and our ends of its pipes.
struct ChildHandles {
    // The child's ends live only until the HostProcess constructor returns. Were our copy of
    // childOut to stay open, the pipe would never report its end after the host is gone.
    UniqueHandle childIn, childOut, childErr;
    UniqueHandle ourIn, ourOut;
};

// Makes both ends inheritable, since one security setting serves the whole pipe; MakeChildHandles
// then takes the flag off the end that stays with us.
bool MakePipe(UniqueHandle& read, UniqueHandle& write) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inheritable, kPipeBufferBytes)) return false;
    read.Reset(r);
    write.Reset(w);
    return true;
}

HANDLE OpenInheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void MakeChildHandles(const LaunchOptions& options, ChildHandles& h) {
    // With a file as standard input no input pipe is made: ourIn stays invalid and WriteRaw
    // returns false.
    if (!options.stdinFile.empty()) {
        h.childIn.Reset(OpenInheritable(options.stdinFile, GENERIC_READ, OPEN_EXISTING));
        EXPECT_TRUE(h.childIn.IsValid()) << "cannot open " << options.stdinFile;
    } else {
        EXPECT_TRUE(MakePipe(h.childIn, h.ourIn)) << "CreatePipe failed: " << GetLastError();
    }
    EXPECT_TRUE(MakePipe(h.ourOut, h.childOut)) << "CreatePipe failed: " << GetLastError();
    h.childErr.Reset(options.stderrFile.empty()
                         ? OpenInheritable("NUL", GENERIC_WRITE, OPEN_EXISTING)
                         : OpenInheritable(options.stderrFile, GENERIC_WRITE, CREATE_ALWAYS));
    // Our ends must not reach the host, or it would never see the pipe end.
    if (h.ourIn.IsValid()) SetHandleInformation(h.ourIn.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(h.ourOut.Get(), HANDLE_FLAG_INHERIT, 0);
}

// A primary token of the filtered half of our own split token, or none.
UniqueHandle LimitedTokenOfOurs() {
    UniqueHandle ours, primary;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, ours.Put()) ||
        !GetTokenInformation(ours.Get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
        ADD_FAILURE() << "no linked token: error " << GetLastError();
        return primary;
    }
    const UniqueHandle linkedToken(linked.LinkedToken);
    TOKEN_ELEVATION_TYPE type{};
    EXPECT_TRUE(
        GetTokenInformation(linkedToken.Get(), TokenElevationType, &type, sizeof type, &size));
    EXPECT_EQ(type, TokenElevationTypeLimited) << "the linked token is not the filtered half";
    if (!DuplicateTokenEx(linkedToken.Get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                          TokenPrimary, primary.Put())) {
        ADD_FAILURE() << "DuplicateTokenEx failed: error " << GetLastError();
    }
    return primary;
}

}  // namespace

// State of one run, shared by all reading methods. Fill appends to `pending` and the frame reader
// takes bytes from its front, so a read that times out loses nothing. Once `outputEnded` is set,
// Fill reads no more from the pipe.
struct HostProcess::Impl {
    UniqueHandle process;
    UniqueHandle input;   // our write end of the host's standard input
    UniqueHandle output;  // our read end of the host's standard output
    DWORD pid = 0;
    std::string pending;  // bytes read from the host, not yet taken as frames
    bool outputEnded = false;
    std::unique_ptr<BoxWatcher> watcher;

    bool Fill(size_t bytes, Clock::time_point deadline);
    void Drain();
    void Finish();
};

// Reads from the host until `bytes` are pending, the deadline passes or the
// host's output ends. Polls, so that a silent host never blocks the test.
bool HostProcess::Impl::Fill(size_t bytes, Clock::time_point deadline) {
    while (pending.size() < bytes) {
        if (outputEnded || !output.IsValid()) return false;
        DWORD available = 0;
        // Peeking fails once the pipe is empty and its last write end is closed, which is how the
        // end of the host's output shows.
        if (!PeekNamedPipe(output.Get(), nullptr, 0, nullptr, &available, nullptr)) {
            outputEnded = true;
            return false;
        }
        if (available == 0) {
            // The deadline counts only while nothing is waiting. Bytes already in the pipe are
            // read even after it has passed, and Drain relies on this when it passes the current
            // time.
            if (Clock::now() >= deadline) return false;
            Sleep(1);
            continue;
        }
        std::string chunk(std::min<DWORD>(available, kPipeBufferBytes), '\0');
        DWORD got = 0;
        if (!ReadFile(output.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got,
                      nullptr) ||
            got == 0) {
            outputEnded = true;
            return false;
        }
        pending.append(chunk.data(), got);
    }
    return true;
}

// Takes whatever the host still writes, so that a host blocked in a write
// can go on to its end.
void HostProcess::Impl::Drain() {
    // SIZE_MAX can't be reached, so Fill returns when the pipe is empty or has ended.
    Fill(SIZE_MAX, Clock::now());
    pending.clear();
}

// The order matters: closing the input tells the host to end, draining lets it finish its writes,
// and only after the grace time is it killed. Its descendants follow, and the watcher stops after
// them, so it is still there while their windows are being closed.
void HostProcess::Impl::Finish() {
    input.Reset();
    if (process.IsValid()) {
        const auto deadline = Clock::now() + kGraceForExit;
        // Waits in steps of 10 ms and empties the pipe between them; a host stuck on a full pipe
        // would otherwise use up the grace time and be killed.
        while (WaitForSingleObject(process.Get(), 10) == WAIT_TIMEOUT && Clock::now() < deadline)
            Drain();
        if (WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.Get(), 0xDEAD);
            WaitForSingleObject(process.Get(), 5000);
        }
    }
    if (process.IsValid()) {
        // The host has ended by now, but our open handle keeps Windows from giving its process id
        // to another process.
        for (DWORD child : DescendantPids(process.Get())) {
            UniqueHandle handle(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child));
            if (!handle.IsValid()) continue;
            // Asked first, as a user would close its windows: a program that
            // is killed leaves its traces behind (Explorer stays on the
            // shell's list of open folder windows).
            if (CloseWindowsOf(child) && WaitForSingleObject(handle.Get(), 3000) == WAIT_OBJECT_0)
                continue;
            if (TerminateProcess(handle.Get(), 0xDEAD)) WaitForSingleObject(handle.Get(), 5000);
        }
    }
    if (watcher) watcher->Stop();
    output.Reset();
}

HostProcess::HostProcess(const std::string& exePath, LaunchOptions options) : impl_(new Impl) {
    ChildHandles handles;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Even without pipes the handles are given (as none), so that the host
    // does not fall back to ours.
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (options.pipes) {
        MakeChildHandles(options, handles);
        startup.hStdInput = handles.childIn.Get();
        startup.hStdOutput = handles.childOut.Get();
        startup.hStdError = handles.childErr.Get();
    }
    const std::string argument0 = options.argument0.empty() ? exePath : options.argument0;
    std::string commandLine = CommandLine(argument0, options.args);
    const std::string currentDir =
        options.currentDir.empty() ? FolderOf(exePath) : options.currentDir;
    std::string environment;
    if (!options.environment.empty()) environment = EnvironmentBlock(options.environment);
    PROCESS_INFORMATION info{};
    // Never CREATE_NO_WINDOW: Wine then starts a conhost that inherits the
    // pipe ends, and the host's end of input never closes.
    const DWORD flags = options.whileSuspended ? CREATE_SUSPENDED : 0;
    const UniqueHandle token = options.splitToken ? LimitedTokenOfOurs() : UniqueHandle();
    if (options.splitToken && !token.IsValid()) return;
    const BOOL inherit = options.pipes ? TRUE : FALSE;
    void* const block = environment.empty() ? nullptr : environment.data();
    const BOOL started =
        token.IsValid()
            ? CreateProcessAsUserA(token.Get(), exePath.c_str(), commandLine.data(), nullptr,
                                   nullptr, inherit, flags, block, currentDir.c_str(), &startup,
                                   &info)
            : CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags,
                             block, currentDir.c_str(), &startup, &info);
    if (!started) {
        ADD_FAILURE() << "cannot start " << exePath << ": error " << GetLastError();
        return;
    }
    if (options.whileSuspended) {
        options.whileSuspended();
        ResumeThread(info.hThread);
    }
    impl_->process.Reset(info.hProcess);
    CloseHandle(info.hThread);
    impl_->pid = info.dwProcessId;
    impl_->input = std::move(handles.ourIn);
    impl_->output = std::move(handles.ourOut);
    impl_->watcher = std::make_unique<BoxWatcher>(impl_->process.Get(), std::move(options.answer));
}

HostProcess::~HostProcess() { impl_->Finish(); }

DWORD HostProcess::Pid() const { return impl_->pid; }

std::set<DWORD> HostProcess::Descendants() const {
    return impl_->process.IsValid() ? DescendantPids(impl_->process.Get()) : std::set<DWORD>{};
}

// Writes in pieces of at most 1 MiB: 2.5 MiB go out as 1, 1 and 0.5. A write blocks while the pipe
// is full, so the host must be reading; false means that there is no input pipe or that the write
// failed.
bool HostProcess::WriteRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!impl_->input.IsValid() ||
            !WriteFile(impl_->input.Get(), bytes.data() + done, size, &wrote, nullptr)) {
            return false;
        }
        done += wrote;
    }
    return true;
}

void HostProcess::WriteFrame(const std::string& body) { WriteRaw(Frame(body)); }

// Each entry of `parts` is a byte count, and what they leave over goes out as a last piece. A
// frame of 6 bytes with parts {2, 3} is sent as bytes 0-1, 2-4 and 5, with `gap` between the
// pieces. Parts reaching past the end are cut or dropped.
void HostProcess::WriteFrameInParts(const std::string& body, const std::vector<size_t>& parts,
                                    std::chrono::milliseconds gap) {
    const std::string bytes = Frame(body);
    size_t offset = 0;
    for (size_t part : parts) {
        if (offset >= bytes.size()) break;
        if (offset > 0) std::this_thread::sleep_for(gap);
        WriteRaw(bytes.substr(offset, part));
        offset += part;
    }
    if (offset < bytes.size()) {
        std::this_thread::sleep_for(gap);
        WriteRaw(bytes.substr(offset));
    }
}

void HostProcess::WriteJson(const nlohmann::json& message) { WriteFrame(message.dump()); }

// Ours is the only write end, since the host did not inherit it, so closing it gives the host the
// end of its input.
void HostProcess::CloseInput() { impl_->input.Reset(); }

// With the last read end gone, the host's further writes fail. Unread bytes are dropped, and later
// reads return at once instead of waiting for their timeout.
void HostProcess::CloseOutput() {
    impl_->output.Reset();
    impl_->pending.clear();
    impl_->outputEnded = true;
}

// One deadline covers header and body. On a timeout the bytes received so far stay in `pending`,
// so a later call takes up the same frame from its start.
std::optional<std::string> HostProcess::ReadFrame(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto& pending = impl_->pending;
    if (!impl_->Fill(4, deadline)) {
        // An end with nothing pending is an ordinary end of output and gives nullopt without a
        // failure; one to three leftover bytes are a broken header.
        if (impl_->outputEnded && !pending.empty())
            ADD_FAILURE() << "the host's output ended inside a frame header";
        return std::nullopt;
    }
    uint32_t length = 0;
    // The length is little-endian, so the loop starts at the highest byte: 05 01 00 00 gives 1 *
    // 256 + 5 = 261.
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(pending[i]);
    // A body of exactly 1048576 bytes passes. A longer one fails the test but is still read up to
    // the implausible limit, so that the next header is found in its place.
    if (length > kBrowserFrameLimit) {
        ADD_FAILURE() << "frame body of " << length << " bytes: over the browsers' 1 MiB limit";
    }
    if (length > kImplausibleFrame) {
        impl_->outputEnded = true;
        return std::nullopt;
    }
    if (!impl_->Fill(4 + size_t{length}, deadline)) {
        if (impl_->outputEnded)
            ADD_FAILURE() << "the host's output ended inside a frame of " << length << " bytes";
        return std::nullopt;
    }
    std::string body = pending.substr(4, length);
    pending.erase(0, 4 + size_t{length});
    if (!nlohmann::json::accept(body))
        ADD_FAILURE() << "frame body is not valid JSON: " << Abbreviated(body);
    return body;
}

// Joins the chunks of one message until a frame with empty data ends it: {"data":"ab"},
// {"data":"c"} and {"data":""} give the text "abc". `frames` keeps all three bodies, the end frame
// included.
std::optional<ReceivedMessage> HostProcess::ReadMessageFrames(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    ReceivedMessage message;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The timeout is for the whole message, so each frame gets what is left of it. Zero
        // instead of a negative rest still lets frames that have already arrived be taken.
        auto body = ReadFrame(std::max(left, std::chrono::milliseconds(0)));
        if (!body) {
            // Silence before the first frame is no failure here; the caller sees only nullopt and
            // decides.
            if (!message.frames.empty()) ADD_FAILURE() << "message cut off before its end frame";
            return std::nullopt;
        }
        message.frames.push_back(*body);
        const auto frame = nlohmann::json::parse(*body, nullptr, false);
        const bool chunk = frame.is_object() && frame.size() == 1 && frame.contains("data") &&
                           frame["data"].is_string();
        // Parsing alone would accept spaces or other spellings, so the bytes are compared too. The
        // prefix has 9 characters and the ending 2, hence at least 11, the size of the end frame
        // {"data":""}; this keeps the prefix's last quote from also counting as the closing one.
        const bool exact = body->rfind("{\"data\":\"", 0) == 0 && body->size() >= 11 &&
                           body->compare(body->size() - 2, 2, "\"}") == 0;
        if (!chunk || !exact) {
            ADD_FAILURE() << "not a chunk frame {\"data\":\"...\"}: " << Abbreviated(*body);
            return std::nullopt;
        }
        const std::string data = frame["data"].get<std::string>();
        if (data.empty()) return message;
        message.text += data;
    }
}

std::optional<std::string> HostProcess::ReadMessage(std::chrono::milliseconds timeout) {
    auto message = ReadMessageFrames(timeout);
    if (!message) return std::nullopt;
    return message->text;
}

std::optional<nlohmann::json> HostProcess::ReadJsonMessage(std::chrono::milliseconds timeout) {
    auto text = ReadMessage(timeout);
    if (!text) return std::nullopt;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) {
        ADD_FAILURE() << "message is not valid JSON: " << Abbreviated(*text);
        return std::nullopt;
    }
    return json;
}

// Collects until the output ends or, with nothing more waiting, the timeout has passed. Bytes left
// over from earlier frame reads come first, and `pending` is empty afterwards.
std::string HostProcess::ReadAllRaw(std::chrono::milliseconds timeout) {
    impl_->Fill(SIZE_MAX, Clock::now() + timeout);
    return std::exchange(impl_->pending, std::string());
}

// Reads no output while waiting, so a host that writes more than the pipe holds must be read from
// first, or it can't end. On a timeout the host keeps running.
std::optional<DWORD> HostProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (!impl_->process.IsValid()) return std::nullopt;
    if (WaitForSingleObject(impl_->process.Get(), static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(impl_->process.Get(), &code);
    return code;
}

bool HostProcess::Running() const {
    return impl_->process.IsValid() && WaitForSingleObject(impl_->process.Get(), 0) == WAIT_TIMEOUT;
}

std::vector<SeenBox> HostProcess::Boxes() const {
    return impl_->watcher ? impl_->watcher->Boxes() : std::vector<SeenBox>{};
}

bool HostProcess::WaitForBoxes(size_t count, std::chrono::milliseconds timeout) {
    return impl_->watcher && impl_->watcher->WaitFor(count, timeout);
}

}  // namespace harness
