// Relay between a Linux browser and the host running under Wine:
//
//     relay.exe HOST.exe ARGS...
//
// A Linux browser hands its child Unix pipes, on which Wine's PeekNamedPipe
// fails (error 50). The relay makes Windows pipes with CreatePipe, starts the
// host on them in the host's own folder, as a Windows browser does, and
// copies bytes both ways with one blocking-read thread per direction.
//
// When the browser closes the relay's input, the host's input is closed and
// the host gets a grace time to end by itself; only then is it ended. Firefox
// SIGTERMs the launched process 3 s after it closed its input, so the grace
// ends well before that. When the host ends, the relay exits with its code.
//
// Progress lines go to standard error (the launcher sends them to a file).
#include "base/argument_quoting.h"
#include "base/win_handles.h"
#include "tests/browser/frame_tally.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Time the host gets to end once its input is closed.
constexpr DWORD kGraceMs = 2000;
// Time left for copying what the host wrote before it ended.
constexpr DWORD kDrainMs = 2000;
constexpr DWORD kCopyBufferBytes = 1u << 16;
constexpr DWORD kPipeBufferBytes = 1u << 20;

std::mutex logLock;

void Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(logLock);
    const std::string text = "relay: " + line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

struct Pipe {
    UniqueHandle read;
    UniqueHandle write;
};

// A pipe whose `childEnd` side is inheritable and whose other side is not.
bool MakePipe(Pipe& pipe, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, kPipeBufferBytes)) return false;
    pipe.read.Reset(read);
    pipe.write.Reset(write);
    HANDLE ours = childReads ? write : read;
    return SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0) != 0;
}

struct Host {
    UniqueHandle process;
    UniqueHandle input;   // our end of the host's standard input
    UniqueHandle output;  // our end of the host's standard output
};

bool StartHost(int argc, char** argv, Host& host) {
    Pipe in;
    Pipe out;
    if (!MakePipe(in, true) || !MakePipe(out, false)) {
        Log("CreatePipe failed: " + std::to_string(GetLastError()));
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle nul(CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));
    std::string commandLine = QuoteArgument(argv[1]);
    for (int i = 2; i < argc; ++i) commandLine += " " + QuoteArgument(argv[i]);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read.Get();
    startup.hStdOutput = out.write.Get();
    startup.hStdError = nul.Get();
    PROCESS_INFORMATION started{};
    const std::string folder = FolderOf(argv[1]);
    // No CREATE_NO_WINDOW: Wine would start a console host that inherits the
    // pipe ends, and the far side would never see the end of the pipe.
    if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &startup, &started)) {
        Log("CreateProcess failed: " + std::to_string(GetLastError()) + " for " + argv[1]);
        return false;
    }
    CloseHandle(started.hThread);
    host.process.Reset(started.hProcess);
    host.input = std::move(in.write);
    host.output = std::move(out.read);
    Log("host started, pid " + std::to_string(started.dwProcessId) +
        ", command line: " + commandLine);
    return true;
}

// Browser to host. Ends when the browser closes our input; then closes the
// host's input and, after the grace time, ends the host if it still runs.
void CopyFromBrowser(Host& host) {
    HANDLE from = GetStdHandle(STD_INPUT_HANDLE);
    std::string buffer(kCopyBufferBytes, '\0');
    uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), kCopyBufferBytes, &got, nullptr) || got == 0) break;
        total += got;
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!WriteFile(host.input.Get(), buffer.data() + done, got - done, &put, nullptr)) {
                Log("host input gone after " + std::to_string(total) + " bytes");
                return;
            }
            done += put;
        }
    }
    Log("browser closed its end after " + std::to_string(total) +
        " bytes; closing the host's input");
    host.input.Reset();
    if (WaitForSingleObject(host.process.Get(), kGraceMs) == WAIT_TIMEOUT) {
        Log("host still running " + std::to_string(kGraceMs) +
            " ms after its input closed; ending it");
        TerminateProcess(host.process.Get(), 1);
    }
}

// Host to browser. Ends when the host closes its output (or ends). Keeps
// reading after the browser is gone, so that the host never blocks on a
// full pipe.
void CopyToBrowser(Host& host, FrameTally& tally) {
    HANDLE to = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string buffer(kCopyBufferBytes, '\0');
    bool browserThere = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(host.output.Get(), buffer.data(), kCopyBufferBytes, &got, nullptr) ||
            got == 0)
            break;
        tally.Take(reinterpret_cast<const unsigned char*>(buffer.data()), got);
        for (DWORD done = 0; browserThere && done < got;) {
            DWORD put = 0;
            if (!WriteFile(to, buffer.data() + done, got - done, &put, nullptr)) {
                Log("browser output gone");
                browserThere = false;
            }
            done += put;
        }
    }
}

struct Copier {
    Host* host = nullptr;
    FrameTally tally{};
};

DWORD WINAPI RunCopyToBrowser(void* copier) {
    auto* self = static_cast<Copier*>(copier);
    CopyToBrowser(*self->host, self->tally);
    return 0;
}

DWORD WINAPI RunCopyFromBrowser(void* copier) {
    CopyFromBrowser(*static_cast<Copier*>(copier)->host);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Log("usage: relay.exe HOST.exe ARGS...");
        return 2;
    }
    Host host;
    if (!StartHost(argc, argv, host)) return 3;

    Copier toBrowser{&host, {}};
    Copier fromBrowser{&host, {}};
    UniqueHandle toThread(CreateThread(nullptr, 0, &RunCopyToBrowser, &toBrowser, 0, nullptr));
    // Never waited for: it may sit in a blocking read of the browser's pipe
    // after the host has ended; the process exit ends it.
    UniqueHandle fromThread(
        CreateThread(nullptr, 0, &RunCopyFromBrowser, &fromBrowser, 0, nullptr));
    if (!toThread.IsValid() || !fromThread.IsValid()) {
        Log("CreateThread failed: " + std::to_string(GetLastError()));
        TerminateProcess(host.process.Get(), 1);
        return 4;
    }

    WaitForSingleObject(host.process.Get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(host.process.Get(), &code);
    // The host's output has no writer left once the host is gone: the copy
    // ends after the last bytes. Processes the host started may still hold
    // the pipe, so the wait is bounded.
    if (WaitForSingleObject(toThread.Get(), kDrainMs) == WAIT_OBJECT_0) {
        Log("frames to the browser: " + std::to_string(toBrowser.tally.Frames()) +
            ", largest body: " + std::to_string(toBrowser.tally.LargestBody()) + " bytes" +
            (toBrowser.tally.AtFrameBoundary() ? "" : ", stream cut inside a frame"));
    } else {
        Log("host output still open after the host ended");
    }
    Log("host exited with code " + std::to_string(code));
    std::fflush(nullptr);
    ExitProcess(code);
}
