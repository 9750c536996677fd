#include "channel/text_frames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kEscapedBudget =
    kBrowserFrameLimit - kChunkPrefix.size() - kChunkSuffix.size();

void StoreFrameHeader(char* at, uint32_t bodyLength) {
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i) {
        at[i] = static_cast<char>((bodyLength >> (8 * i)) & 0xFF);
    }
}

// Whether a unit is ASCII that neither escaping changes: 0x20 to 0x7F, no
// double quote, no backslash. Such a unit is its own byte on the wire.
bool IsPlain(char16_t unit) { return unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\'; }

// Narrows the plain units at the start of the NUL-terminated `from` (at most
// `count`) into `to`, and returns how many there were: the text's NUL is not
// plain, so the run ends at it. May store up to 16 bytes past them
// (FrameBuffer::kSlackBytes).
//
// The text's length is not known ahead: the engine's text is read once,
// here, rather than once to count it and again to convert it. The wide reads
// are of aligned 16-byte blocks, and a block is read only when the unit
// before it is not the NUL: the block's first unit is then the text's, and
// the block lies within that unit's page. Bytes past the NUL in the NUL's
// own block may be read, and no sanitizer is to check them.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize_address))
#endif
std::size_t
NarrowPlainRun(const char16_t* from, std::size_t count, char* to) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // One unit at a time up to a block's start (all the way, for a text
    // whose units are not even 2-byte aligned).
    while (i < count && reinterpret_cast<std::uintptr_t>(from + i) % 16 != 0) {
        if (!IsPlain(from[i])) return i;
        to[i] = static_cast<char>(from[i]);
        ++i;
    }
    // Then 16 units at a time: packed to bytes with unsigned saturation (a
    // unit from 0x100 up becomes 0xFF, one from 0x8000 up 0x00, neither
    // plain), then checked as bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (count - i >= 16) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
        // A NUL in the first block: the second may lie past the text.
        const bool ends = _mm_movemask_epi8(_mm_cmpeq_epi16(a, zero)) != 0;
        const __m128i b =
            ends ? zero : _mm_load_si128(reinterpret_cast<const __m128i*>(from + i + 8));
        const __m128i bytes = _mm_packus_epi16(a, b);
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash));
        // Signed: 0x20 to 0x7F pass, 0x80 and up are negative.
        const __m128i printable = _mm_cmpgt_epi8(bytes, below);
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bytes);
        if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask));
        i += 16;
    }
#endif
    while (i < count && IsPlain(from[i])) {
        to[i] = static_cast<char>(from[i]);
        ++i;
    }
    return i;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-8 bytes of the character that starts at `at` (a unit from 0x80
// up, of a NUL-terminated text: the unit after it may be read), and the
// units it takes.
std::size_t EncodeCharacter(const char16_t* at, char bytes[4], std::size_t& units) {
    char32_t c = at[0];
    units = 1;
    if (IsHighSurrogate(at[0]) && IsLowSurrogate(at[1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (at[1] - 0xDC00);
        units = 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Bytes of the well-formed UTF-8 sequence a lead byte opens.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

WellFormedFrameWriter::WellFormedFrameWriter(Sink sink, FrameBuffer first)
    : sink_(std::move(sink)), frame_(std::move(first)) {}

void WellFormedFrameWriter::StartFrame() {
    if (!frame_.bytes) frame_.bytes.reset(new char[FrameBuffer::kCapacity]);
    char* const begin = frame_.bytes.get();
    std::memcpy(begin + kFrameHeaderBytes, kChunkPrefix.data(), kChunkPrefix.size());
    to_ = begin + kFrameHeaderBytes + kChunkPrefix.size();
    source_ = 0;
    escaped_ = 0;
}

void WellFormedFrameWriter::EndFrame(bool last) {
    char* const begin = frame_.bytes.get();
    std::memcpy(to_, kChunkSuffix.data(), kChunkSuffix.size());
    to_ += kChunkSuffix.size();
    StoreFrameHeader(begin, static_cast<uint32_t>(to_ - begin - kFrameHeaderBytes));
    if (last) {
        StoreFrameHeader(to_, static_cast<uint32_t>(kEndFrameBody.size()));
        std::memcpy(to_ + kFrameHeaderBytes, kEndFrameBody.data(), kEndFrameBody.size());
        to_ += kFrameHeaderBytes + kEndFrameBody.size();
    }
    frame_.size = static_cast<std::size_t>(to_ - begin);
    to_ = nullptr;
    sink_(frame_, last);
}

void WellFormedFrameWriter::Put(const char* wire, std::size_t wireBytes, std::size_t sourceBytes) {
    if (to_ == nullptr) {
        StartFrame();
    } else if (source_ + sourceBytes > kMaxPieceBytes || escaped_ + wireBytes > kEscapedBudget) {
        EndFrame(false);
        StartFrame();
    }
    std::memcpy(to_, wire, wireBytes);
    to_ += wireBytes;
    source_ += sourceBytes;
    escaped_ += wireBytes;
}

void WellFormedFrameWriter::PutAscii(unsigned char byte) {
    const std::string_view wire = EscapedJsonByte(byte);
    Put(wire.data(), wire.size(), 1);
}

void WellFormedFrameWriter::AppendUtf8(std::string_view wellFormed) {
    const auto* at = reinterpret_cast<const unsigned char*>(wellFormed.data());
    const auto* const end = at + wellFormed.size();
    while (at < end) {
        if (*at < 0x80) {
            PutAscii(*at++);
            continue;
        }
        const std::size_t length =
            std::min<std::size_t>(SequenceLength(*at), static_cast<std::size_t>(end - at));
        Put(reinterpret_cast<const char*>(at), length, length);
        at += length;
    }
}

void WellFormedFrameWriter::AppendEscapedUtf16(const char16_t* units) {
    const char16_t* at = units;
    while (*at != 0) {
        if (IsPlain(*at)) {
            // A run of plain units goes straight into the frame, as much of
            // it as the piece has room for.
            if (to_ == nullptr) StartFrame();
            std::size_t room = std::min(kMaxPieceBytes - source_, kEscapedBudget - escaped_);
            if (room == 0) {
                EndFrame(false);
                StartFrame();
                room = std::min(kMaxPieceBytes, kEscapedBudget);
            }
            const std::size_t n = NarrowPlainRun(at, room, to_);
            at += n;
            to_ += n;
            source_ += n;
            escaped_ += n;
            continue;
        }
        if (*at < 0x80) {
            // Escaped twice: once in the message text, then each of those
            // bytes in the frame. A cut may fall between them.
            for (const char byte : EscapedJsonByte(static_cast<unsigned char>(*at))) {
                PutAscii(static_cast<unsigned char>(byte));
            }
            ++at;
            continue;
        }
        // A run of characters from U+0080 up. Each takes at most 4 bytes,
        // all left as they are by the frame's escaping: while the piece has
        // room for 4 more, none needs the cut's check.
        if (to_ == nullptr) StartFrame();
        std::size_t room = std::min(kMaxPieceBytes - source_, kEscapedBudget - escaped_);
        char* to = to_;
        while (room >= 4 && *at >= 0x80) {
            std::size_t taken = 0;
            const std::size_t length = EncodeCharacter(at, to, taken);
            to += length;
            room -= length;
            at += taken;
        }
        if (to != to_) {
            const auto wrote = static_cast<std::size_t>(to - to_);
            to_ = to;
            source_ += wrote;
            escaped_ += wrote;
            continue;
        }
        // Near the end of the piece: one character, cut before if need be.
        char bytes[4];
        std::size_t taken = 0;
        const std::size_t length = EncodeCharacter(at, bytes, taken);
        Put(bytes, length, length);
        at += taken;
    }
}

void WellFormedFrameWriter::Finish() {
    if (to_ != nullptr) {
        EndFrame(true);
        return;
    }
    // An empty text: the end frame alone.
    if (!frame_.bytes) frame_.bytes.reset(new char[FrameBuffer::kCapacity]);
    char* const begin = frame_.bytes.get();
    StoreFrameHeader(begin, static_cast<uint32_t>(kEndFrameBody.size()));
    std::memcpy(begin + kFrameHeaderBytes, kEndFrameBody.data(), kEndFrameBody.size());
    frame_.size = kFrameHeaderBytes + kEndFrameBody.size();
    sink_(frame_, true);
}
