#include "product_files/product_entries.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EntryCase {
    const char* name;
    bool isDirectory;
    bool holdsDeployedHost;
    ProductEntry kind;
};

TEST(ProductEntries, OnlyWhatTheProductWrites) {
    const EntryCase cases[] = {
        {"2.0.2", true, false, ProductEntry::VersionFolder},
        {"2.0\xC3\xA9", true, true, ProductEntry::VersionFolder},
        {"2.0\xC3\xA9", true, false, ProductEntry::Foreign},
        {"2.0.2", false, false, ProductEntry::Foreign},  // a file named like a version
        {"firefox", true, false, ProductEntry::RestoreFolder},
        {"Firefox", true, false, ProductEntry::RestoreFolder},
        {"firefox", false, false, ProductEntry::Foreign},
        {"crashdumps", true, false, ProductEntry::CrashDumps},
        {"corvanta-native-manifest.json", false, false, ProductEntry::Manifest},
        {"corvanta-native-manifest-fx.json", false, false, ProductEntry::Manifest},
        {"CORVANTA-NATIVE-MANIFEST.JSON", false, false, ProductEntry::Manifest},
        {"corvanta-native-manifest.json.tmp", false, false, ProductEntry::Manifest},
        {"corvanta-native-manifest.json", true, false, ProductEntry::Foreign},
        {"corvanta-native-manifest.json.bak", false, false, ProductEntry::Foreign},
        {"corvanta-chrome-plugin.exe", false, false, ProductEntry::RestoredHost},
        {"corvanta-chrome-plugin.exe.tmp", false, false, ProductEntry::RestoredHost},
        // The earlier layout's host at the root keeps its engine there, with
        // the staging names of received files and the engines set aside.
        {"Vorelx64.dll", false, false, ProductEntry::RestoredHost},
        {"vorelx64.DLL", false, false, ProductEntry::RestoredHost},
        {"Vorelx64.dll.4242-0.old", false, false, ProductEntry::RestoredHost},
        {"Vorelx64.dll.4242.new", false, false, ProductEntry::RestoredHost},
        {"corvanta-chrome-plugin.exe.4242.new", false, false, ProductEntry::RestoredHost},
        {"Vorelx64.dll.old", false, false, ProductEntry::Foreign},
        {"Vorelx64.dll.x1.new", false, false, ProductEntry::Foreign},
        {"Vorelx64.dll.new", false, false, ProductEntry::Foreign},
        {"Vorelx64.dll", true, false, ProductEntry::Foreign},
        {"native-corvanta.log", false, false, ProductEntry::HostLog},
        {"notes.txt", false, false, ProductEntry::Foreign},
        {"backup", true, false, ProductEntry::Foreign},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyProductEntry(c.name, c.isDirectory, c.holdsDeployedHost), c.kind)
            << c.name << (c.isDirectory ? " (folder)" : " (file)");
    }
}

TEST(ProgramFiles, ImagesLibrariesAndTheirTemporaryNames) {
    for (const char* name : {"corvanta-chrome-plugin.exe", "Vorelx64.dll", "VORELX64.DLL",
                             "corvanta-chrome-plugin.exe.tmp", "x.TMP"}) {
        EXPECT_TRUE(IsProgramFileName(name)) << name;
    }
    for (const char* name : {"native-corvanta.log", "corvanta-native-manifest.json", "exe", "a.dmp",
                             "corvanta-chrome-plugin.exe.partial", ""}) {
        EXPECT_FALSE(IsProgramFileName(name)) << name;
    }
}

}  // namespace
