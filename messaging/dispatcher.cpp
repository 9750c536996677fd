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

void HandlePing(BrowserConnection& connection, BrowserMessage message) {
    const auto id = ExtractField(message, "id");
    const bool firefox = id ? IsFirefoxExtensionId(*id) : CommandLineNamesFirefox();
    connection.callerFamily = firefox ? BrowserFamily::Firefox : BrowserFamily::Chromium;
    WriteBrowserMessage(connection.output, connection.terminate, "{\"topic\":\"pong\"}");
}

// The extension learns the outcome from a status; after a failure the host
// ends, and the browser's next start asks for the engine again.
void HandleUpdateDll(BrowserConnection& connection, BrowserMessage message) {
    if (UpdateEngineLibrary(message)) {
        SendStatus(connection.output, connection.terminate, 0, GetHostVersion());
        return;
    }
    SendStatus(connection.output, connection.terminate, 1, EngineUpdateFailedText().c_str());
    LogMessage(kLogClosing);
    connection.terminate = true;
}

void HandleUpdateNative(BrowserConnection& connection, BrowserMessage message) {
    const auto version = ExtractField(message, "version");
    RunHostUpdater(connection.callerFamily, message, version ? version->c_str() : nullptr);
    LogMessage(kLogClosing);
    connection.terminate = true;
}

}  // namespace

bool DispatchCommand(BrowserConnection& connection, BrowserMessage message) {
    switch (RecognizeCommand(message)) {
        case BuiltinCommand::UpdateDll: HandleUpdateDll(connection, message); return true;
        case BuiltinCommand::UpdateNative: HandleUpdateNative(connection, message); return true;
        case BuiltinCommand::Ping: HandlePing(connection, message); return true;
        // The text as a NUL-terminated text reads, up to its first NUL.
        case BuiltinCommand::SetAddonVersion:
            connection.addonMessage = message.TextUpToNul();
            return true;
        case BuiltinCommand::None: break;
    }
    return false;
}
