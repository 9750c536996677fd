/*
 * Makes a copy of the host that has no version resource. Three nested enumerations, over types,
 * names and languages, collect the other resources into one vector, whose address travels through
 * the callbacks' LONG_PTR. The update then drops all resources of the copy and writes the
 * collected ones back.
 */
#include "support/unversioned_host.h"

#include "support/browser_harness.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace harness {
namespace {

// One resource of an executable, kept to be written back.
struct Resource {
    std::string type, name;  // "#<id>" for numeric ones
    WORD language = 0;
    std::string data;
};

// A numeric id is a small integer stored in the pointer and must not be read as text. It becomes a
// form such as "#24", which UpdateResourceA accepts as a name.
std::string ResourceKey(LPCSTR id) {
    return IS_INTRESOURCE(id) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id)) : id;
}

BOOL CALLBACK KeepResource(HMODULE m, LPCSTR type, LPCSTR name, WORD language, LONG_PTR out) {
    // RT_VERSION is a numeric id, so comparing pointers is enough. Returning TRUE continues the
    // enumeration; FALSE would end it.
    if (type == RT_VERSION) return TRUE;
    HRSRC found = FindResourceExA(m, type, name, language);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(m, found)));
    // Copies the bytes, since the locked data is gone once the module is freed.
    reinterpret_cast<std::vector<Resource>*>(out)->push_back(
        {ResourceKey(type), ResourceKey(name), language,
         std::string(bytes, SizeofResource(m, found))});
    return TRUE;
}

BOOL CALLBACK KeepResourceName(HMODULE m, LPCSTR type, LPSTR name, LONG_PTR out) {
    EnumResourceLanguagesA(m, type, name, KeepResource, out);
    return TRUE;
}

BOOL CALLBACK KeepResourceType(HMODULE m, LPSTR type, LONG_PTR out) {
    EnumResourceNamesA(m, type, KeepResourceName, out);
    return TRUE;
}

// Every resource of `exe` but its version resource.
std::vector<Resource> ResourcesOtherThanVersion(const std::string& exe) {
    std::vector<Resource> kept;
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(module, nullptr);
    if (module == nullptr) return kept;
    EnumResourceTypesA(module, KeepResourceType, reinterpret_cast<LONG_PTR>(&kept));
    // The module must be released before the update, which rewrites the same file.
    FreeLibrary(module);
    return kept;
}

}  // namespace

std::string CopyHostWithoutVersion(const std::string& folder) {
    const std::string exe = CopyHost(folder);
    const std::vector<Resource> kept = ResourcesOtherThanVersion(exe);
    EXPECT_FALSE(kept.empty()) << "the host's templates and manifest are missing";
    // TRUE discards the existing resources, so whatever is not written back below is lost.
    HANDLE update = BeginUpdateResourceA(exe.c_str(), TRUE);
    EXPECT_NE(update, nullptr) << "BeginUpdateResourceA: " << GetLastError();
    for (const Resource& r : kept) {
        EXPECT_TRUE(UpdateResourceA(update, r.type.c_str(), r.name.c_str(), r.language,
                                    const_cast<char*>(r.data.data()),
                                    static_cast<DWORD>(r.data.size())))
            << "UpdateResourceA " << r.type << "/" << r.name << ": " << GetLastError();
    }
    // FALSE commits the changes; TRUE would throw them away.
    EXPECT_TRUE(EndUpdateResourceA(update, FALSE)) << "EndUpdateResourceA: " << GetLastError();
    DWORD ignored = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(exe.c_str(), &ignored), 0u) << "the copy still has a version";
    return exe;
}

}  // namespace harness
