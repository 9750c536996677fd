// The entries of the stand-in engine. One source builds every variant:
//   STANDIN_NO_SHUTDOWN  leaves the shutdownLibrary entry empty,
//   STANDIN_INIT_FAILS   makes initLibrary report failure,
//   STANDIN_NO_INIT      exports no initLibrary at all.
#include "tests/standin/standin.h"

#include <windows.h>

#include <float.h>

#include <cstring>
#include <string>

namespace standin {

EngineCallbackFn hostCallback = nullptr;
StartRecord startRecord;

unsigned RaisedFpFlags() {
    // _SW_INEXACT to _SW_INVALID; float.h hides those names in strict mode.
    constexpr unsigned kExceptionFlags = 0x1F;
    return _statusfp() & kExceptionFlags;
}

namespace {

int32_t StartLibrary(int32_t browserCode, EngineHostRecord* record) {
    startRecord.browserCode = browserCode;
    NoteStartThread();
    // Leaves the zero-divide flag raised, as engine code may; the host must
    // clear it before its next call.
    volatile double zero = 0.0;
    volatile double infinite = 1.0 / zero;
    (void)infinite;
    startRecord.fpFlagsAfterStart = RaisedFpFlags();
    hostCallback = record != nullptr ? record->callback : nullptr;
    Journal("startLibrary browserCode=" + std::to_string(browserCode));
    // The host ignores callbacks until startLibrary has returned; a test
    // checks that this event never reaches the browser.
    SendEvent("startLibrary", std::string("must not be relayed"));
    return 1;
}

int32_t CallFunction(const wchar_t* name, uintptr_t reserved1, TextBlock* block,
                     uintptr_t reserved2) {
    if (name == nullptr || std::wcscmp(name, CORVANTA_CALL_NAME) != 0 || reserved1 != 0 ||
        reserved2 != 0 || block == nullptr || block->text == nullptr) {
        Journal("callFunction with unexpected arguments");
        return 0;
    }
    HandleCall(block->text, block->length);
    return 1;
}

#ifndef STANDIN_NO_SHUTDOWN
void ShutdownLibrary() {
    RemoveHooks();
    KillTimers();
    StopSenders();
    Journal("shutdownLibrary");
}
#endif

unsigned char FillTable(EngineEntryTable* table, uint32_t size) {
    startRecord.tableSize = size;
    startRecord.tag = table != nullptr ? table->tag : 0;
    Journal("initLibrary size=" + std::to_string(size) + " tag=" + std::to_string(startRecord.tag));
    if (table == nullptr || size != sizeof(EngineEntryTable) ||
        table->tag != CORVANTA_ENGINE_TABLE_TAG) {
        return 0;
    }
    table->startLibrary = &StartLibrary;
    table->callFunction = &CallFunction;
#ifndef STANDIN_NO_SHUTDOWN
    table->shutdownLibrary = &ShutdownLibrary;
#endif
#ifdef STANDIN_INIT_FAILS
    // The entries are filled all the same: the host must not use them.
    return 0;
#else
    return 1;
#endif
}

}  // namespace
}  // namespace standin

#ifdef STANDIN_NO_INIT
// Misnamed on purpose: the host looks up "initLibrary" exactly.
extern "C" __declspec(dllexport) unsigned char InitLibrary(EngineEntryTable* table, uint32_t size) {
    return standin::FillTable(table, size);
}
#else
extern "C" __declspec(dllexport) unsigned char initLibrary(EngineEntryTable* table, uint32_t size) {
    return standin::FillTable(table, size);
}
#endif

// A reserved pointer of NULL at detach means FreeLibrary; anything else means
// the process is ending with the library still loaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) standin::Journal("attach");
    if (reason == DLL_PROCESS_DETACH) {
        standin::Journal(reserved == nullptr ? "detach freed" : "detach process exit");
    }
    return TRUE;
}
