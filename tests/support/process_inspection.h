// What a test can see of another process and its windows: its executable's
// name, its command line, the Explorer processes a host started, and the
// folder windows they show.
#pragma once

#include "support/browser_harness.h"

#include <windows.h>

#include <string>
#include <vector>

namespace harness {

// The executable's file name of process `pid` ("explorer.exe"); empty when
// no such process runs.
std::string ExeNameOf(DWORD pid);

// The command line of process `pid`, read from its process parameters;
// empty when it cannot be read.
std::wstring CommandLineOf(DWORD pid);

// The processes `host` started as Explorer whose command line names
// `folder` (compared without regard to case).
std::vector<DWORD> ExplorersOn(const HostProcess& host, const std::string& folder);

// A visible Explorer folder window of `pid` titled `title`, or null.
HWND FolderWindow(DWORD pid, const std::string& title);

// The top-level windows of `pid`, as "class 'title' (visible)" lines, for a
// failure message.
std::string WindowsOf(DWORD pid);

}  // namespace harness
