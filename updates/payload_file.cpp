#include "updates/payload_file.h"

#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/win_handles.h"
#include "updates/payload_decoding.h"

#include <windows.h>

#include <string>

namespace {

// Logs the reason when the message holds no usable payload.
bool LocatePayload(BrowserMessage message, PayloadLocation& where) {
    where = FindPayload(message);
    switch (where.result) {
        case PayloadSearch::Found: return true;
        case PayloadSearch::TokenMissing: LogError(kErrorTokenMissing); return false;
        case PayloadSearch::MalformedJson: LogError(kErrorMalformedJson); return false;
        case PayloadSearch::TooShort: return false;
    }
    return false;
}

}  // namespace

bool SavePayloadToFile(const char* path, BrowserMessage message) {
    LogFormatted(kLogSavingToFile, path);
    PayloadLocation where;
    if (!LocatePayload(message, where)) return false;
    const std::string bytes = DecodePayload(message.Text().data() + where.offset, where.size);

    UniqueHandle file = CreateOwnFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (!file.IsValid()) {
        LogError(kErrorFailedToOpenForSaving);
        return false;
    }
    DWORD written = 0;
    if (!bytes.empty())
        WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    LogFormatted(kLogWrittenBytes, static_cast<int>(written));
    // On the disk before the file takes the name that is loaded or started.
    return written == bytes.size() && FlushOwnFile(file.Get(), path);
}
