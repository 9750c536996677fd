/*
 * Corvanta engine library interface ("Vorelx64.dll", 64-bit Windows).
 *
 * The native messaging host loads the engine library on the first extension
 * message meant for it and talks to it only through the entries below. An
 * engine author compiles against this header and exports one function,
 * initLibrary, by its undecorated name.
 *
 * Calling order, all on the host's single thread:
 *   1. initLibrary(table, sizeof(EngineEntryTable)): the host passes a table
 *      whose tag is CORVANTA_ENGINE_TABLE_TAG and whose entries are zero. The
 *      engine fills at least startLibrary and callFunction, and returns
 *      nonzero. A zero result means the engine cannot run; the host then
 *      reports the failure and tries again on the next message.
 *   2. startLibrary(browserCode, record): once after a successful
 *      initLibrary. browserCode is CORVANTA_BROWSER_FIREFOX or
 *      CORVANTA_BROWSER_CHROMIUM; record->callback is the host's callback.
 *      Callbacks made during initLibrary or startLibrary are ignored.
 *   3. callFunction(L"JSONFunction", 0, block, 0): once with the extension's
 *      last setAddonVersion message (an empty text of length 0 when there was
 *      none), then once per extension message the host does not answer
 *      itself. block->text is UTF-8 JSON, valid only during the call. Nothing
 *      is taken back from the call: replies travel through the callback.
 *   4. shutdownLibrary(): optional; when filled it is called when messaging
 *      ends, and the library is then freed. Without it the library stays
 *      loaded until the process exits.
 *
 * The callback, callable during callFunction and at any later time on the
 * host's thread until shutdownLibrary (from a window timer, for example: the
 * host's idle loop dispatches the thread's window messages). Never call it
 * from another thread: the host reads no input for a pump request from one
 * (its events are still sent whole, each after the message in progress).
 *   - topic "_internalPumpMessage" (exact case) asks the host to read one
 *     waiting extension message, if any, and handle it now; that may call
 *     callFunction again, nested inside the running call. The host serves at
 *     most 32 nested pump requests; a deeper one reads nothing. After the
 *     extension has ended the host (updateNative), pump requests read nothing.
 *   - any other topic sends {"topic":"<topic>", "data":"<data>"} to the
 *     extension, escaped as JSON strings. topic is narrow text passed byte for
 *     byte, so it must be UTF-8 for the browser to accept the message; data is
 *     UTF-16 (sent as UTF-8) or NULL for an empty text. Events of any size are
 *     sent whole, cut into frames the browser accepts. The host copies both
 *     texts before it returns.
 * A callback made while the host is itself inside one (from a hook or an
 * exception handler of the engine's that runs while the host measures or
 * sends an event) is sent after the event in progress; a pump request made
 * so reads nothing. Callbacks made after messaging has ended are ignored.
 */
#ifndef CORVANTA_ENGINE_H
#define CORVANTA_ENGINE_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVANTA_ENGINE_TABLE_TAG 6u
#define CORVANTA_BROWSER_FIREFOX 1
#define CORVANTA_BROWSER_CHROMIUM 5
#define CORVANTA_PUMP_TOPIC "_internalPumpMessage"
#define CORVANTA_CALL_NAME L"JSONFunction"

typedef void (*EngineCallbackFn)(const char* topic, const wchar_t* data);

/* What startLibrary receives: the host's callback comes first. */
typedef struct EngineHostRecord {
    EngineCallbackFn callback;
} EngineHostRecord;

/* A text handed to callFunction. Bytes 4 to 7 are not set. */
typedef struct TextBlock {
    int32_t length; /* bytes, without the terminating NUL */
    int32_t unused;
    const char* text; /* NUL-terminated UTF-8 */
} TextBlock;

typedef int32_t (*StartLibraryFn)(int32_t browserCode, EngineHostRecord* record);
typedef void (*ShutdownLibraryFn)(void);
typedef int32_t (*CallFunctionFn)(const wchar_t* name, uintptr_t reserved1, TextBlock* block,
                                  uintptr_t reserved2);

#pragma pack(push, 1)
/* 44 bytes, packed: the tag, then five 64-bit entries. */
typedef struct EngineEntryTable {
    uint32_t tag;
    StartLibraryFn startLibrary;       /* offset 4 */
    void* reserved12;                  /* offset 12, never read by the host */
    ShutdownLibraryFn shutdownLibrary; /* offset 20, may stay NULL */
    CallFunctionFn callFunction;       /* offset 28 */
    void* reserved36;                  /* offset 36, never read by the host */
} EngineEntryTable;
#pragma pack(pop)

typedef unsigned char (*InitLibraryFn)(EngineEntryTable* table, uint32_t size);

/* The layout the host and every engine agree on, checked where compiled. */
#ifdef __cplusplus
#define CORVANTA_LAYOUT_CHECK static_assert
#else
#define CORVANTA_LAYOUT_CHECK _Static_assert
#endif
CORVANTA_LAYOUT_CHECK(sizeof(EngineEntryTable) == 44, "entry table is 44 packed bytes");
CORVANTA_LAYOUT_CHECK(offsetof(EngineEntryTable, startLibrary) == 4, "startLibrary at 4");
CORVANTA_LAYOUT_CHECK(offsetof(EngineEntryTable, reserved12) == 12, "entry at 12");
CORVANTA_LAYOUT_CHECK(offsetof(EngineEntryTable, shutdownLibrary) == 20, "shutdownLibrary at 20");
CORVANTA_LAYOUT_CHECK(offsetof(EngineEntryTable, callFunction) == 28, "callFunction at 28");
CORVANTA_LAYOUT_CHECK(offsetof(EngineEntryTable, reserved36) == 36, "entry at 36");
CORVANTA_LAYOUT_CHECK(offsetof(TextBlock, length) == 0, "length at 0");
CORVANTA_LAYOUT_CHECK(offsetof(TextBlock, text) == 8, "text address at 8");
CORVANTA_LAYOUT_CHECK(sizeof(TextBlock) == 16, "text block is 16 bytes");
#undef CORVANTA_LAYOUT_CHECK

#ifdef __cplusplus
}
#endif

#endif
