#include "engine/engine_bridge.h"

#include "base/log.h"
#include "base/log_texts.h"
#include "base/path_text.h"
#include "base/paths.h"
#include "base/system_library.h"
#include "build_settings.h"
#include "engine/engine_callback.h"
#include "engine/engine_identity.h"

#include <float.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr char kXmlLiteFileName[] = "xmllite.dll";
constexpr wchar_t kXmlLiteSystemName[] = L"xmllite.dll";
constexpr char kXmlLiteMissingText[] =
    "Corvanta needs XMLLITE.DLL for execution, please install it first.";
constexpr char kLibraryNotLoadedCaption[] = "Library not loaded";

// The engine may keep the record's address, so it lives as long as the
// process.
EngineHostRecord hostRecord = {&EngineCallback};

void ShowLoadError(const std::string& text, const char* caption) {
    MessageBoxA(nullptr, text.c_str(), caption, MB_OK | MB_ICONERROR);
}

std::string LoadFailedText() {
    return std::string("Failed to load ") + kEngineFileName + ".\nPossibly reinstall should help.";
}

std::string EntriesMissingText() {
    return std::string("Error locating Functions in ") + kEngineFileName;
}

// A library file is loaded only by its full path: a bare name would be
// looked for in the program's folder (where anyone may drop a file) and
// the system folders.
HMODULE LoadByFullPath(const std::string& path) {
    if (path.find('\\') == std::string::npos) return nullptr;
    return LoadLibraryA(path.c_str());
}

// The engine depends on XmlLite. System32's copy is taken and kept loaded,
// so that the engine's own import of it binds to that copy rather than to a
// file of the same name beside the host. A copy beside the engine is taken
// when the system has none, and then stays loaded for the engine to find;
// when neither loads, a message box tells the user.
void PreloadXmlLiteOrWarn(const std::string& enginePath) {
    if (LoadSystemLibrary(kXmlLiteSystemName) != nullptr) return;
    const std::string local = FolderPrefix(enginePath) + kXmlLiteFileName;
    if (LoadByFullPath(local) == nullptr) {
        ShowLoadError(kXmlLiteMissingText, kLibraryNotLoadedCaption);
    }
}

// `text` is followed by a NUL, as the engine reads it.
void CallEngine(EngineBinding& binding, std::string_view text) {
    TextBlock block{};
    block.length = static_cast<int32_t>(text.size());
    block.text = text.data();
    binding.entries.callFunction(CORVANTA_CALL_NAME, 0, &block, 0);
}

// Loads the library and runs initLibrary and startLibrary. A library that
// loaded but failed later is kept loaded: the next attempt loads it again,
// and the earlier load is never given back.
bool BindEngine(EngineBinding& binding, int32_t browserCode) {
    binding.module.Release();
    // Only the file beside the host: no search by name.
    binding.module.Reset(LoadByFullPath(binding.enginePath));
    if (!binding.module.IsValid()) {
        ShowLoadError(LoadFailedText(), binding.enginePath.c_str());
        return false;
    }
    // Read right after the load, so that it names the file that was mapped
    // rather than one an update put there later.
    LogFormatted(kLogEngineIdentity,
                 DescribeEngineIdentity(ReadEngineIdentity(binding.enginePath)).c_str());
    // Through void(*)(): GetProcAddress's FARPROC has no real signature.
    const auto initLibrary = reinterpret_cast<InitLibraryFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(binding.module.Get(), "initLibrary")));
    if (initLibrary == nullptr) {
        ShowLoadError(EntriesMissingText(), kLibraryNotLoadedCaption);
        return false;
    }
    // An engine that reports success without the two entries the host calls
    // is treated as a failed start instead of a call through null.
    if (initLibrary(&binding.entries, sizeof(EngineEntryTable)) == 0 ||
        binding.entries.startLibrary == nullptr || binding.entries.callFunction == nullptr) {
        ShowLoadError(EntriesMissingText(), kLibraryNotLoadedCaption);
        return false;
    }
    binding.entries.startLibrary(browserCode, &hostRecord);
    return true;
}

}  // namespace

void SetUpEngineBridge(EngineBinding& binding, PumpRequestHandler pumpRequest) {
    binding.pumpRequest = std::move(pumpRequest);
    binding.hostThread = GetCurrentThreadId();
    DeliverEngineCallbacksTo(&binding);
}

void EndEngineBridge(EngineBinding& binding) {
    StopEngineCallbacks();
    binding.pumpRequest = nullptr;
}

bool LoadEngine(EngineBinding& binding, BrowserFamily caller, const std::string& addonMessage) {
    const bool firefox = caller == BrowserFamily::Firefox;
    LogFormatted("initLibrary, engine id: %d", firefox ? 1 : 0);
    binding.enginePath = GetEngineLibraryPath();
    const int32_t browserCode = firefox ? CORVANTA_BROWSER_FIREFOX : CORVANTA_BROWSER_CHROMIUM;
    binding.entries = EngineEntryTable{};
    binding.entries.tag = CORVANTA_ENGINE_TABLE_TAG;
    PreloadXmlLiteOrWarn(binding.enginePath);
    const bool loaded = BindEngine(binding, browserCode);
    // The engine may leave floating-point exception flags raised.
    _clearfp();
    binding.engineLoaded = loaded;
    if (loaded) {
        // A copy: a setAddonVersion read by a pump request during this very
        // call replaces addonMessage while the engine still holds the text.
        const std::string first = addonMessage;
        CallEngine(binding, first);
    }
    return binding.engineLoaded;
}

void ForwardToEngine(EngineBinding& binding, BrowserMessage message, BrowserFamily caller,
                     const std::string& addonMessage) {
    if (!binding.engineLoaded && !LoadEngine(binding, caller, addonMessage)) return;
    CallEngine(binding, message.Text());
}

void UnloadEngine(EngineBinding& binding) {
    if (binding.engineLoaded) {
        if (binding.module.IsValid() && binding.entries.shutdownLibrary != nullptr) {
            binding.entries.shutdownLibrary();
            binding.module.Reset();
        }
        binding.engineLoaded = false;
    }
    // Only a library that was shut down is freed; any other stays loaded to
    // the process's end, as threads of its own may still run its code.
    binding.module.Release();
    _clearfp();
}
