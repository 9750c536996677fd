// The frame reader over an arbitrary byte stream, cut at arbitrary points:
// the messages it hands on are exactly the frames that were whole, in order,
// and it knows whether the stream ended inside a body.
#include "channel/frame_reader.h"
#include "channel/framing.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Whole {
    std::vector<std::string> bodies;
    bool insideBody = false;
};

// The stream read in one go, header by header.
Whole WholeFrames(const std::string& stream) {
    Whole whole;
    std::size_t at = 0;
    while (at + kFrameHeaderBytes <= stream.size()) {
        const int32_t length =
            DecodeFrameHeader(reinterpret_cast<const unsigned char*>(stream.data() + at));
        at += kFrameHeaderBytes;
        if (length <= 0) continue;
        const auto size = static_cast<std::size_t>(length);
        if (stream.size() - at < size) {
            whole.insideBody = true;
            break;
        }
        whole.bodies.push_back(stream.substr(at, size));
        at += size;
    }
    return whole;
}

}  // namespace

// The first bytes choose the cuts (each one the length of the next part, 0
// meaning an empty part); the rest is the stream. Small declared lengths are
// likely from short inputs, so most inputs hold whole frames.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t cutCount = data[0] % 16;
    if (size < 1 + cutCount) return 0;
    const std::string stream(reinterpret_cast<const char*>(data + 1 + cutCount),
                             size - 1 - cutCount);

    FrameReader reader;
    std::vector<std::string> got;
    const auto collect = [&got](IncomingFrame&& frame) {
        Check(!frame.body.empty());
        got.push_back(std::move(frame.body));
    };
    std::size_t at = 0;
    for (std::size_t i = 0; i < cutCount && at <= stream.size(); ++i) {
        const std::size_t part = std::min<std::size_t>(data[1 + i], stream.size() - at);
        reader.Feed(stream.data() + at, part, collect);
        at += part;
    }
    reader.Feed(stream.data() + at, stream.size() - at, collect);

    const Whole whole = WholeFrames(stream);
    Check(got == whole.bodies);
    Check(reader.InsideBody() == whole.insideBody);
    return 0;
}
