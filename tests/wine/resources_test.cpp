// What the host executable carries: its application manifest and version
// resource, read back through the Win32 resource and version APIs.
#include "support/browser_harness.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace harness;

std::string ResourceText(HMODULE module, LPCSTR type, LPCSTR name) {
    HRSRC found = FindResourceExA(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(module, found)) : "";
}

class HostResources : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(HostExePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(HostResources, ManifestRunsAsInvokerWithCommonControls6) {
    const std::string manifest = ResourceText(module_, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
    EXPECT_NE(manifest.find(R"(requestedExecutionLevel level="asInvoker")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
              std::string::npos);
}

TEST_F(HostResources, BothManifestTemplatesAreNeutralTextResources) {
    for (int id : {101, 102}) {
        const std::string text = ResourceText(module_, "TEXT", MAKEINTRESOURCEA(id));
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_EQ(text.find('\0'), std::string::npos) << id;
        EXPECT_NE(text.find("\"EXE_PATH\""), std::string::npos) << id;
    }
}

// The fixed fields and "FileVersion" are what Windows shows and records
// (Explorer, a crash report); the host reads the two strings.
TEST(HostVersionResource, OneBlockWithTheVersionInEveryField) {
    const std::string path = HostExePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    auto value = [&info](const char* name) -> std::string {
        void* data = nullptr;
        UINT length = 0;
        const std::string query = std::string("\\StringFileInfo\\000004b0\\") + name;
        return VerQueryValueA(info.data(), query.c_str(), &data, &length) && length
                   ? static_cast<const char*>(data)
                   : "";
    };
    EXPECT_EQ(value("CorvantaInternalVersion"), "2.0.2");
    EXPECT_EQ(value("ProductVersion"), "2.0.2");
    EXPECT_EQ(value("FileVersion"), "2.0.2");

    void* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &translation, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(*static_cast<DWORD*>(translation), 0x04B00000u);  // language 0, code page 1200

    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // 2.0.2 is 2,0,2,0: two 16-bit numbers in each half.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00020000u);
}

}  // namespace
