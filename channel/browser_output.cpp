#include "channel/browser_output.h"

#include "channel/framing.h"
#include "channel/message_texts.h"
#include "host/log.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Duplicate of the descriptor standard output had at start, in binary mode;
// 0 until OpenBrowserOutput, then kept until the process exits. Written only
// by OpenBrowserOutput.
int browserPipeFD = 0;

// One WriteFile per call, and no flush: on a pipe a flush waits until the
// browser has read everything, which would make every frame a round trip.
// Results not looked at: a lost browser shows up on the input side.
void WriteFrames(std::string_view bytes) {
    const auto pipe = reinterpret_cast<HANDLE>(_get_osfhandle(browserPipeFD));
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(pipe, bytes.data(), count, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

bool ChannelOpen(MessagingHost& host) {
    if (browserPipeFD > 0) return true;
    if (host.terminate) LogMessage("Wrong browserPipeFD.");
    return false;
}

}  // namespace

void OpenBrowserOutput() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int duplicate = _dup(_fileno(stdout));
    // Without a standard output (a start by hand) the channel stays closed.
    if (duplicate > 0) {
        browserPipeFD = duplicate;
        _setmode(browserPipeFD, _O_BINARY);
    }
    // The runtime's own stdout goes nowhere from now on; the pipe stays open
    // through the duplicate.
    std::freopen("nul", "w", stdout);
}

void WriteBrowserMessage(MessagingHost& host, const char* text) {
    if (!ChannelOpen(host)) return;
    MessageFrameWriter writer(&WriteFrames);
    writer.Append(text);
    writer.Finish();
}

void WriteBrowserMessageParts(MessagingHost& host, const MessageTextProducer& produce) {
    if (!ChannelOpen(host)) return;
    MessageFrameWriter writer(&WriteFrames);
    produce([&writer](std::string_view part) { writer.Append(part); });
    writer.Finish();
}

void SendStatus(MessagingHost& host, int code, const char* data) {
    WriteBrowserMessage(host, BuildStatusMessage(code, data).c_str());
}
