// What identifies an engine library file, and its one-line description
// (pure): the engine load's log line, the status report and a support
// collection show the same text.
#pragma once

#include <cstdint>
#include <string>

struct EngineIdentity {
    std::string path;         // the full path the engine is (or would be) loaded from
    bool present = false;     // the file exists and could be read
    std::string fileVersion;  // the fixed file version "a.b.c.d"; empty when it has none
    std::uint64_t size = 0;   // bytes
    std::string sha256;       // 64 hex digits; empty when it could not be computed
    std::string signer;       // the signer certificate's name; empty when unsigned
};

// "PATH, file version 1.2.3.4, 123456 bytes, SHA-256 ab12..., signed by NAME";
// "no version resource", "SHA-256 unknown", "not signed" for what is
// missing; "PATH: missing or unreadable" for a file that is not there.
std::string DescribeEngineIdentity(const EngineIdentity& identity);
