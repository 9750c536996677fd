/*
 * One version string, read once, feeds both the greeting and the status that may follow.
 */
#include "channel/greeting.h"

#include "base/paths.h"
#include "base/version_resource.h"
#include "channel/browser_output.h"
#include "channel/message_texts.h"

#include <windows.h>

#include <shlwapi.h>

#include <string>

void AnnounceHost(MessagingHost& host) {
    const std::string version = GetHostVersion();
    WriteBrowserMessage(host, BuildHostVersionMessage(version).c_str());
    const std::string engineFile = GetEngineLibraryPath();
    // Presence alone decides: nothing is loaded here, so status 0 does not prove the engine
    // starts.
    if (PathFileExistsA(engineFile.c_str())) {
        SendStatus(host, 0, version.c_str());
    } else {
        WriteBrowserMessage(host, "{\"topic\":\"getDLL\", \"x64\": true}");
    }
}
