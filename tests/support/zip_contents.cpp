#include "support/zip_contents.h"

#include "support/browser_harness.h"
#include "support/installation_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zipcheck {

namespace {

std::string Quoted(const std::string& unixPath) { return "'" + unixPath + "'"; }

}  // namespace

ZipContents ReadZipWithPython(const std::string& zipPath,
                              const std::vector<std::string>& hashFiles) {
    ZipContents contents;
    const std::string out = harness::MakeTestFolder("zip-contents") + "\\contents.json";
    const std::string script = harness::SourceDir() + "\\tests\\support\\zip_contents.py";
    std::string command = "/usr/bin/python3 " + Quoted(install::UnixPathOf(script)) + " " +
                          Quoted(install::UnixPathOf(zipPath));
    std::map<std::string, std::string> byUnixPath;
    for (const std::string& file : hashFiles) {
        const std::string unixPath = install::UnixPathOf(file);
        byUnixPath[unixPath] = file;
        command += " --hash " + Quoted(unixPath);
    }
    command += " --out " + Quoted(install::UnixPathOf(out));
    install::RunShell(command);
    const std::string text = harness::ReadFileBytes(out);
    EXPECT_FALSE(text.empty()) << "zip_contents.py wrote nothing: " << command;
    if (text.empty()) return contents;
    const nlohmann::json json = nlohmann::json::parse(text);
    contents.opened = json["opened"];
    contents.error = json["error"];
    contents.whole = json["whole"];
    for (const auto& item : json["entries"]) {
        ZipEntry entry;
        entry.method = item["method"];
        entry.flags = item["flags"];
        entry.size = item["size"];
        entry.sha256 = item["sha256"];
        entry.text = item["text"];
        const std::string name = item["name"];
        contents.order.push_back(name);
        contents.entries[name] = entry;
    }
    for (const auto& [unixPath, hash] : json["hashes"].items()) {
        contents.hashes[byUnixPath[unixPath]] = hash;
    }
    return contents;
}

std::vector<std::string> EntryNames(const ZipContents& contents) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : contents.entries) names.push_back(name);
    return names;
}

}  // namespace zipcheck
