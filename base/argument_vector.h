// An argument vector and the switches in it. Pure text logic.
#pragma once

// The arguments as the runtime split them; argument 0 is the program path
// (base/process_arguments.h tells which).
struct ArgumentVector {
    int count = 0;
    const char* const* values = nullptr;
};

// True when an argument with index 1 or higher equals `text` exactly.
bool HasSwitch(const ArgumentVector& args, const char* text);

// The argument after the first one (index 1 or higher) that equals `name`;
// null when there is none or nothing follows it.
const char* SwitchValue(const ArgumentVector& args, const char* name);
