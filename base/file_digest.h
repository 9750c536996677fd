// The SHA-256 of a file, through the system's CNG (bcrypt.dll from System32,
// see base/system_library.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of the whole file at `path`, read from its start; nullopt when
// the file cannot be read or the system's hash is missing.
std::optional<Sha256Digest> FileSha256(const std::string& path);

// The digest as 64 lower-case hex digits.
std::string Sha256Text(const Sha256Digest& digest);
