/*
 * Each builder opens a template, appends the escaped value, then closes quote and brace.
 */
#include "channel/message_texts.h"

#include "channel/framing.h"

std::string BuildHostVersionMessage(std::string_view version) {
    std::string message = "{\"topic\":\"hostVersion\", \"data\":\"";
    AppendEscapedJsonText(message, version);
    return message + "\"}";
}

std::string BuildStatusMessage(int code, std::string_view data) {
    std::string message =
        "{\"topic\":\"status\", \"code\":\"" + std::to_string(code) + "\", \"data\":\"";
    // Only data is escaped: code yields just digits and perhaps a minus.
    AppendEscapedJsonText(message, data);
    return message + "\"}";
}
