#include "host/support_archive_contents.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string CompactTime(const ZipTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

void AddLine(std::string& text, const std::string& line) { text += line + "\r\n"; }

}  // namespace

std::string ArchiveFileName(const ZipTime& now, int attempt) {
    std::string name = "corvanta-support-" + CompactTime(now);
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name + ".zip";
}

std::string ArchiveEntryName(const std::vector<std::string_view>& parts) {
    std::string name;
    for (const std::string_view part : parts) {
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

std::vector<DumpFile> NewestDumps(std::vector<DumpFile> dumps, std::size_t count) {
    std::sort(dumps.begin(), dumps.end(), [](const DumpFile& a, const DumpFile& b) {
        if (a.writeTime != b.writeTime) return a.writeTime > b.writeTime;
        return a.name > b.name;
    });
    if (dumps.size() > count) dumps.resize(count);
    return dumps;
}

std::string DescribeReadError(unsigned long error) {
    const std::string number = " (Windows error " + std::to_string(error) + ")";
    switch (error) {
        case 32:
        case 33: return "another program holds it open without sharing it" + number;
        case 5: return "access denied" + number;
        case 2:
        case 3: return "not there" + number;
        default: return "could not be read" + number;
    }
}

std::string FormatLocalTime(const ZipTime& t) {
    return std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
           TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

std::string FormatArchiveReadme(const ArchiveRecord& record) {
    std::string text;
    AddLine(text, "Corvanta support archive");
    AddLine(text, "Made at " + record.madeAt + " by " + record.hostPath + " (version " +
                      record.hostVersion + ") with --collect.");
    AddLine(text, "");
    AddLine(text, std::string(kArchiveStatusName) + ": the --status report.");
    AddLine(text, std::string(kArchiveSystemName) +
                      ": the Windows version, the browsers' versions, the engine library.");
    AddLine(text, "<version>/: the logs and the newest crash dumps of each version folder.");
    AddLine(text, std::string(kArchiveTemporaryFolder) +
                      "/<version>/: the logs of the host updates' updaters.");
    AddLine(text, "");
    AddLine(text, "Collected:");
    for (const CollectedFile& file : record.collected) {
        std::string line = "  " + file.entryName;
        if (!file.sourcePath.empty()) line += "  from " + file.sourcePath;
        AddLine(text, line + " (" + std::to_string(file.size) + " bytes)");
    }
    AddLine(text, "");
    AddLine(text, "Not collected:");
    if (record.leftOut.empty()) AddLine(text, "  (nothing)");
    for (const LeftOutPart& part : record.leftOut) {
        AddLine(text, "  " + part.what + ": " + part.reason);
    }
    return text;
}

std::string HexText(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::string FormatSystemFacts(const SystemFacts& facts) {
    std::string text;
    AddLine(text, "Host: version " + facts.hostVersion + ", " + facts.hostPath);
    AddLine(text, "Windows: " + facts.windowsVersion);
    AddLine(text, "Browsers (as the registry tells them):");
    for (const BrowserVersion& browser : facts.browsers) {
        AddLine(text, "  " + browser.browser + ": " +
                          (browser.version.empty() ? std::string("not found")
                                                   : browser.version + " (" + browser.where + ")"));
    }
    const EngineFacts& engine = facts.engine;
    AddLine(text, "Engine library:");
    if (engine.path.empty()) {
        AddLine(text, "  (no version folder)");
        return text;
    }
    AddLine(text, "  Path: " + engine.path);
    if (!engine.present) {
        AddLine(text, "  (not there)");
        return text;
    }
    AddLine(text, "  File version: " +
                      (engine.fileVersion.empty() ? std::string("(none)") : engine.fileVersion));
    AddLine(text, "  Size: " + std::to_string(engine.size) + " bytes");
    AddLine(text, "  SHA-256: " +
                      (engine.sha256.empty() ? "(" + engine.readProblem + ")" : engine.sha256));
    AddLine(text, "  Signer: " + engine.signer);
    return text;
}
