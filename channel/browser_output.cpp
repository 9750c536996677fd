#include "channel/browser_output.h"

#include "channel/framing.h"
#include "host/log.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

// Duplicate of the descriptor standard output had at start, in binary mode;
// 0 until OpenBrowserOutput, then kept until the process exits. Written only
// by OpenBrowserOutput.
int browserPipeFD = 0;

void WriteBytes(std::string_view bytes) {
    // Results not looked at: a lost browser shows up on the input side.
    _write(browserPipeFD, bytes.data(), static_cast<unsigned>(bytes.size()));
}

void WriteFrameHeader(uint32_t length) { WriteBytes(EncodeFrameHeader(length)); }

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
    if (browserPipeFD <= 0) {
        if (host.terminate) LogMessage("Wrong browserPipeFD.");
        return;
    }
    ForEachEscapedPiece(text, [](std::string_view escaped) {
        WriteFrameHeader(ChunkFrameLength(escaped.size()));
        WriteBytes(kChunkPrefix);
        WriteBytes(escaped);
        WriteBytes(kChunkSuffix);
        _commit(browserPipeFD);
    });
    WriteFrameHeader(static_cast<uint32_t>(kEndFrameBody.size()));
    WriteBytes(kEndFrameBody);
    _commit(browserPipeFD);
}

void SendStatus(MessagingHost& host, int code, const char* data) {
    const std::string message = "{\"topic\":\"status\", \"code\":\"" + std::to_string(code) +
                                "\", \"data\":\"" + data + "\"}";
    WriteBrowserMessage(host, message.c_str());
}
