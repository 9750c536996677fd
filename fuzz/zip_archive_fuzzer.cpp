// The zip writer over arbitrary entries and a sink that may refuse bytes
// part way: an archive that was finished reads back, by its end record and
// central directory, to exactly the entries added (inflated by zlib, CRC-32
// checked), and after a refused write nothing more is written.
//
// Input: one byte choosing where the sink refuses (0: never), then entries,
// each a name length byte, the name, a two-byte data length and the data.
#include "host/zip_archive.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

class LimitedSink : public ZipSink {
public:
    explicit LimitedSink(std::size_t limit) : limit_(limit) {}
    bool Write(const char* data, std::size_t size) override {
        if (refused_) std::abort();  // a write after a refusal
        if (limit_ != 0 && bytes.size() + size > limit_) {
            refused_ = true;
            return false;
        }
        bytes.append(data, size);
        return true;
    }
    std::string bytes;

private:
    std::size_t limit_;
    bool refused_ = false;
};

std::uint32_t Get16(const std::string& b, std::size_t at) {
    if (at + 2 > b.size()) std::abort();
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t Get32(const std::string& b, std::size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

std::string Inflated(const std::string& data, std::size_t size) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
    std::string out(size + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.avail_in != 0) std::abort();
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

void CheckReadsBack(const std::string& zip,
                    const std::vector<std::pair<std::string, std::string>>& added) {
    if (zip.size() < 22) std::abort();
    const std::size_t end = zip.size() - 22;
    if (Get32(zip, end) != 0x06054b50u || Get16(zip, end + 10) != added.size()) std::abort();
    std::size_t at = Get32(zip, end + 16);
    if (at + Get32(zip, end + 12) != end) std::abort();
    for (const auto& [name, bytes] : added) {
        if (Get32(zip, at) != 0x02014b50u) std::abort();
        const std::uint32_t method = Get16(zip, at + 10);
        const std::uint32_t crc = Get32(zip, at + 16);
        const std::uint32_t packed = Get32(zip, at + 20);
        const std::uint32_t size = Get32(zip, at + 24);
        const std::uint32_t nameLength = Get16(zip, at + 28);
        const std::size_t local = Get32(zip, at + 42);
        if (zip.compare(at + 46, nameLength, name) != 0) std::abort();
        at += 46 + nameLength;
        if (Get32(zip, local) != 0x04034b50u || Get16(zip, local + 26) != nameLength) std::abort();
        const std::size_t dataAt = local + 30 + nameLength + Get16(zip, local + 28);
        if (dataAt + packed > end) std::abort();
        const std::string data = zip.substr(dataAt, packed);
        const std::string read = method == kZipDeflated ? Inflated(data, size) : data;
        if (method != kZipDeflated && method != kZipStored) std::abort();
        if (read != bytes || size != bytes.size() || crc != ZipCrc32(bytes)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    LimitedSink sink(static_cast<std::size_t>(data[0]) * 37);
    ZipWriter zip(sink);
    std::vector<std::pair<std::string, std::string>> added;
    bool failed = false;
    std::size_t at = 1;
    while (at < size) {
        const std::size_t nameLength = std::min<std::size_t>(data[at++], size - at);
        std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        std::size_t length = 0;
        if (at + 2 <= size) length = data[at] | data[at + 1] << 8;
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        std::string bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const ZipAddResult result = zip.Add(name, bytes, ZipTime{2027, 1, 3, 4, 5, 6});
        if (result == ZipAddResult::Added) {
            if (failed) std::abort();
            added.emplace_back(std::move(name), std::move(bytes));
        } else if (result == ZipAddResult::SinkFailed) {
            failed = true;
        } else if (result != ZipAddResult::BadName || !name.empty()) {
            std::abort();  // nothing else can refuse entries this small
        }
    }
    // Finish fails when the sink refuses now, and always after a refusal.
    const bool finished = zip.Finish();
    if (failed && finished) std::abort();
    if (finished) CheckReadsBack(sink.bytes, added);
    return 0;
}
