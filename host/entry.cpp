#include "host/entry.h"

#include "base/console_output.h"
#include "base/elevated_run.h"
#include "base/log.h"
#include "base/log_line.h"
#include "base/log_texts.h"
#include "base/paths.h"
#include "base/process_arguments.h"
#include "base/system_library.h"
#include "base/version_resource.h"
#include "channel/browser_pipes.h"
#include "host/crash_dump_history.h"
#include "host/support_archive.h"
#include "host/usage_text.h"
#include "installation/deployment.h"
#include "installation/deployment_layout.h"
#include "installation/install_result.h"
#include "messaging/browser_connection.h"
#include "messaging/pump_loop.h"
#include "product_files/leftover_files.h"
#include "status/status_check.h"
#include "uninstall/uninstall.h"
#include "updates/version_pruning.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();

// Per-monitor DPI awareness, for SetProcessDpiAwareness.
constexpr int kPerMonitorDpiAware = 2;

// The pipes are taken first, before anything can start a process or load a
// library, and the connection reads the browser's input from then on: its
// first message waits for nothing but the start-up below.
void RunMessagingMode() {
    BrowserConnection connection(TakeBrowserPipes());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EnableDpiAwareness();
    RunBrowserConnection(connection);
    CoUninitialize();
    // The connection goes with this frame, after COM: it unloads the engine.
}

// A failed hand-started installation runs the same executable again,
// elevated, with "--update"; that instance reports failures in dialogs, and
// its exit code is this one's. Argument 0 of `args` is the module's own
// file: started from a console as "corvanta-chrome-plugin", the text it was
// started by names no file.
int RetryElevated(const ArgumentVector& args, BrowserFamily family) {
    LogMessage(kLogDeployRetryElevated);
    const std::string parameters = BuildRetryParameters(family, HasSwitch(args, "--win32"));
    const ElevatedRun run =
        RunElevated(args.values[0], parameters, ElevatedStart::ReportedByCaller);
    // Its boxes wait for the user, for as long as the user takes.
    if (run.started) return static_cast<int>(WaitForExitCode(run, INFINITE));
    MessageBoxA(nullptr,
                "The installation of the advanced functions for Corvanta was not complete. "
                "Please try again.",
                "Error", MB_ICONERROR | MB_SYSTEMMODAL | MB_SETFOREGROUND);
    return 1;
}

// The line a hand-started installation ends with on the console it was
// started from; without one (started from Explorer) nothing is shown beyond
// the boxes.
void PrintInstallResult(const DeployOptions& options, InstallOutcome outcome) {
    InstallResult result;
    result.outcome = outcome;
    result.family = options.family;
    result.version = GetFileInternalVersion(options.sourcePath.c_str());
    if (const auto productFolder = GetProductDataFolder()) {
        result.folder =
            MakeDeploymentLayout(*productFolder, result.version, options.family).deploymentFolder;
    }
    result.logPath = GetModuleFolder() + "\\" + kLogFileName;
    WriteToConsole(InstallResultLine(result) + "\r\n");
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

// A hand-started installation retries elevated only when the retry would
// run as this same user (base/elevation_choice.h); the run that reports the
// failure is the retry, or else this one.
RetryChoice ChooseInstallRetry(LaunchMode mode) {
    if (mode != CMD_INSTALL) return {};
    return ChooseElevatedRetry(OwnTokenKind());
}

// 0 when the deployment was done; else 1, or the elevated retry's own code.
// A host update learns from it whether its deployment (--update) failed.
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
    const RetryChoice retry = ChooseInstallRetry(mode);
    const bool deployed = DeployHost(options, retry.retry);
    // A host update deploys with "--update": the old version folders go.
    if (deployed && mode == CMD_UPDATE) {
        PruneOldVersions(GetFileInternalVersion(options.sourcePath.c_str()));
    }
    if (deployed) {
        if (mode == CMD_INSTALL) PrintInstallResult(options, InstallOutcome::Installed);
        return 0;
    }
    if (retry.retry) {
        const int code = RetryElevated(args, options.family);
        PrintInstallResult(options, code == 0 ? InstallOutcome::InstalledAsAdministrator
                                              : InstallOutcome::NotInstalled);
        return code;
    }
    if (mode == CMD_INSTALL) {
        LogFormatted(kLogNoElevatedRetry, retry.reason);
        PrintInstallResult(options, InstallOutcome::NotInstalled);
    }
    return 1;
}

// 1 when the deployment failed.
int RunManifestUpdate(const ArgumentVector& args) {
    LogMessage("Plugin launched in update mode via manifest");
    DeployOptions options;
    options.sourcePath = args.values[0];
    options.family = std::strstr(args.values[0], "-firefox-") != nullptr ? BrowserFamily::Firefox
                                                                         : BrowserFamily::Chromium;
    return DeployHost(options, false) ? 0 : 1;
}

// "--version" and "--help": the console, or a box when there is none (a
// shortcut's command line). A reader that has gone wanted no more.
void PrintText(const std::string& text) {
    if (WriteToConsole(text) == ConsoleWrite::NoConsole)
        MessageBoxA(nullptr, text.c_str(), "Corvanta", MB_OK | MB_ICONINFORMATION);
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
    if (mode != CMD_NATIVE) RemoveSetAsideUninstallImages();
    ReportCrashDumpsAtStart();
    switch (mode) {
        case CMD_TEST: RaiseAccessViolation(); break;
        case CMD_NATIVE: RunMessagingMode(); break;
        case CMD_INSTALL:
        case CMD_UPDATE: exitCode = RunDeployment(args, mode); break;
        case CMD_UPDATE_MANIFEST: exitCode = RunManifestUpdate(args); break;
        case CMD_UNINSTALL: exitCode = RunUninstall(args); break;
        case CMD_STATUS: exitCode = RunStatusCheck(); break;
        case CMD_COLLECT: exitCode = RunCollect(args); break;
        case CMD_VERSION: PrintText(VersionText(GetHostVersion()) + "\r\n"); break;
        case CMD_HELP: PrintText(UsageText(GetHostVersion())); break;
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
