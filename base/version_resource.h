// The version resource of a file and of the running executable.
#pragma once

#include <string>

// The "CorvantaInternalVersion" value of the file's version resource; empty
// when the file, its version resource or the value is missing.
std::string GetFileInternalVersion(const char* path);

// The fixed file version of the file's version resource as "a.b.c.d";
// empty when the file or its version resource is missing.
std::string GetFileVersionNumbers(const char* path);

// The running executable's version from a process-wide cache; never null.
// An empty version is not cached: every call reads the file again.
const char* GetHostVersion();
