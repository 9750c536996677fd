// Plays a browser against the host by hand: starts it on pipes with the
// arguments a browser passes, sends the JSON messages given, and prints
// every frame in both directions (and each whole message the host's chunk
// frames make up). scripts/send-frames.sh runs it under Wine; on Windows it
// runs as it is.
//
//   frame_sender.exe [--host EXE | --installed] [--firefox] [--file FILE]
//                    [--gap MS] [--wait MS] [--full] [MESSAGE...]
#include "base/argument_quoting.h"
#include "registration/host_keys.h"

#include "build_settings.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Longer bodies are shown cut, unless --full: an engine library in base64
// is megabytes.
constexpr size_t kShownBytes = 600;

struct Options {
    std::string host;  // the executable; empty with --installed
    bool installed = false;
    bool firefox = false;
    std::vector<std::string> messages;
    int gapMs = 200;    // between two messages sent
    int waitMs = 2000;  // quiet after the last message before the input closes
    bool full = false;
};

std::mutex printing;

void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(printing);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Shown(const std::string& text, bool full) {
    if (full || text.size() <= kShownBytes) return text;
    return text.substr(0, kShownBytes) + "... (" + std::to_string(text.size()) + " bytes)";
}

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "frame_sender: %s\n", problem);
    std::fputs(
        "usage: frame_sender.exe [--host EXE | --installed] [--firefox] [--file FILE]\n"
        "                        [--gap MS] [--wait MS] [--full] [MESSAGE...]\n"
        "  --host EXE    the host to start (default: the one beside this program)\n"
        "  --installed   the host the registered manifest names, found as a browser finds it\n"
        "  --firefox     start it as Firefox does (manifest path and extension id), else as\n"
        "                Chrome does (the extension's origin)\n"
        "  --file FILE   messages to send, one JSON text per line, after those given\n"
        "  --gap MS      pause between two messages (200)\n"
        "  --wait MS     quiet after the last message before the host's input closes (2000)\n"
        "  --full        print long frames whole\n",
        problem ? stderr : stdout);
    return problem ? 2 : 0;
}

bool ReadMessagesFile(const std::string& path, std::vector<std::string>& messages) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) messages.push_back(line);
    }
    return true;
}

std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
    Options options;
    exitCode = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            exitCode = Usage(nullptr);
            return std::nullopt;
        } else if (arg == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (arg == "--installed") {
            options.installed = true;
        } else if (arg == "--firefox") {
            options.firefox = true;
        } else if (arg == "--full") {
            options.full = true;
        } else if (arg == "--gap" && hasValue) {
            options.gapMs = std::atoi(argv[++i]);
        } else if (arg == "--wait" && hasValue) {
            options.waitMs = std::atoi(argv[++i]);
        } else if (arg == "--file" && hasValue) {
            if (!ReadMessagesFile(argv[++i], options.messages)) {
                exitCode = Usage((std::string("cannot read ") + argv[i]).c_str());
                return std::nullopt;
            }
        } else if (arg.rfind("--", 0) == 0) {
            exitCode = Usage(("unknown switch " + arg).c_str());
            return std::nullopt;
        } else {
            options.messages.push_back(arg);
        }
    }
    return options;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string OwnFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return FolderOf(path);
}

// As a browser finds the host: the manifest the user's key names (else the
// machine's), and the "path" in it, relative to the manifest's folder.
std::optional<std::string> RegisteredHost(BrowserFamily family, std::string& manifest) {
    const std::string key = HostKeyPath(family);
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        char value[4096] = {};
        DWORD size = sizeof value;
        if (RegGetValueA(hive, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) ==
            ERROR_SUCCESS) {
            manifest = value;
            break;
        }
    }
    if (manifest.empty()) return std::nullopt;
    std::ifstream file(manifest, std::ios::binary);
    const auto json = nlohmann::json::parse(file, nullptr, false);
    if (json.is_discarded() || !json.contains("path") || !json["path"].is_string()) {
        return std::nullopt;
    }
    const std::string path = json["path"];
    const bool absolute = path.size() > 1 && (path[1] == ':' || path.rfind("\\\\", 0) == 0);
    return absolute ? path : FolderOf(manifest) + "\\" + path;
}

// The arguments the browser passes: Chromium the caller's origin (and on
// Windows its window), Firefox the manifest's path and the extension id.
std::vector<std::string> BrowserArguments(const Options& options, const std::string& host,
                                          const std::string& manifest) {
    if (options.firefox) {
        const std::string fxManifest =
            manifest.empty() ? FolderOf(host) + "\\corvanta-native-manifest-fx.json" : manifest;
        return {fxManifest, FirefoxExtensionIds[0]};
    }
    return {std::string("chrome-extension://") + SENDER_CHROMIUM_EXTENSION_ID + "/",
            "--parent-window=0"};
}

struct Host {
    PROCESS_INFORMATION process{};
    HANDLE input = nullptr;   // our end of its standard input
    HANDLE output = nullptr;  // our end of its standard output
};

bool StartHost(const std::string& exe, const std::vector<std::string>& args, Host& host) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &host.input, &inherit, 0) ||
        !CreatePipe(&host.output, &childOut, &inherit, 0)) {
        return false;
    }
    SetHandleInformation(host.input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(host.output, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    std::string commandLine = QuoteArgument(exe);
    for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = nul;
    // Never CREATE_NO_WINDOW: Wine's conhost would hold the pipe ends.
    const BOOL started = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, FolderOf(exe).c_str(), &startup, &host.process);
    CloseHandle(childIn);
    CloseHandle(childOut);
    CloseHandle(nul);
    if (started) Print("started: " + commandLine);
    return started != FALSE;
}

bool ReadExactly(HANDLE pipe, char* into, DWORD size) {
    for (DWORD done = 0; done < size;) {
        DWORD read = 0;
        if (!ReadFile(pipe, into + done, size - done, &read, nullptr) || read == 0) return false;
        done += read;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// Prints each frame the host writes, and each message its chunk frames make
// up once the end frame ({"data":""}) arrives. Runs until the pipe ends.
class FramePrinter {
public:
    FramePrinter(HANDLE pipe, bool full) : pipe_(pipe), full_(full), last_(Clock::now()) {}
    void Run() {
        unsigned char header[4];
        while (ReadExactly(pipe_, reinterpret_cast<char*>(header), 4)) {
            const uint32_t length = header[0] | header[1] << 8 | header[2] << 16 |
                                    static_cast<uint32_t>(header[3]) << 24;
            std::string body(length, '\0');
            if (length > 0 && !ReadExactly(pipe_, body.data(), length)) {
                Print("host -> browser: a frame cut short (length " + std::to_string(length) + ")");
                break;
            }
            Show(body);
            Touch();
        }
        Print("host -> browser: (the host's output ended)");
    }
    // Milliseconds since the last frame arrived.
    long QuietMs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_).count());
    }
    void Touch() {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = Clock::now();
    }

private:
    void Show(const std::string& body) {
        ++frames_;
        Print("host -> browser: frame " + std::to_string(frames_) + ", length " +
              std::to_string(body.size()) + ": " + Shown(body, full_));
        const auto json = nlohmann::json::parse(body, nullptr, false);
        if (json.is_discarded() || !json.is_object() || !json.contains("data") ||
            !json["data"].is_string()) {
            Print("      (not a chunk frame {\"data\":\"...\"})");
            return;
        }
        const std::string piece = json["data"];
        if (!piece.empty()) {
            message_ += piece;
            return;
        }
        Print("host -> browser: message (" + std::to_string(message_.size()) +
              " bytes): " + Shown(message_, full_));
        message_.clear();
    }

    HANDLE pipe_;
    bool full_;
    int frames_ = 0;
    std::string message_;
    std::mutex mutex_;
    Clock::time_point last_;
};

bool SendFrame(HANDLE pipe, const std::string& body, bool full) {
    const uint32_t length = static_cast<uint32_t>(body.size());
    std::string frame = {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8 & 0xFF),
                         static_cast<char>(length >> 16 & 0xFF),
                         static_cast<char>(length >> 24 & 0xFF)};
    frame += body;
    Print("browser -> host: length " + std::to_string(length) + ": " + Shown(body, full));
    DWORD written = 0;
    return WriteFile(pipe, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr) &&
           written == frame.size();
}

void WaitForQuiet(FramePrinter& printer, int quietMs, HANDLE process) {
    printer.Touch();
    while (printer.QuietMs() < quietMs && WaitForSingleObject(process, 50) == WAIT_TIMEOUT) {
    }
}

std::string ExitCodeText(DWORD code) {
    char text[32];
    std::snprintf(text, sizeof text, code > 0xFFFF ? "0x%08lX" : "%lu", code);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<Options> parsed = ParseOptions(argc, argv, exitCode);
    if (!parsed) return exitCode;
    const Options& options = *parsed;
    const BrowserFamily family = options.firefox ? BrowserFamily::Firefox : BrowserFamily::Chromium;
    std::string manifest;
    std::string exe = options.host;
    if (options.installed) {
        const auto registered = RegisteredHost(family, manifest);
        if (!registered) {
            return Usage(
                ("no registered manifest names a host under " + HostKeyPath(family)).c_str());
        }
        exe = *registered;
        Print("manifest: " + manifest);
    }
    if (exe.empty()) exe = OwnFolder() + "\\" + kHostExeName;
    Host host;
    if (!StartHost(exe, BrowserArguments(options, exe, manifest), host)) {
        std::fprintf(stderr, "frame_sender: cannot start %s (error %lu)\n", exe.c_str(),
                     GetLastError());
        return 1;
    }
    FramePrinter printer(host.output, options.full);
    std::thread reader([&printer] { printer.Run(); });
    WaitForQuiet(printer, options.gapMs, host.process.hProcess);
    for (const std::string& message : options.messages) {
        if (!SendFrame(host.input, message, options.full)) {
            Print("browser -> host: the host's input is closed");
            break;
        }
        WaitForQuiet(printer, options.gapMs, host.process.hProcess);
    }
    WaitForQuiet(printer, options.waitMs, host.process.hProcess);
    Print("browser: closing the host's input");
    CloseHandle(host.input);
    if (WaitForSingleObject(host.process.hProcess, 10000) == WAIT_TIMEOUT) {
        Print("browser: the host did not end within 10 s; ending it");
        TerminateProcess(host.process.hProcess, 1);
    }
    reader.join();
    DWORD code = 0;
    GetExitCodeProcess(host.process.hProcess, &code);
    Print("host ended with exit code " + ExitCodeText(code));
    return 0;
}
