// An engine event streamed into the frame writer gives the frames of the
// whole message built at once, its topic repaired to UTF-8, for any topic
// bytes and any UTF-16 data (control characters, quotes, lone and split
// surrogates) and any block size of the topic.
#include "channel/framing.h"
#include "engine/event_text.h"

#include "tests/reference/utf16_to_utf8.h"
#include "tests/reference/utf8_repair.h"
#include "tests/reference/whole_text_event.h"
#include "tests/reference/whole_text_frames.h"

#include <cstdlib>
#include <string>

namespace {

using reference::BuildEventMessage;
using reference::EscapeJsonText16;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// Byte 0: block size; byte 1: topic length; then the topic; the rest is the
// data, two bytes per code unit.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t block = data[0] % 64 + 1;
    const std::size_t topicLength = std::min<std::size_t>(data[1], size - 2);
    const std::string topic(reinterpret_cast<const char*>(data + 2), topicLength);
    // The engine's data ends at its first NUL.
    std::u16string units;
    for (std::size_t i = 2 + topicLength; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        units += unit;
    }

    std::string streamed;
    WellFormedFrameWriter writer(
        [&streamed](FrameBuffer& frames, bool) { streamed += frames.View(); });
    StreamEventMessage(topic, units.c_str(), writer, block);
    writer.Finish();

    std::string utf8;
    reference::AppendUtf8(EscapeJsonText16(units), utf8);
    const std::string repairedTopic = reference::RepairUtf8(topic);
    Check(streamed ==
          reference::WholeTextFrames(BuildEventMessage(EscapeJsonText(repairedTopic), utf8)));
    return 0;
}
