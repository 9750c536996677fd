// Texts of the diagnostic log that its readers look for: the support staff
// reading a customer's log, and the tests of the real executable, which
// include this header to find the lines the host writes.
#pragma once

#include <string_view>

// Lines are printf formats where they hold a '%'; LogTextPrefix gives the
// fixed text before the first conversion, which every such line begins with.

// An error line: this prefix, the text, this end (base/log.h: LogError).
constexpr char kErrorLinePrefix[] = "\n**** Error: ";
constexpr char kErrorLineEnd[] = " \n";

// The one error line of another form: a failed elevated run ends without
// the space.
constexpr char kElevatedRunFailedLine[] =
    "\n**** Error: Error during the execution the elevated process: %d\n";
// Logged with ShellExecute's code before either outcome of an elevated run.
constexpr char kElevatedRunCode[] = "Execution code is: %d";
// The exit code of an elevated run that was waited for (1 when it did not
// end in time).
constexpr char kLogElevatedRunEnded[] = "The elevated process ended with exit code %lu";
// A job that failed without administrator rights is not retried elevated,
// and why (base/elevation_choice.h).
constexpr char kLogNoElevatedRetry[] = "No elevated retry: %s";

// Plain lines (LogMessage, LogFormatted).
constexpr char kLogClosing[] = "Closing...";
constexpr char kLogTerminateCommand[] = "Got 'terminate' command.";
constexpr char kLogWrongBrowserPipe[] = "Wrong browserPipeFD.";
constexpr char kLogPeekNamedPipeFailed[] = "!PeekNamedPipe - error 0x%lx";
// The first write to the browser that failed; nothing more is written and
// the messaging loop ends.
constexpr char kLogBrowserWriteFailed[] = "!WriteFile to browser - error 0x%lx";
constexpr char kLogCommandLine[] = "With command line: ";
constexpr char kLogTargetFamily[] = "Target engine is: %s";
constexpr char kLogCopyingMyself[] = "Copying myself...";
constexpr char kLogTargetIsSource[] =
    "Target Native host is the source file itself, nothing to copy.";
constexpr char kLogTargetExists[] = "Target Native host already exists, nothing to copy.";
constexpr char kLogCreatedDirectory[] = "Created directory with result: %d";
constexpr char kLogExtractingManifest[] = "Extracting manifest...";
constexpr char kLogExtractingFailed[] = "Extracting failed";
constexpr char kLogWrittenBytes[] = "Written %d bytes";
constexpr char kLogDone[] = "Done";
constexpr char kLogWritingRegistry[] = "Writing registry...";
constexpr char kLogDeployRetryElevated[] =
    "Failed to deploy with default permissions, trying to execute as admin.";
constexpr char kLogSavingToFile[] = "Saving to file: %s";
constexpr char kLogUpdatingEngine[] = "Updating %s...";
constexpr char kLogRestoredEngine[] = "Restored %s from %s";
constexpr char kLogObtainedTempFolder[] = "Obtained temp folder: %s";
constexpr char kLogExecuting[] = "Executing %s";
constexpr char kLogUpdaterWait[] = "and wait %d seconds";
constexpr char kLogUpdaterTimeout[] = "Timeout. Terminating child process...";
constexpr char kLogUpdaterFinished[] = "Child process successfully finished with code: %d";
constexpr char kLogDowngrading[] = "Downgrading to the previous version of updater";
constexpr char kLogPatchingFirefoxRegistry[] = "Patching registry for Firefox...";
constexpr char kLogRemovedOldVersionFolder[] = "Removed old version folder: %s";
constexpr char kLogRemovedOldUpdaterFolder[] = "Removed old updater folder: %s";
constexpr char kLogUninstallRetryElevated[] =
    "Failed to uninstall with default permissions, trying to execute as admin.";
constexpr char kLogNothingToRemove[] = "Nothing to remove in %s";
constexpr char kLogRemoved[] = "Removed %s";
constexpr char kLogLeftRegistryKey[] =
    "Left registry key %s: its value names %s, not a manifest in %s";
constexpr char kLogUninstallFinished[] = "Uninstall finished with exit code %d";
constexpr char kLogStatus[] = "Status: %s";
// Written before the next line that goes in after lines were dropped because
// the log could not be opened for a while (another program held it).
constexpr char kLogLinesLost[] =
    "%llu log lines were lost: the log file could not be opened (error %lu)";

// The texts of error lines (LogError).
constexpr char kErrorVersionNotUsable[] = "The version \"%s\" cannot be used as a folder name.";
constexpr char kErrorFailedToCopyExecutable[] =
    "Failed to copy new executable to the deployment folder.";
constexpr char kErrorFailedToExtractManifest[] = "Failed to extract manifest.";
constexpr char kErrorResourceFileNotLoaded[] = "Failed to load resource string from file.";
constexpr char kErrorResourceNotInFile[] =
    "Failed to find resource in file - using the fallback strategy.";
constexpr char kErrorMalformedJson[] = "Malformed JSON";
constexpr char kErrorFailedToOpenForSaving[] = "Failed to open file for saving";
constexpr char kErrorNoSystemFunction[] = "The system library %s has no function %s";
constexpr char kErrorLeft[] = "Left %s";
// An elevated uninstall that does nothing for the instance that started it,
// and why.
constexpr char kErrorElevatedRequestRefused[] = "Elevated uninstall refused: %s";
constexpr char kErrorEngineNotSaved[] = "%s not saved.";
constexpr char kErrorEngineUpdateFailed[] = "updateDLL failed";
constexpr char kErrorFailedToReplace[] = "Failed to replace %s (error %lu)";
constexpr char kErrorOldVersionFolderLeft[] = "Old version folder left: %s";
constexpr char kErrorOldVersionFoldersKept[] = "Old version folders kept: %s";
constexpr char kErrorOldUpdaterFolderLeft[] = "Old updater folder left: %s";
constexpr char kErrorPublisherCheckFailed[] = "Publisher check failed (%s), file deleted: %s";
constexpr char kErrorEngineNotRestored[] = "Publisher check failed (%s), %s not restored from %s";
constexpr char kErrorTokenMissing[] = "The token 'data' cannot be found";
constexpr char kErrorVersionNotAFolderName[] = "Version \"%s\" is not a valid folder name";
// An operation on one of the product's files still refused after the
// retries: what, the file(s), the time waited, the Windows error number.
constexpr char kErrorFileStillHeld[] = "Could not %s %s, still refused after %lu ms (error %lu)";

// The uninstall's reasons for a folder left whole (its report and log):
// a process runs the file, or some other program holds it open.
constexpr char kTextInUseByBrowser[] =
    " is in use, so its folder was left whole (a browser runs this host)";
constexpr char kTextHeldOpen[] = " is held open by another program, so its folder was left whole";
constexpr char kErrorNoRoamingFolder[] =
    "The roaming application-data folder is not available: nothing is installed or changed.";

// The text of `format` before its first conversion ("Saving to file: " for
// "Saving to file: %s"); all of it when it has none.
constexpr std::string_view LogTextPrefix(std::string_view format) {
    return format.substr(0, format.find('%'));
}
