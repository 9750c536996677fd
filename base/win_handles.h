// Move-only owners for the Win32 handles the host holds: one template, with
// a small traits type per kind of handle that says which value means "none"
// and how the handle is given back.
#pragma once

#include <windows.h>

#include <utility>

template <typename Traits>
class UniqueResource {
public:
    using Value = typename Traits::Value;

    UniqueResource() = default;
    explicit UniqueResource(Value value) : value_(value) {}
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueResource() { Reset(); }

    bool IsValid() const { return Traits::IsValid(value_); }
    Value Get() const { return value_; }
    Value Release() { return std::exchange(value_, Traits::None()); }
    // For the calls that hand a new handle back through a pointer; whatever
    // was owned is given back first.
    Value* Put() {
        Reset();
        return &value_;
    }
    // Gives back what is owned and takes `value`. The result of the call that
    // gave the handle back (true when nothing was owned).
    bool Reset(Value value = Traits::None()) {
        bool closed = true;
        if (IsValid()) closed = Traits::Close(value_);
        value_ = value;
        return closed;
    }

private:
    Value value_ = Traits::None();
};

// A kernel handle: a file, a process, a thread, an event, a mutex, a token.
// Valid means neither NULL nor INVALID_HANDLE_VALUE.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value None() { return nullptr; }
    static bool IsValid(Value value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
    static bool Close(Value value) { return CloseHandle(value) != FALSE; }
};

// A directory search of FindFirstFile.
struct FindHandleTraits {
    using Value = HANDLE;
    static Value None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Value value) { return value != INVALID_HANDLE_VALUE && value != nullptr; }
    static bool Close(Value value) { return FindClose(value) != FALSE; }
};

// A loaded module (a library or a data-file mapping of an executable).
struct ModuleTraits {
    using Value = HMODULE;
    static Value None() { return nullptr; }
    static bool IsValid(Value value) { return value != nullptr; }
    static bool Close(Value value) { return FreeLibrary(value) != FALSE; }
};

// An open registry key.
struct RegistryKeyTraits {
    using Value = HKEY;
    static Value None() { return nullptr; }
    static bool IsValid(Value value) { return value != nullptr; }
    static bool Close(Value value) { return RegCloseKey(value) == ERROR_SUCCESS; }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueFindHandle = UniqueResource<FindHandleTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueHKey = UniqueResource<RegistryKeyTraits>;
// An event is a kernel handle; the name says what the owner holds.
using UniqueEvent = UniqueResource<KernelHandleTraits>;
