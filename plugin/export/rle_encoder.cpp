// The run-length encoder: one pass over the row, each pixel compared with its
// neighbour and copied at most once, nothing allocated.
//
// The row is taken as runs of equal pixels and stretches of single pixels.
// A run of two or more becomes run packets of up to 128; a rest of one pixel
// after them starts a stretch of single pixels. A stretch becomes raw packets
// of 128 pixels from its first pixel on, the last one holding what is left,
// so single pixels gather into raw packets that a run or the 129th single
// pixel ends.
#include "export/rle_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "tga/records.h"

namespace tga {
namespace {

template <std::size_t kPixelBytes>
bool SamePixel(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, kPixelBytes) == 0;
}

// The first pixel after `value` that differs from it, or `end`. Pixels equal
// to `value` one after another are bytes equal to the byte one pixel before
// them, so long runs are compared eight bytes at a time.
template <std::size_t kPixelBytes>
const std::uint8_t* RunEnd(const std::uint8_t* value, const std::uint8_t* end) {
    const std::uint8_t* byte = value;  // compared with byte[kPixelBytes]
    while (end - byte >= static_cast<std::ptrdiff_t>(8 + kPixelBytes) &&
           std::memcmp(byte, byte + kPixelBytes, 8) == 0)
        byte += 8;
    while (byte + kPixelBytes < end && *byte == byte[kPixelBytes]) ++byte;
    if (byte + kPixelBytes >= end) return end;
    // byte[kPixelBytes] belongs to the first pixel that differs.
    return value + (static_cast<std::size_t>(byte - value) / kPixelBytes + 1) * kPixelBytes;
}

// From `from`, which differs from the pixel before it: the first pixel that
// is equal to the pixel after it (the start of a run of two or more), or `end`.
template <std::size_t kPixelBytes>
const std::uint8_t* SinglesEnd(const std::uint8_t* from, const std::uint8_t* end) {
    const std::uint8_t* pixel = from;
    while (pixel < end) {
        const std::uint8_t* next = pixel + kPixelBytes;
        if (next < end && SamePixel<kPixelBytes>(pixel, next)) break;
        pixel = next;
    }
    return pixel;
}

// A run packet of 2 to 128 pixels.
template <std::size_t kPixelBytes>
std::uint8_t* WriteRunPacket(std::uint8_t* dest, const std::uint8_t* pixel, std::int32_t run) {
    *dest++ = static_cast<std::uint8_t>(kRunPacketBit | (run - 1));
    std::memcpy(dest, pixel, kPixelBytes);
    return dest + kPixelBytes;
}

// The pixels from `first` up to `last` as raw packets of up to 128 pixels.
template <std::size_t kPixelBytes>
std::uint8_t* WriteRawPackets(std::uint8_t* dest, const std::uint8_t* first,
                              const std::uint8_t* last) {
    auto pixels = static_cast<std::int32_t>(static_cast<std::size_t>(last - first) / kPixelBytes);
    while (pixels > 0) {
        const std::int32_t packet = std::min(pixels, kMaxPacketPixels);
        const std::size_t bytes = static_cast<std::size_t>(packet) * kPixelBytes;
        *dest++ = static_cast<std::uint8_t>(packet - 1);
        std::memcpy(dest, first, bytes);
        dest += bytes;
        first += bytes;
        pixels -= packet;
    }
    return dest;
}

template <std::size_t kPixelBytes>
std::uint8_t* EncodeRow(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count) {
    const std::uint8_t* const end =
        src + (count > 0 ? static_cast<std::size_t>(count) : 0) * kPixelBytes;

    const std::uint8_t* value = src;
    while (value < end) {
        const std::uint8_t* const next = RunEnd<kPixelBytes>(value, end);
        auto run = static_cast<std::int32_t>(static_cast<std::size_t>(next - value) / kPixelBytes);
        if (run >= 2) {
            // Two or more equal neighbours always form run packets.
            for (; run > kMaxPacketPixels; run -= kMaxPacketPixels)
                dest = WriteRunPacket<kPixelBytes>(dest, value, kMaxPacketPixels);
            if (run >= 2) {
                dest = WriteRunPacket<kPixelBytes>(dest, value, run);
                value = next;
                continue;
            }
            // A rest of one pixel opens a raw packet.
            value = next - kPixelBytes;
        }
        // `value` is a single pixel, and so is every pixel up to the next run.
        const std::uint8_t* const singlesEnd = SinglesEnd<kPixelBytes>(next, end);
        dest = WriteRawPackets<kPixelBytes>(dest, value, singlesEnd);
        value = singlesEnd;
    }
    return dest;
}

}  // namespace

std::uint8_t* EncodeRow24(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count) {
    return EncodeRow<3>(dest, src, count);
}

std::uint8_t* EncodeRow32(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count) {
    return EncodeRow<4>(dest, src, count);
}

}  // namespace tga
