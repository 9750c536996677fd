/*
 * Routes one message by its command name: a built-in command is handled before the call returns,
 * and anything else is reported as false. Results outlive the call in the host, where a ping sets
 * firefoxCaller and a native update sets terminate, and in the global addonMessage.
 */
#include "channel/dispatcher.h"

#include "channel/browser_output.h"
#include "channel/command_names.h"
#include "channel/field_extraction.h"
#include "base/process_arguments.h"
#include "base/log.h"
#include "maintenance/engine_update.h"
#include "maintenance/host_update.h"

std::string addonMessage;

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
    // An id in the message decides alone: an unknown or empty one gives 0 without a look at the
    // command line.
    const bool firefox = id ? IsFirefoxExtensionId(*id) : CommandLineNamesFirefox();
    host.firefoxCaller = firefox ? 1 : 0;
    WriteBrowserMessage(host, "{\"topic\":\"pong\"}");
}

void HandleUpdateNative(MessagingHost& host, const char* text, int32_t length) {
    const auto version = ExtractField(text, length, "version");
    // The pointer stays valid for the whole call because version lives until this function
    // returns.
    RunHostUpdater(host, text, length, version ? version->c_str() : nullptr);
    LogMessage("Closing...");
    host.terminate = true;
}

}  // namespace

bool DispatchCommand(MessagingHost& host, const char* text, int32_t length) {
    switch (RecognizeCommand(text, length)) {
        case BuiltinCommand::UpdateDll:
            UpdateEngineLibrary(host, text, length);
            return true;
        case BuiltinCommand::UpdateNative:
            HandleUpdateNative(host, text, length);
            return true;
        case BuiltinCommand::Ping:
            HandlePing(host, text, length);
            return true;
        case BuiltinCommand::SetAddonVersion:
            // Copies up to the first null character, not length characters, so the text must be
            // null-terminated. An earlier value is replaced.
            addonMessage = text;
            return true;
        case BuiltinCommand::None:
            break;
    }
    return false;
}
