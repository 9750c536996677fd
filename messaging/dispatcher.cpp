#include "messaging/dispatcher.h"

#include "base/log.h"
#include "base/log_texts.h"
#include "base/process_arguments.h"
#include "base/version_resource.h"
#include "channel/browser_output.h"
#include "channel/command_names.h"
#include "channel/field_extraction.h"
#include "updates/engine_update.h"
#include "updates/host_update.h"

namespace {

// A ping without "id" falls back to the command line: any argument, the
// program path included, that is a Firefox extension id.
bool CommandLineNamesFirefox() {
    const ArgumentVector args = ProcessArguments();
    for (int i = 0; i < args.count; ++i) {
        if (IsFirefoxExtensionId(args.values[i])) return true;
    }
    return false;
}

void HandlePing(MessagingHost& host, const char* text, int32_t length) {
    const auto id = ExtractField(text, length, "id");
    const bool firefox = id ? IsFirefoxExtensionId(*id) : CommandLineNamesFirefox();
    host.firefoxCaller = firefox ? 1 : 0;
    WriteBrowserMessage(host, "{\"topic\":\"pong\"}");
}

// The extension learns the outcome from a status; after a failure the host
// ends, and the browser's next start asks for the engine again.
void HandleUpdateDll(MessagingHost& host, const char* text, int32_t length) {
    if (UpdateEngineLibrary(text, length)) {
        SendStatus(host, 0, GetHostVersion());
        return;
    }
    SendStatus(host, 1, EngineUpdateFailedText().c_str());
    LogMessage(kLogClosing);
    host.terminate = true;
}

void HandleUpdateNative(MessagingHost& host, const char* text, int32_t length) {
    const auto version = ExtractField(text, length, "version");
    RunHostUpdater(host, text, length, version ? version->c_str() : nullptr);
    LogMessage(kLogClosing);
    host.terminate = true;
}

}  // namespace

bool DispatchCommand(MessagingHost& host, const char* text, int32_t length) {
    switch (RecognizeCommand(text, length)) {
        case BuiltinCommand::UpdateDll: HandleUpdateDll(host, text, length); return true;
        case BuiltinCommand::UpdateNative: HandleUpdateNative(host, text, length); return true;
        case BuiltinCommand::Ping: HandlePing(host, text, length); return true;
        case BuiltinCommand::SetAddonVersion: host.addonMessage = text; return true;
        case BuiltinCommand::None: break;
    }
    return false;
}
