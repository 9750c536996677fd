#include "host/entry.h"

#include "base/elevated_run.h"
#include "base/log.h"
#include "base/log_texts.h"
#include "base/messaging_host.h"
#include "base/process_arguments.h"
#include "base/system_library.h"
#include "base/paths.h"
#include "base/version_resource.h"
#include "channel/browser_output.h"
#include "channel/browser_pipes.h"
#include "channel/greeting.h"
#include "engine/engine_bridge.h"
#include "host/support_archive.h"
#include "installation/deployment.h"
#include "updates/engine_update.h"
#include "product_files/leftover_files.h"
#include "status/status_check.h"
#include "uninstall/uninstall.h"
#include "updates/version_pruning.h"
#include "messaging/pump_loop.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();

// Per-monitor DPI awareness, for SetProcessDpiAwareness.
constexpr int kPerMonitorDpiAware = 2;

// The records of messaging mode are made here, once, and handed to what
// needs them. The pipes are taken first, before anything can start a
// process or load a library.
void RunMessagingMode() {
    BrowserPipes pipes = TakeBrowserPipes();
    BrowserOutput output(std::move(pipes.output));
    MessagingHost host;
    host.output = &output;
    EngineBinding engine;
    BrowserInputReader input(std::move(pipes.input));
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
// Argument 0 of `args` is the module's own file: started from a console as
// "corvanta-chrome-plugin", the text it was started by names no file.
void RetryElevated(const ArgumentVector& args, BrowserFamily family) {
    LogMessage(kLogDeployRetryElevated);
    const std::string parameters = BuildRetryParameters(family, HasSwitch(args, "--win32"));
    if (RunElevated(args.values[0], parameters, ElevatedStart::Detached).started) return;
    MessageBoxA(nullptr,
                "The installation of the advanced functions for Corvanta was not complete. "
                "Please try again.",
                "Error", MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
}

// The folders earlier host updates ran their updaters from. Done by the
// installing starts only: a messaging host must answer its browser at once,
// and every host update runs one of these (its updater), so the updater of
// each update removes those of the updates before it.
void RemoveOldUpdaters(const std::string& temporary) {
    const UpdaterFolderRemoval removal =
        RemoveOldUpdaterFolders(temporary, GetFileInternalVersion(GetModulePath().c_str()));
    for (const std::string& folder : removal.removed) {
        LogFormatted(kLogRemovedOldUpdaterFolder, folder.c_str());
    }
    for (const std::string& detail : removal.left)
        LogError(kErrorOldUpdaterFolderLeft, detail.c_str());
}

// 1 when a host update's deployment (--update) failed, so that the host
// that started it learns so from the exit code.
int RunDeployment(const ArgumentVector& args, LaunchMode mode) {
    if (mode == CMD_UPDATE) LogMessage("Plugin launched with CMD_UPDATE mode");
    // The image an uninstall run from the deployed copy left behind.
    const std::string temporary = GetTemporaryFolder();
    if (!temporary.empty()) {
        RemoveAbandonedUninstallImages(temporary);
        RemoveOldUpdaters(temporary);
    }
    DeployOptions options;
    options.sourcePath = args.values[0];
    options.family = InstallFamily(args);
    const bool deployed = DeployHost(options, mode == CMD_INSTALL);
    // A host update deploys with "--update": the old version folders go.
    if (deployed && mode == CMD_UPDATE) {
        PruneOldVersions(GetFileInternalVersion(options.sourcePath.c_str()));
    }
    if (deployed) return 0;
    if (mode == CMD_UPDATE) return 1;
    RetryElevated(args, options.family);
    return 0;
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
    const ArgumentVector args = ProgramArguments();
    const LaunchMode mode = ClassifyLaunch(args);
    LogMessage((kLogCommandLine + BuildCommandLineText(ProcessArguments())).c_str());
    switch (mode) {
        case CMD_TEST: RaiseAccessViolation(); break;
        case CMD_NATIVE: RunMessagingMode(); break;
        case CMD_INSTALL:
        case CMD_UPDATE: exitCode = RunDeployment(args, mode); break;
        case CMD_UPDATE_MANIFEST: RunManifestUpdate(args); break;
        case CMD_UNINSTALL: exitCode = RunUninstall(args); break;
        case CMD_STATUS: exitCode = RunStatusCheck(); break;
        case CMD_COLLECT: exitCode = RunCollect(args); break;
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
