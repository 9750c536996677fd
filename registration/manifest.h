// Host manifests written from the templates compiled into the executable.
#pragma once

#include "base/browser_family.h"

#include <cstdint>
#include <string>

// Resource ids (type "TEXT", neutral language) of the two templates.
constexpr uint16_t kChromiumManifestTemplateId = 101;
constexpr uint16_t kFirefoxManifestTemplateId = 102;

// Template `id` from `moduleFile` (optional), falling back to the program's
// own module; empty when neither holds it.
std::string LoadTextResource(const char* moduleFile, uint16_t id);

// Writes the manifest: template 102 for Firefox, 101 for the Chromium family, with every
// "EXE_PATH" replaced by `exePathText` (inserted verbatim, already escaped
// for JSON). True when the whole text was written.
bool ExtractManifest(BrowserFamily family, const char* resourceFile, const char* exePathText,
                     const char* manifestPath);
