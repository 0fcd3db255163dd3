// The run-length encoder: one pass over the row, each pixel compared with the
// current value once and copied at most once, nothing allocated.
#include "export/rle_encoder.h"

#include <cstddef>
#include <cstring>

#include "tga/records.h"

namespace tga {
namespace {

enum class PacketState {
    None,      // no open packet
    AfterRun,  // the last packet written is a run packet
    RawOpen,   // a raw packet is open and may still grow
};

constexpr std::uint8_t kRawPacketFull = kMaxPacketPixels - 1;  // header of 128 raw pixels

template <std::size_t kPixelBytes>
std::uint8_t* CopyPixel(std::uint8_t* dest, const std::uint8_t* pixel) {
    std::memcpy(dest, pixel, kPixelBytes);
    return dest + kPixelBytes;
}

template <std::size_t kPixelBytes>
std::uint8_t* EncodeRow(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count) {
    PacketState state = PacketState::None;
    std::uint8_t* rawHeader = nullptr;
    const std::uint8_t* const end =
        src + (count > 0 ? static_cast<std::size_t>(count) : 0) * kPixelBytes;

    const std::uint8_t* value = src;
    while (value < end) {
        // The run of pixels equal to the current value; all of them are consumed.
        const std::uint8_t* next = value + kPixelBytes;
        while (next < end && std::memcmp(next, value, kPixelBytes) == 0) next += kPixelBytes;
        auto run = static_cast<std::int32_t>(static_cast<std::size_t>(next - value) / kPixelBytes);

        if (run >= 2) {
            // Two or more equal neighbours always form run packets.
            state = PacketState::AfterRun;
            while (run > kMaxPacketPixels) {
                *dest++ = static_cast<std::uint8_t>(kRunPacketBit | (kMaxPacketPixels - 1));
                dest = CopyPixel<kPixelBytes>(dest, value);
                run -= kMaxPacketPixels;
            }
            if (run >= 2) {
                *dest++ = static_cast<std::uint8_t>(kRunPacketBit | (run - 1));
                dest = CopyPixel<kPixelBytes>(dest, value);
                value = next;
                continue;
            }
            // A rest of one pixel goes on as a single pixel after a run.
        }

        if (state == PacketState::RawOpen) {
            ++*rawHeader;
            dest = CopyPixel<kPixelBytes>(dest, value);
            // A full raw packet: the next single pixel opens a new one.
            if (*rawHeader == kRawPacketFull) state = PacketState::None;
        } else {
            rawHeader = dest;
            *dest++ = 0;
            state = PacketState::RawOpen;
            dest = CopyPixel<kPixelBytes>(dest, value);
        }
        value = next;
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
