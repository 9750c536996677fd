#include "registration/manifest.h"

#include <windows.h>

#include <string_view>

#include "base/file_operations.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/win_handles.h"
#include "registration/template_filling.h"

namespace {

constexpr std::wstring_view kPlaceholder = L"EXE_PATH";

UniqueModule LoadResourceFile(const char* moduleFile) {
    UniqueModule module(LoadLibraryExA(moduleFile, nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | DONT_RESOLVE_DLL_REFERENCES));
    if (!module.IsValid()) LogError(kErrorResourceFileNotLoaded);
    return module;
}

HRSRC FindTemplate(HMODULE module, uint16_t id) {
    return FindResourceExA(module, "TEXT", MAKEINTRESOURCEA(id),
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

// The resource's bytes, copied out before the module may be released.
std::string CopyResourceBytes(HMODULE module, HRSRC found) {
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr || size == 0) return {};
    return std::string(static_cast<const char*>(bytes), size);
}

// Decoding stops at the first NUL, as for a C string.
std::wstring DecodeAnsi(const std::string& text) {
    const int length = static_cast<int>(std::string_view(text.c_str()).size());
    if (length == 0) return {};
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring decoded(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, decoded.data(), wide);
    return decoded;
}

std::string EncodeUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string encoded(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, encoded.data(), bytes, nullptr, nullptr);
    return encoded;
}

// Writes `bytes` to `path` in one write; the count the write reported, or
// -1 when the file could not be created.
int WriteWholeFile(const std::string& path, const std::string& bytes) {
    UniqueHandle file = CreateOwnFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (!file.IsValid()) return -1;
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return 0;
    }
    // On the disk before it replaces the manifest the browser reads.
    if (!FlushOwnFile(file.Get(), path)) return 0;
    return static_cast<int>(written);
}

// The browser keeps reading the previous manifest until the new one is
// complete: the text goes to a temporary file beside it, which replaces the
// manifest only when every byte was written.
bool ReplaceManifest(const std::string& manifestPath, const std::string& bytes) {
    const std::string temporary = manifestPath + ".tmp";
    const int written = WriteWholeFile(temporary, bytes);
    if (written < 0) {
        LogMessage(kLogExtractingFailed);
        return false;
    }
    LogFormatted(kLogWrittenBytes, written);
    const bool whole = written == static_cast<int>(bytes.size());
    if (whole &&
        !MoveOwnFile(temporary, manifestPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        LogMessage(kLogExtractingFailed);
        DeleteOwnFile(temporary);
        return false;
    }
    if (!whole) DeleteOwnFile(temporary);
    LogMessage(kLogDone);
    return whole;
}

}  // namespace

std::string LoadTextResource(const char* moduleFile, uint16_t id) {
    HMODULE own = GetModuleHandleA(nullptr);
    UniqueModule file;
    if (moduleFile != nullptr && moduleFile[0] != '\0') file = LoadResourceFile(moduleFile);
    HMODULE searched = file.IsValid() ? file.Get() : own;
    HRSRC found = FindTemplate(searched, id);
    if (found == nullptr && file.IsValid()) {
        LogError(kErrorResourceNotInFile);
        searched = own;
        found = FindTemplate(own, id);
    }
    if (found == nullptr) return {};
    return CopyResourceBytes(searched, found);
}

bool ExtractManifest(BrowserFamily family, const char* resourceFile, const char* exePathText,
                     const char* manifestPath) {
    LogMessage(kLogExtractingManifest);
    const uint16_t id =
        family == BrowserFamily::Firefox ? kFirefoxManifestTemplateId : kChromiumManifestTemplateId;
    const std::wstring templateText = DecodeAnsi(LoadTextResource(resourceFile, id));
    // Only a broken build lacks its own templates; an empty manifest would
    // replace a working one, so nothing is written.
    if (templateText.empty()) {
        LogMessage(kLogExtractingFailed);
        return false;
    }
    const std::wstring value = DecodeAnsi(exePathText != nullptr ? exePathText : "");
    const std::wstring filled = FillPlaceholder<wchar_t>(templateText, kPlaceholder, value);
    return ReplaceManifest(manifestPath, EncodeUtf8(filled));
}
