// Finding fields of an extension message by plain text search (no JSON parsing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The text between the quotes that follow the first occurrence of `key`,
// copied verbatim (no unescaping; an escaped quote ends the value). Absent
// when the key, the quotes or enough bytes after the key are missing.
// `length` is the frame length of `text`.
std::optional<std::string> ExtractField(const char* text, int32_t length, const char* key);
