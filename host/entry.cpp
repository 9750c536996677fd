#include "host/entry.h"

#include "base/elevated_run.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/messaging_host.h"
#include "base/process_arguments.h"
#include "base/system_library.h"
#include "base/paths.h"
#include "base/version_resource.h"
#include "channel/greeting.h"
#include "engine/engine_bridge.h"
#include "installation/deployment.h"
#include "updates/engine_update.h"
#include "uninstall/leftover_files.h"
#include "status/status_check.h"
#include "uninstall/uninstall.h"
#include "updates/version_pruning.h"
#include "messaging/pump_loop.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

namespace {

using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();

// Per-monitor DPI awareness, for SetProcessDpiAwareness.
constexpr int kPerMonitorDpiAware = 2;

// The records of messaging mode are made here, once, and handed to what
// needs them.
void RunMessagingMode() {
    MessagingHost host;
    EngineBinding engine;
    BrowserInputReader input;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EnableDpiAwareness();
    SetUpEngineBridge(engine, [&host, &engine, &input] { ServePumpRequest(host, engine, input); });
    // Before the announcement, which asks for an engine when none is there.
    RestoreInterruptedEngineUpdate();
    AnnounceHost(host);
    // Engines replaced while some host had them loaded, now free, and what
    // killed updates left.
    RemoveEngineUpdateLeftovers();
    RunMessageLoop(host, engine, input);
    CoUninitialize();
    // The engine goes only after COM is gone.
    UnloadEngine(engine, host);
    // The records go with this frame; an engine thread may still call back.
    EndEngineBridge(engine);
}

// A failed hand-started installation runs the same executable again,
// elevated, with "--update"; that instance reports failures in dialogs.
void RetryElevated(const ArgumentVector& args, BrowserFamily family) {
    LogMessage(kLogDeployRetryElevated);
    const std::string parameters = BuildRetryParameters(family, HasSwitch(args, "--win32"));
    if (RunElevated(args.values[0], parameters, ElevatedStart::Detached).started) return;
    MessageBoxA(nullptr,
                "The installation of the advanced functions for Corvanta was not complete. "
                "Please try again.",
                "Error", MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
}

void RunDeployment(const ArgumentVector& args, LaunchMode mode) {
    if (mode == CMD_UPDATE) LogMessage("Plugin launched with CMD_UPDATE mode");
    // The image an uninstall run from the deployed copy left behind.
    const std::string temporary = GetTemporaryFolder();
    if (!temporary.empty()) RemoveAbandonedUninstallImages(temporary);
    DeployOptions options;
    options.sourcePath = args.values[0];
    options.family = InstallFamily(args);
    const bool deployed = DeployHost(options, mode == CMD_INSTALL);
    // A host update deploys with "--update": the old version folders go.
    if (deployed && mode == CMD_UPDATE) {
        PruneOldVersions(GetFileInternalVersion(options.sourcePath.c_str()));
    }
    if (deployed || mode == CMD_UPDATE) return;
    RetryElevated(args, options.family);
}

void RunManifestUpdate(const ArgumentVector& args) {
    LogMessage("Plugin launched in update mode via manifest");
    DeployOptions options;
    options.sourcePath = args.values[0];
    options.family = std::strstr(args.values[0], "-firefox-") != nullptr ? BrowserFamily::Firefox
                                                                         : BrowserFamily::Chromium;
    DeployHost(options, false);
}

// The fault of a write to address zero, which no handler catches: the crash
// dump filter takes it.
void RaiseAccessViolation() {
    volatile int* nowhere = nullptr;
    *nowhere = 0;
}

}  // namespace

int RunHost() {
    int exitCode = 0;
    const ArgumentVector args = ProcessArguments();
    const LaunchMode mode = ClassifyLaunch(args);
    LogMessage((kLogCommandLine + BuildCommandLineText(args)).c_str());
    switch (mode) {
        case CMD_TEST: RaiseAccessViolation(); break;
        case CMD_NATIVE: RunMessagingMode(); break;
        case CMD_INSTALL:
        case CMD_UPDATE: RunDeployment(args, mode); break;
        case CMD_UPDATE_MANIFEST: RunManifestUpdate(args); break;
        case CMD_UNINSTALL: exitCode = RunUninstall(args); break;
        case CMD_STATUS: exitCode = RunStatusCheck(); break;
    }
    return exitCode;
}

void EnableDpiAwareness() {
    // Shcore is no KnownDLL: System32's copy only. Neither library is freed:
    // the process keeps its DPI setting.
    SetProcessDpiAwarenessFn setAwareness = nullptr;
    if (ResolveSystemFunction(L"Shcore.dll", "SetProcessDpiAwareness", setAwareness)) {
        setAwareness(kPerMonitorDpiAware);
        return;
    }
    SetProcessDPIAwareFn setAware = nullptr;
    if (ResolveSystemFunction(L"user32.dll", "SetProcessDPIAware", setAware)) setAware();
}
