// The support archive ("--collect"), pure: its file name, the names of its
// entries, which crash dumps go in, and the texts it carries besides the
// collected files (what the machine runs, and the list of what was taken and
// what was not, with why).
#pragma once

#include "host/zip_archive.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What "--collect" says on standard output or in its box, before the
// archive's path or the reason it was not written, and its log lines.
constexpr char kCollectWrittenText[] = "Support archive written: ";
constexpr char kCollectFailedText[] = "The support archive could not be written: ";
constexpr char kLogCollectWritten[] = "Support archive written: %s";
constexpr char kErrorCollectFailed[] = "Support archive not written: %s";

// The newest dumps taken from each crashdumps folder.
constexpr std::size_t kDumpsCollected = 3;

// The archive's texts of its own.
constexpr char kArchiveReadmeName[] = "README.txt";
constexpr char kArchiveStatusName[] = "status.txt";
constexpr char kArchiveSystemName[] = "system.txt";
// The entries of the updaters' folders of the temporary folder go below it.
constexpr char kArchiveTemporaryFolder[] = "temp";

// "corvanta-support-YYYYMMDD-HHMMSS.zip"; from the second attempt on (a file
// of that name is there already) "-<attempt>" before ".zip".
std::string ArchiveFileName(const ZipTime& now, int attempt);

// The entry name of a file below a folder of the archive: the parts joined
// by '/' ("2.0.2", "crashdumps", "x.dmp" -> "2.0.2/crashdumps/x.dmp").
std::string ArchiveEntryName(const std::vector<std::string_view>& parts);

struct DumpFile {
    std::string name;  // file name, UTF-8
    std::uint64_t writeTime = 0;
};

// The `count` newest of `dumps`, newest first: a later write time, and at
// the same time the greater name.
std::vector<DumpFile> NewestDumps(std::vector<DumpFile> dumps, std::size_t count);

// Why a file could not be read, from its Windows error: another program's
// hold (32, 33), no access (5), nothing there (2, 3), else the number.
std::string DescribeReadError(unsigned long error);

// A file the archive took.
struct CollectedFile {
    std::string entryName;
    std::string sourcePath;  // empty for the archive's own texts
    std::uint64_t size = 0;
};

// Something that belongs in the archive and is not in it.
struct LeftOutPart {
    std::string what;  // a path, or a few words ("the product folder")
    std::string reason;
};

struct ArchiveRecord {
    std::string hostVersion;
    std::string hostPath;
    std::string madeAt;  // local time, "YYYY-MM-DD HH:MM:SS"
    std::vector<CollectedFile> collected;
    std::vector<LeftOutPart> leftOut;
};

// "YYYY-MM-DD HH:MM:SS".
std::string FormatLocalTime(const ZipTime& time);

// The README of the archive: what made it, what each part is, every file
// taken (entry, source, size) and every part left out with why. CR LF.
std::string FormatArchiveReadme(const ArchiveRecord& record);

// A browser's version where the registry tells it.
struct BrowserVersion {
    std::string browser;  // "Chrome", "Edge", "Firefox"
    std::string where;    // the key and value read, empty when none had it
    std::string version;  // empty when no key had it
};

// What the engine library beside the newest version is, file by file.
struct EngineFacts {
    std::string path;  // empty without a version folder
    bool present = false;
    std::string fileVersion;  // "a.b.c.d" of the fixed version info, or empty
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex, empty when it could not be read
    std::string readProblem;
    std::string signer;  // the name its signature gives, or "not signed"
};

struct SystemFacts {
    std::string hostVersion;
    std::string hostPath;
    std::string windowsVersion;  // "major.minor.build" and the service pack text, if any
    std::vector<BrowserVersion> browsers;
    EngineFacts engine;
};

// system.txt: the host, Windows, the browsers and the engine. CR LF.
std::string FormatSystemFacts(const SystemFacts& facts);

// Lower-case hex of `bytes`.
std::string HexText(std::string_view bytes);
