#include "host/zip_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

class StringSink : public ZipSink {
public:
    bool Write(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

// Takes `limit` bytes, then refuses.
class FailingSink : public ZipSink {
public:
    explicit FailingSink(std::size_t limit) : limit_(limit) {}
    bool Write(const char* data, std::size_t size) override {
        ++calls;
        if (bytes.size() + size > limit_) return false;
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
    int calls = 0;

private:
    std::size_t limit_;
};

std::uint32_t Get16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
std::uint32_t Get32(const std::string& b, std::size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

std::string Inflate(const std::string& deflated, std::size_t size) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    std::string out(size + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the deflate stream";
    inflateEnd(&stream);
    return out;
}

struct ReadEntry {
    std::string name;
    std::uint32_t method = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uint32_t date = 0;
    std::string bytes;
};

// Reads the archive the way an unzipper does: the end record, then each
// central entry, then its local header, checked against each other; the
// data inflated by zlib and its CRC-32 compared with zlib's.
std::vector<ReadEntry> ReadArchive(const std::string& zip) {
    std::vector<ReadEntry> entries;
    EXPECT_GE(zip.size(), 22u);
    if (zip.size() < 22) return entries;
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(Get32(zip, end), 0x06054b50u);
    const std::uint32_t count = Get16(zip, end + 10);
    EXPECT_EQ(Get16(zip, end + 8), count);
    const std::uint32_t directorySize = Get32(zip, end + 12);
    std::size_t at = Get32(zip, end + 16);
    EXPECT_EQ(at + directorySize, end) << "the directory ends at the end record";
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(Get32(zip, at), 0x02014b50u);
        ReadEntry entry;
        entry.flags = Get16(zip, at + 8);
        entry.method = Get16(zip, at + 10);
        entry.time = Get16(zip, at + 12);
        entry.date = Get16(zip, at + 14);
        const std::uint32_t crc = Get32(zip, at + 16);
        const std::uint32_t packed = Get32(zip, at + 20);
        const std::uint32_t size = Get32(zip, at + 24);
        const std::uint32_t nameLength = Get16(zip, at + 28);
        const std::size_t skip = Get16(zip, at + 30) + Get16(zip, at + 32);
        const std::size_t local = Get32(zip, at + 42);
        entry.name = zip.substr(at + 46, nameLength);
        at += 46 + nameLength + skip;
        EXPECT_EQ(Get32(zip, local), 0x04034b50u);
        EXPECT_EQ(Get16(zip, local + 6), entry.flags);
        EXPECT_EQ(Get16(zip, local + 8), entry.method);
        EXPECT_EQ(Get32(zip, local + 14), crc);
        EXPECT_EQ(Get32(zip, local + 18), packed);
        EXPECT_EQ(Get32(zip, local + 22), size);
        EXPECT_EQ(zip.substr(local + 30, Get16(zip, local + 26)), entry.name);
        const std::string data =
            zip.substr(local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28), packed);
        entry.bytes = entry.method == kZipDeflated ? Inflate(data, size) : data;
        EXPECT_EQ(entry.bytes.size(), size);
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.data()),
                        static_cast<uInt>(entry.bytes.size())),
                  crc)
            << entry.name;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(29);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

const ZipTime kTime{2026, 12, 31, 23, 59, 58};

TEST(ZipWriter, AnEmptyArchiveIsTheEndRecordAlone) {
    StringSink sink;
    ZipWriter zip(sink);
    ASSERT_TRUE(zip.Finish());
    EXPECT_EQ(sink.bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(ReadArchive(sink.bytes).empty());
}

struct EntryCase {
    const char* what;
    std::string name;
    std::string bytes;
    std::uint32_t method;
};

// Every kind of content reads back whole; text is deflated, what deflate
// cannot shrink (nothing, a few bytes, noise) is stored.
TEST(ZipWriter, EntriesReadBackWholeThroughZlib) {
    std::string log;
    for (int i = 0; i < 2000; ++i) log += "2027-01-03 04:00:00 [1234] Received message: ping\r\n";
    const std::vector<EntryCase> cases = {
        {"empty file", "empty.txt", "", kZipStored},
        {"a few bytes", "short.txt", "abc", kZipStored},
        {"a log", "2.0.2/native-corvanta.log", log, kZipDeflated},
        {"noise", "2.0.2/crashdumps/x.dmp", RandomBytes(70000), kZipStored},
        {"NUL bytes", "zeros.bin", std::string(100000, '\0'), kZipDeflated},
        {"UTF-8 name", "temp/\xc3\xa9t\xc3\xa9/log.txt", "x", kZipStored},
    };
    StringSink sink;
    ZipWriter zip(sink);
    for (const EntryCase& c : cases) {
        EXPECT_EQ(zip.Add(c.name, c.bytes, kTime), ZipAddResult::Added) << c.what;
    }
    ASSERT_TRUE(zip.Finish());
    const std::vector<ReadEntry> read = ReadArchive(sink.bytes);
    ASSERT_EQ(read.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(read[i].name, cases[i].name);
        EXPECT_EQ(read[i].bytes, cases[i].bytes);
        EXPECT_EQ(read[i].method, cases[i].method);
        EXPECT_EQ(read[i].flags, 0x0800u) << "UTF-8 names";
        EXPECT_EQ(read[i].time, (23u << 11) | (59u << 5) | 29u);
        EXPECT_EQ(read[i].date, (46u << 9) | (12u << 5) | 31u);
    }
}

TEST(ZipWriter, RefusedEntriesLeaveAValidArchive) {
    StringSink sink;
    ZipWriter zip(sink);
    EXPECT_EQ(zip.Add("", "no name", kTime), ZipAddResult::BadName);
    EXPECT_EQ(zip.Add(std::string(kZipLongestName + 1, 'n'), "long name", kTime),
              ZipAddResult::BadName);
    EXPECT_EQ(zip.Add("kept.txt", "kept", kTime), ZipAddResult::Added);
    EXPECT_EQ(zip.Add(std::string(kZipLongestName, 'n'), "longest name", kTime),
              ZipAddResult::Added);
    ASSERT_TRUE(zip.Finish());
    const std::vector<ReadEntry> read = ReadArchive(sink.bytes);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].bytes, "kept");
    EXPECT_EQ(read[1].name.size(), kZipLongestName);
}

TEST(ZipWriter, NothingFollowsAFailedWrite) {
    // Fails inside the first entry's data, then inside the directory.
    for (const std::size_t limit : {std::size_t{20}, std::size_t{40}}) {
        SCOPED_TRACE(limit);
        FailingSink sink(limit);
        ZipWriter zip(sink);
        const ZipAddResult first = zip.Add("a.txt", "data", kTime);
        if (first == ZipAddResult::Added) {
            EXPECT_FALSE(zip.Finish());
        } else {
            EXPECT_EQ(first, ZipAddResult::SinkFailed);
            const int calls = sink.calls;
            EXPECT_EQ(zip.Add("b.txt", "more", kTime), ZipAddResult::SinkFailed);
            EXPECT_FALSE(zip.Finish());
            EXPECT_EQ(sink.calls, calls) << "no write after the failure";
        }
    }
}

TEST(ZipWriter, NothingIsAddedAfterTheEnd) {
    StringSink sink;
    ZipWriter zip(sink);
    ASSERT_TRUE(zip.Finish());
    EXPECT_NE(zip.Add("late.txt", "late", kTime), ZipAddResult::Added);
    EXPECT_FALSE(zip.Finish());
    EXPECT_EQ(sink.bytes.size(), 22u);
}

struct TimeCase {
    ZipTime time;
    std::uint16_t timeWord;
    std::uint16_t dateWord;
};

TEST(DosTime, WordsAndTheirRanges) {
    const TimeCase cases[] = {
        {{1980, 1, 1, 0, 0, 0}, 0, (1 << 5) | 1},
        {{2027, 1, 3, 4, 43, 35}, (4 << 11) | (43 << 5) | 17, (47 << 9) | (1 << 5) | 3},
        {{1979, 12, 31, 23, 59, 59}, 0, (1 << 5) | 1},  // before the format's first day
        {{2108, 1, 1, 0, 0, 0}, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
        {{2027, 13, 0, 24, 60, 61}, (23 << 11) | (59 << 5) | 29, (47 << 9) | (12 << 5) | 1},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.time.year);
        EXPECT_EQ(DosTimeWord(c.time), c.timeWord);
        EXPECT_EQ(DosDateWord(c.time), c.dateWord);
    }
}

TEST(ZipCrc32, MatchesTheFormatsCheckValue) {
    EXPECT_EQ(ZipCrc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(ZipCrc32(""), 0u);
}

}  // namespace
