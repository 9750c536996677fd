// Move-only owners for the Win32 handles the host holds.
#pragma once

#include <windows.h>

#include <utility>

// Owns a kernel handle. Valid means neither NULL nor INVALID_HANDLE_VALUE.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    HANDLE Release() { return std::exchange(handle_, nullptr); }
    void Reset(HANDLE handle = nullptr) {
        if (IsValid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

// Owns an open registry key.
class UniqueHKey {
public:
    UniqueHKey() = default;
    UniqueHKey(const UniqueHKey&) = delete;
    UniqueHKey& operator=(const UniqueHKey&) = delete;
    ~UniqueHKey() { Reset(); }

    HKEY* Put() {
        Reset();
        return &key_;
    }
    HKEY Get() const { return key_; }
    // Returns the status of RegCloseKey, or ERROR_SUCCESS when nothing was open.
    LONG Reset() {
        LONG status = ERROR_SUCCESS;
        if (key_ != nullptr) status = RegCloseKey(key_);
        key_ = nullptr;
        return status;
    }

private:
    HKEY key_ = nullptr;
};

// Owns a loaded module (a library or a data-file mapping of an executable).
class UniqueModule {
public:
    UniqueModule() = default;
    explicit UniqueModule(HMODULE module) : module_(module) {}
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;
    UniqueModule(UniqueModule&& other) noexcept : module_(other.Release()) {}
    UniqueModule& operator=(UniqueModule&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueModule() { Reset(); }

    bool IsValid() const { return module_ != nullptr; }
    HMODULE Get() const { return module_; }
    HMODULE Release() { return std::exchange(module_, nullptr); }
    void Reset(HMODULE module = nullptr) {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = module;
    }

private:
    HMODULE module_ = nullptr;
};
