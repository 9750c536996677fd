// Which entries of the product folder are the product's, which registry
// values name one of its manifests, and which files show that a host is
// running from a folder: what the uninstall may remove, and what the pruning
// of old version folders and the clean-up of leftovers may touch.
#pragma once

#include <string>
#include <string_view>

// What an entry directly inside the product folder is.
enum class ProductEntry {
    VersionFolder,  // a deployment: a version-named folder, or one holding the deployed host
    RestoreFolder,  // "firefox": the Firefox host of the earlier single-folder layout
    CrashDumps,     // "crashdumps", beside a host of the earlier layout
    Manifest,       // a host manifest the deployment wrote, or its temporary file
    RestoredHost,   // the Chromium host of the earlier layout, its engine, or the temporary,
                    // staging and set-aside copies of either
    HostLog,        // the log of a host of the earlier layout
    Foreign,        // not written by this product: left alone
};

// `holdsDeployedHost`: the folder holds a file named like the deployed
// executable (a deployment whose version is not dotted decimal).
ProductEntry ClassifyProductEntry(std::string_view name, bool isDirectory, bool holdsDeployedHost);

// A file that a running host keeps open as its image or its engine: an
// executable, a library, or a temporary name of either (the host renamed
// itself to ".tmp" to be replaced while running).
bool IsProgramFileName(std::string_view name);
