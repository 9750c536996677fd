// Host manifests written from the templates compiled into the executable.
#pragma once

#include <cstdint>
#include <string>

// Resource ids (type "TEXT", neutral language) of the two templates.
constexpr uint16_t kChromiumManifestTemplateId = 101;
constexpr uint16_t kFirefoxManifestTemplateId = 102;

// Template `id` from `moduleFile` (optional), falling back to the program's
// own module; empty when neither holds it.
std::string LoadTextResource(const char* moduleFile, uint16_t id);

// Writes the manifest: template 102 when `firefox` is 1, else 101, with every
// "EXE_PATH" replaced by `exePathText` (inserted verbatim, already escaped
// for JSON). True when the whole text was written.
bool ExtractManifest(int32_t firefox, const char* resourceFile, const char* exePathText,
                     const char* manifestPath);
