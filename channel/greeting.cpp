#include "channel/greeting.h"

#include "base/paths.h"
#include "base/version_resource.h"
#include "channel/browser_output.h"
#include "channel/message_texts.h"

#include <windows.h>

#include <shlwapi.h>

#include <string>

void AnnounceHost(BrowserOutput& output, bool terminate) {
    const std::string version = GetHostVersion();
    WriteBrowserMessage(output, terminate, BuildHostVersionMessage(version).c_str());
    const std::string engineFile = GetEngineLibraryPath();
    if (PathFileExistsA(engineFile.c_str())) {
        SendStatus(output, terminate, 0, version.c_str());
    } else {
        WriteBrowserMessage(output, terminate, "{\"topic\":\"getDLL\", \"x64\": true}");
    }
}
