#include "channel/command_names.h"

#include "base/ascii_text.h"
#include "build_settings.h"
#include "channel/field_extraction.h"

namespace {

struct NamedCommand {
    std::string_view name;
    BuiltinCommand command;
};

// Compared in this order; the comparisons are whole-text, so the order never
// decides between two commands.
constexpr NamedCommand kCommands[] = {
    {"updateDLL", BuiltinCommand::UpdateDll},
    {"updateNative", BuiltinCommand::UpdateNative},
    {"ping", BuiltinCommand::Ping},
    {"setAddonVersion", BuiltinCommand::SetAddonVersion},
};

}  // namespace

BuiltinCommand RecognizeCommand(BrowserMessage message) {
    const auto name = ExtractField(message, "JSONCommand");
    if (!name) return BuiltinCommand::None;
    for (const auto& entry : kCommands) {
        if (EqualsIgnoringAsciiCase(*name, entry.name)) return entry.command;
    }
    return BuiltinCommand::None;
}

bool IsFirefoxExtensionId(std::string_view id) {
    for (const char* known : FirefoxExtensionIds) {
        if (EqualsIgnoringAsciiCase(id, known)) return true;
    }
    return false;
}
