#include "channel/frame_reader.h"

#include "channel/framing.h"

#include <algorithm>
#include <cstring>

namespace {

// A declared length is only a claim: room for the body grows with the bytes
// that really arrive, up to this much ahead, so that a header announcing
// 2 GiB commits no memory before its body comes.
constexpr std::size_t kBodyReserveAhead = 16u << 20;

}  // namespace

void FrameReader::Feed(const char* bytes, std::size_t count, const OnFrame& onFrame) {
    while (count > 0) {
        if (bodyExpected_ == 0) {
            const std::size_t take = std::min(count, kFrameHeaderBytes - headerBytes_);
            std::memcpy(header_ + headerBytes_, bytes, take);
            headerBytes_ += take;
            bytes += take;
            count -= take;
            if (headerBytes_ < kFrameHeaderBytes) return;
            headerBytes_ = 0;
            const int32_t length = DecodeFrameHeader(header_);
            if (length <= 0) continue;
            bodyExpected_ = static_cast<std::size_t>(length);
            body_.clear();
            body_.reserve(std::min(bodyExpected_, std::max(count, kBodyReserveAhead)));
            continue;
        }
        const std::size_t take = std::min(count, bodyExpected_ - body_.size());
        body_.append(bytes, take);
        bytes += take;
        count -= take;
        if (body_.size() < bodyExpected_) return;
        IncomingFrame frame;
        frame.body.swap(body_);
        bodyExpected_ = 0;
        onFrame(std::move(frame));
    }
}
