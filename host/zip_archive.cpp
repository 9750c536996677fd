#include "host/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
// 2.0: what deflate needs; the same for stored entries keeps one value.
constexpr std::uint16_t kVersionNeeded = 20;
// Bit 11: the name is UTF-8.
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// The time in the range the MS-DOS words can hold.
ZipTime Representable(const ZipTime& time) {
    if (time.year < 1980) return ZipTime{};
    if (time.year > 2107) return ZipTime{2107, 12, 31, 23, 59, 58};
    ZipTime clamped;
    clamped.year = time.year;
    clamped.month = Clamp(time.month, 1, 12);
    clamped.day = Clamp(time.day, 1, 31);
    clamped.hour = Clamp(time.hour, 0, 23);
    clamped.minute = Clamp(time.minute, 0, 59);
    clamped.second = Clamp(time.second, 0, 59);
    return clamped;
}

}  // namespace

std::uint16_t DosTimeWord(const ZipTime& time) {
    const ZipTime t = Representable(time);
    return static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

std::uint16_t DosDateWord(const ZipTime& time) {
    const ZipTime t = Representable(time);
    return static_cast<std::uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

bool DeflateBytes(std::string_view bytes, std::string& deflated) {
    if (bytes.size() > std::numeric_limits<uInt>::max()) return false;
    z_stream stream{};
    // Negative window bits: raw deflate, as zip entries hold it.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    deflated.assign(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    // The bound holds the whole output: one call finishes.
    const int result = deflate(&stream, Z_FINISH);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

std::uint32_t ZipCrc32(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes a uInt length: long inputs go in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t length = std::min(kPiece, bytes.size() - at);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at),
                    static_cast<uInt>(length));
    }
    return static_cast<std::uint32_t>(crc);
}

bool ZipWriter::Emit(std::string_view bytes) {
    if (failed_) return false;
    if (!sink_.Write(bytes.data(), bytes.size())) {
        failed_ = true;
        return false;
    }
    written_ += bytes.size();
    return true;
}

ZipAddResult ZipWriter::Add(std::string_view name, std::string_view bytes,
                            const ZipTime& modified) {
    if (failed_ || finished_) return ZipAddResult::SinkFailed;
    if (name.empty() || name.size() > kZipLongestName) return ZipAddResult::BadName;
    if (entries_.size() >= kZipMostEntries) return ZipAddResult::TooMany;
    if (bytes.size() > kZipLargestSize) return ZipAddResult::TooLarge;
    std::string deflated;
    if (!DeflateBytes(bytes, deflated)) return ZipAddResult::DeflateFailed;
    const bool store = deflated.size() >= bytes.size();
    const std::string_view data = store ? bytes : std::string_view(deflated);
    // The central directory and the end record must fit below the limit too.
    const std::uint64_t directoryAfter =
        directorySize_ + kCentralHeaderSize + name.size() + kEndRecordSize;
    if (written_ + kLocalHeaderSize + name.size() + data.size() + directoryAfter >
        kZipLargestSize) {
        return ZipAddResult::TooLarge;
    }
    Entry entry;
    entry.name.assign(name);
    entry.method = store ? kZipStored : kZipDeflated;
    entry.time = DosTimeWord(modified);
    entry.date = DosDateWord(modified);
    entry.crc = ZipCrc32(bytes);
    entry.compressedSize = static_cast<std::uint32_t>(data.size());
    entry.size = static_cast<std::uint32_t>(bytes.size());
    entry.offset = static_cast<std::uint32_t>(written_);
    std::string header;
    Put32(header, kLocalHeaderSignature);
    Put16(header, kVersionNeeded);
    Put16(header, kUtf8NameFlag);
    Put16(header, entry.method);
    Put16(header, entry.time);
    Put16(header, entry.date);
    Put32(header, entry.crc);
    Put32(header, entry.compressedSize);
    Put32(header, entry.size);
    Put16(header, static_cast<std::uint16_t>(name.size()));
    Put16(header, 0);  // no extra field
    header += name;
    if (!Emit(header) || !Emit(data)) return ZipAddResult::SinkFailed;
    directorySize_ += kCentralHeaderSize + name.size();
    entries_.push_back(std::move(entry));
    return ZipAddResult::Added;
}

bool ZipWriter::Finish() {
    if (failed_ || finished_) return false;
    finished_ = true;
    const std::uint64_t directoryOffset = written_;
    std::string directory;
    for (const Entry& entry : entries_) {
        Put32(directory, kCentralHeaderSignature);
        Put16(directory, kVersionNeeded);  // made by: MS-DOS attributes, 2.0
        Put16(directory, kVersionNeeded);
        Put16(directory, kUtf8NameFlag);
        Put16(directory, entry.method);
        Put16(directory, entry.time);
        Put16(directory, entry.date);
        Put32(directory, entry.crc);
        Put32(directory, entry.compressedSize);
        Put32(directory, entry.size);
        Put16(directory, static_cast<std::uint16_t>(entry.name.size()));
        Put16(directory, 0);  // extra field
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk number
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, entry.offset);
        directory += entry.name;
    }
    const auto count = static_cast<std::uint16_t>(entries_.size());
    std::string end;
    Put32(end, kEndRecordSignature);
    Put16(end, 0);  // this disk
    Put16(end, 0);  // the directory's disk
    Put16(end, count);
    Put16(end, count);
    Put32(end, static_cast<std::uint32_t>(directory.size()));
    Put32(end, static_cast<std::uint32_t>(directoryOffset));
    Put16(end, 0);  // comment
    return Emit(directory) && Emit(end);
}

const char* DescribeZipAddResult(ZipAddResult result) {
    switch (result) {
        case ZipAddResult::Added: return "added";
        case ZipAddResult::SinkFailed: return "the archive could not be written";
        case ZipAddResult::TooLarge: return "too large for the archive (4 GiB)";
        case ZipAddResult::TooMany: return "the archive holds 65,535 entries";
        case ZipAddResult::BadName: return "no name the archive can hold";
        case ZipAddResult::DeflateFailed: return "the compression failed";
    }
    return "unknown";
}
