#include "channel/browser_pipes.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>

namespace {

constexpr std::array<DWORD, 3> kStandardHandles = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                                   STD_ERROR_HANDLE};

bool IsHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A private duplicate of `original`; a process without the handle gets back
// what it had, unowned. A handle that cannot be duplicated gives none.
UniqueHandle PrivateCopy(HANDLE original) {
    if (!IsHandle(original)) return UniqueHandle(original);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return UniqueHandle();
    }
    return UniqueHandle(copy);
}

HANDLE RuntimeHandle(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Descriptors 0, 1 and 2 on the null device; the handles they held (at the
// start, the standard handles) are closed by the runtime.
void PointDescriptorsAtNul() {
    const int nul = _open("nul", _O_RDWR | _O_BINARY);
    if (nul < 0) return;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (descriptor != nul) _dup2(nul, descriptor);
    }
    // Without any standard handle the null device may itself be 0, 1 or 2.
    if (nul > 2) _close(nul);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

}  // namespace

BrowserPipes TakeBrowserPipes() {
    std::array<HANDLE, 3> originals{};
    std::array<bool, 3> runtimeHeld{};
    for (std::size_t i = 0; i < originals.size(); ++i) {
        originals[i] = GetStdHandle(kStandardHandles[i]);
        runtimeHeld[i] = !IsHandle(originals[i]);
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
            runtimeHeld[i] = runtimeHeld[i] || RuntimeHandle(descriptor) == originals[i];
    }
    BrowserPipes pipes;
    pipes.input = PrivateCopy(originals[0]);
    pipes.output = PrivateCopy(originals[1]);
    PointDescriptorsAtNul();
    for (std::size_t i = 0; i < originals.size(); ++i) {
        SetStdHandle(kStandardHandles[i], RuntimeHandle(static_cast<int>(i)));
        // A standard handle that no descriptor held is the host's alone to
        // close (once, when two of them are the same handle).
        bool closedBefore = false;
        for (std::size_t j = 0; j < i; ++j)
            closedBefore = closedBefore || originals[j] == originals[i];
        if (!runtimeHeld[i] && !closedBefore) CloseHandle(originals[i]);
    }
    return pipes;
}
