/* The least a native messaging host can be, for the whole-host benchmark to
 * start beside the real one: it imports kernel32 and the C runtime only,
 * writes the same announcement (hostVersion, then status "0"), answers a
 * ping with pong and any other message with one small event, each message
 * as one chunk frame and the end frame in one write. It ends when its input
 * does. */
#include <windows.h>

#include <string.h>

#ifndef MINIMAL_HOST_VERSION
#error "MINIMAL_HOST_VERSION must name the host's version"
#endif

static const char kPing[] = "{\"JSONCommand\":\"ping\"}";

static void PutLength(char* at, DWORD length) {
    at[0] = (char)(length & 0xff);
    at[1] = (char)((length >> 8) & 0xff);
    at[2] = (char)((length >> 16) & 0xff);
    at[3] = (char)((length >> 24) & 0xff);
}

/* Sends `text` (short, with quotes but no other byte to escape). */
static void SendText(HANDLE out, const char* text) {
    static const char kPrefix[] = "{\"data\":\"";
    static const char kSuffix[] = "\"}";
    static const char kEnd[] = "{\"data\":\"\"}";
    char frames[1024];
    DWORD at = 4;
    DWORD written = 0;
    memcpy(frames + at, kPrefix, sizeof kPrefix - 1);
    at += sizeof kPrefix - 1;
    for (; *text != '\0' && at < sizeof frames - 64; ++text) {
        if (*text == '"' || *text == '\\') frames[at++] = '\\';
        frames[at++] = *text;
    }
    memcpy(frames + at, kSuffix, sizeof kSuffix - 1);
    at += sizeof kSuffix - 1;
    PutLength(frames, at - 4);
    PutLength(frames + at, sizeof kEnd - 1);
    memcpy(frames + at + 4, kEnd, sizeof kEnd - 1);
    at += 4 + sizeof kEnd - 1;
    WriteFile(out, frames, at, &written, NULL);
}

static BOOL ReadExactly(HANDLE in, char* buffer, DWORD size) {
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, size, &got, NULL) || got == 0) return FALSE;
        buffer += got;
        size -= got;
    }
    return TRUE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    static char body[1 << 16];
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    SendText(out, "{\"topic\":\"hostVersion\", \"data\":\"" MINIMAL_HOST_VERSION "\"}");
    SendText(out, "{\"topic\":\"status\", \"code\":\"0\", \"data\":\"" MINIMAL_HOST_VERSION "\"}");
    for (;;) {
        unsigned char header[4];
        DWORD length;
        if (!ReadExactly(in, (char*)header, 4)) return 0;
        length = header[0] | (header[1] << 8) | (header[2] << 16) | ((DWORD)header[3] << 24);
        if (length >= sizeof body || !ReadExactly(in, body, length)) return 0;
        if (length == sizeof kPing - 1 && memcmp(body, kPing, length) == 0) {
            SendText(out, "{\"topic\":\"pong\"}");
        } else {
            SendText(out, "{\"topic\":\"first\", \"data\":\"x\"}");
        }
    }
}
