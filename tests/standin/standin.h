// The stand-in engine library: what its pieces share.
#pragma once

#include "engine/corvanta_engine.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace standin {

// Appends one line to "standin-engine.log" beside the library, so a test can
// see the calls even after the host has gone.
void Journal(const std::string& line);

// The host's callback, or null before startLibrary.
extern EngineCallbackFn hostCallback;

// Sends an event through the host's callback; `utf8Data` becomes UTF-16.
void SendEvent(const std::string& topic, const std::string& utf8Data);
void SendEvent(const std::string& topic, const std::wstring& data);
void SendNullEvent(const std::string& topic);

// What the host handed to startLibrary and initLibrary.
struct StartRecord {
    int browserCode = -1;
    unsigned tableSize = 0;
    unsigned tag = 0;
    // Floating-point exception flags as startLibrary left them, and as the
    // first callFunction found them (the host clears them in between).
    unsigned fpFlagsAfterStart = 0;
    unsigned fpFlagsAtFirstCall = 0;
};

// The raised floating-point exception flags (_SW_ZERODIVIDE and the rest).
unsigned RaisedFpFlags();
extern StartRecord startRecord;

// Handles one callFunction text (each text is recorded, JSON with a "cmd"
// member is acted on).
void HandleCall(const char* text, int length);

// The commands that reach for the standard handles (standin_stdio.cpp).
void SpawnSleeper(const nlohmann::json& command);
void UseStandardHandles();

// Stops the timers the commands set (before the library goes away).
void KillTimers();

// Notes the thread startLibrary runs on, the one the host calls from.
void NoteStartThread();
// Whether the calling thread is that one.
bool OnStartThread();

// Points the host executable's import of `function` (WriteFile,
// WideCharToMultiByte or the runtime's exit) at a hook that, for
// the next `shots` calls on the host's thread (or on any thread), first
// calls back into the host (tests/standin/standin_hooks.cpp).
void InstallHook(const std::string& function, const std::string& topic, const std::string& data,
                 int shots, bool anyThread);
// Puts the host's imports back, before the library goes away.
void RemoveHooks();
// Stops the threads the "threads" command started and waits for them.
void StopSenders();

}  // namespace standin
