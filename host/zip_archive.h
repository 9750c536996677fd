// The zip container of the support archive ("--collect"): local headers,
// the entries' data (deflated by zlib, or stored when deflating would not
// make them smaller), the central directory and its end record. Pure: the
// bytes go to a sink, never to a HANDLE.
//
// No Zip64: an entry, and the whole archive, stay below 4 GiB, and there
// are at most 65,535 entries; an entry that would cross a limit is refused
// and the archive stays valid without it. Names are UTF-8 (the language
// encoding flag is set) with '/' between folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the archive's bytes go, in order. False when they did not all go.
class ZipSink {
public:
    virtual ~ZipSink() = default;
    virtual bool Write(const char* data, std::size_t size) = 0;
};

// Local time of a file, as the zip headers keep it (MS-DOS date and time:
// even seconds, years 1980 to 2107).
struct ZipTime {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The MS-DOS time and date words of `time`; a time before 1980 is taken as
// 1980-01-01 00:00:00, one after 2107 as 2107-12-31 23:59:58, and fields
// out of their ranges as the nearest value in range.
std::uint16_t DosTimeWord(const ZipTime& time);
std::uint16_t DosDateWord(const ZipTime& time);

// The zip format's method numbers.
constexpr std::uint16_t kZipStored = 0;
constexpr std::uint16_t kZipDeflated = 8;

// The limits of a zip without Zip64 records.
constexpr std::uint64_t kZipLargestSize = 0xFFFFFFFEu;
constexpr std::size_t kZipMostEntries = 0xFFFF;
constexpr std::size_t kZipLongestName = 0xFFFF;

// Raw deflate (no zlib or gzip wrapper) of `bytes` at zlib's default level;
// false when zlib fails.
bool DeflateBytes(std::string_view bytes, std::string& deflated);

// The CRC-32 of the zip format (zlib's).
std::uint32_t ZipCrc32(std::string_view bytes);

enum class ZipAddResult {
    Added,
    SinkFailed,  // the sink refused bytes: the archive is broken, nothing more is written
    TooLarge,    // the entry or the archive would pass 4 GiB
    TooMany,     // 65,535 entries already
    BadName,     // empty or longer than 65,535 bytes
    DeflateFailed,
};

class ZipWriter {
public:
    explicit ZipWriter(ZipSink& sink) : sink_(sink) {}

    // Appends one file. Every result but Added leaves the archive as it was
    // (except SinkFailed, after which every call fails).
    ZipAddResult Add(std::string_view name, std::string_view bytes, const ZipTime& modified);

    // Writes the central directory and the end record; false when the sink
    // failed now or before. Nothing may be added afterwards.
    bool Finish();

    std::size_t EntryCount() const { return entries_.size(); }

private:
    struct Entry {
        std::string name;
        std::uint16_t method = kZipStored;
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };
    bool Emit(std::string_view bytes);

    ZipSink& sink_;
    std::vector<Entry> entries_;
    std::uint64_t written_ = 0;
    std::uint64_t directorySize_ = 0;  // the central directory of the entries so far
    bool failed_ = false;
    bool finished_ = false;
};

// Short words for a result other than Added, for the archive's own list of
// what it holds.
const char* DescribeZipAddResult(ZipAddResult result);
