// Opening and reading the host keys in each place a browser looks for them.
#pragma once

#include "base/win_handles.h"
#include "registration/host_keys.h"

#include <windows.h>

#include <string>

// The predefined key the place lies under.
HKEY KeyPlaceRoot(KeyPlace place);

// The view flag that reaches the place from this 64-bit process: none for
// the user's hive and the machine's native view, KEY_WOW64_32KEY for the
// machine's 32-bit view. Every open, create and delete of a key in that view
// must carry it.
REGSAM KeyPlaceView(KeyPlace place);

// Opens `subkey` in the place with `access` (the view flag is added here).
LONG OpenHostKeyIn(KeyPlace place, const std::string& subkey, REGSAM access, UniqueHKey& key);

// The value `name` of the opened key when it is a REG_SZ text, whole and
// up to its terminator; false when it is missing or of another type.
bool ReadTextValue(HKEY key, const char* name, std::string& value);
// The same for the key's default value.
bool ReadDefaultText(HKEY key, std::string& value);
