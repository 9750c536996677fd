// The version resource of a file and of the running executable.
#pragma once

#include <string>

// The "CorvantaInternalVersion" value of the file's version resource; empty
// when the file, its version resource or the value is missing.
std::string GetFileInternalVersion(const char* path);

// The running executable's version from a process-wide cache; never null.
// An empty version is not cached: every call reads the file again.
const char* GetHostVersion();
