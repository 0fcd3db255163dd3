// The image data: uncompressed, height rows of width pixels with nothing
// between them; or run-length encoded, where a run packet is one pixel value
// standing for 1 to 128 pixels and a raw packet 1 to 128 pixel values one
// after another.
#include "import/rows.h"

#include <algorithm>
#include <cstring>

#include "import/packet_reader.h"
#include "import/records.h"
#include "import/short_packets.h"
#include "tga/records.h"

namespace tga {

HRESULT ReadUncompressedRows(zk_Stream& stream, zk_Image& image, std::int32_t width,
                             std::int32_t height, std::int32_t bytesPerPixel) {
    if (!HasPixels(width, height)) return S_OK;
    // width is at most 32767 and a pixel at most 4 bytes: no overflow.
    const std::uint32_t rowBytes =
        static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bytesPerPixel);
    for (std::int32_t row = height - 1; row >= 0; --row) {
        std::uint8_t* rowMemory = image.GetRow(row);
        if (rowMemory == nullptr || !ReadExact(stream, rowMemory, rowBytes)) return ZK_E_FILEREAD;
    }
    return S_OK;
}

namespace {

// Most packets are short: copies of 16 bytes or fewer are done in place,
// with two overlapping stores of a fixed size, instead of a library call.
// Exactly `count` bytes are written.
inline void CopyBytes(std::uint8_t* dest, const std::uint8_t* src, std::size_t count) {
    if (count > 16) {
        std::memcpy(dest, src, count);
    } else if (count >= 8) {
        std::memcpy(dest, src, 8);
        std::memcpy(dest + count - 8, src + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(dest, src, 4);
        std::memcpy(dest + count - 4, src + count - 4, 4);
    } else if (count >= 2) {
        std::memcpy(dest, src, 2);
        std::memcpy(dest + count - 2, src + count - 2, 2);
    } else if (count == 1) {
        *dest = *src;
    }
}

inline void FillBytes(std::uint8_t* dest, std::uint8_t value, std::size_t count) {
    if (count > 16) {
        std::memset(dest, value, count);
        return;
    }
    std::uint8_t pattern[16];
    std::memset(pattern, value, sizeof pattern);
    CopyBytes(dest, pattern, count);
}

// Where the next pixel goes: the current row and column, and its address.
// Pixels are stored a row segment at a time: a packet that reaches the end
// of a row carries on at the start of the next row up.
template <std::int32_t kBytesPerPixel>
class PixelCursor {
public:
    PixelCursor(zk_Image& image, std::int32_t width, std::int32_t height)
        : image_(image), width_(width), row_(height - 1), place_(image.GetRow(row_)) {}

    // False when the host gave no memory for the row.
    bool HasRow() const { return place_ != nullptr; }

    // Stores `count` copies of one pixel value and moves on. False once the
    // image is full (or the next row has no memory); the rest is not stored.
    // Call only while HasRow().
    bool Repeat(const std::uint8_t* pixel, std::int32_t count) {
        while (count > 0) {
            const std::int32_t segment = std::min(count, width_ - column_);
            FillSegment(pixel, segment);
            count -= segment;
            if (!Advance(segment)) return false;
        }
        return true;
    }

    // Stores `count` pixel values, one after another in `pixels`, and moves
    // on; false as for Repeat.
    bool Copy(const std::uint8_t* pixels, std::int32_t count) {
        while (count > 0) {
            const std::int32_t segment = std::min(count, width_ - column_);
            CopyBytes(place_, pixels, static_cast<std::size_t>(segment) * kBytesPerPixel);
            pixels += static_cast<std::size_t>(segment) * kBytesPerPixel;
            count -= segment;
            if (!Advance(segment)) return false;
        }
        return true;
    }

    bool Full() const { return row_ < 0; }

    // One-byte pixels: the packets whose bytes all lie in [in, end), decoded
    // while at least the longest packet's bytes remain, with the cursor and
    // the place in the row kept in locals (stores of pixel bytes may alias
    // any memory, so members would be reloaded after each). Returns where it
    // stopped reading; `more` false once the image is full.
    //
    // A short packet stores 16 bytes, some beyond its pixels, in the row.
    // They are never left: when the loop stops, at least 112 bytes of
    // packets remain after the last short one, which hold at least 55 more
    // pixels (or end the image), and those are stored exactly over them.
    const std::uint8_t* DecodeBufferedPackets(const std::uint8_t* in, const std::uint8_t* end,
                                              bool& more) requires(kBytesPerPixel == 1) {
        constexpr std::ptrdiff_t kLongestPacket = 1 + kMaxPacketPixels;
        std::uint8_t* place = place_;
        std::int32_t left = width_ - column_;  // pixels still free in the row
        more = true;
        while (end - in >= kLongestPacket) {
            const std::uint8_t header = *in;
            const std::int32_t count = (header & 0x7F) + 1;
            if constexpr (kShortPacketsStoredByWord) {
                // Short packets well inside the row: no branch on the packet.
                if (count <= kShortPacketPixels && left >= kShortPacketPixels) {
                    in = StoreShortPacket(header, in + 1, place);
                    place += count;
                    left -= count;
                    continue;
                }
            }
            // Near the end of a row, or long: the cursor's own steps.
            place_ = place;
            column_ = width_ - left;
            ++in;
            if ((header & kRunPacketBit) != 0) {
                more = Repeat(in, count);
                in += 1;
            } else {
                more = Copy(in, count);
                in += count;
            }
            if (!more) return in;
            place = place_;
            left = width_ - column_;
        }
        place_ = place;
        column_ = width_ - left;
        return in;
    }

private:
    void FillSegment(const std::uint8_t* pixel, std::int32_t count) {
        if constexpr (kBytesPerPixel == 1) {
            FillBytes(place_, pixel[0], static_cast<std::size_t>(count));
        } else {
            // Sixteen copies of the pixel, stored a block at a time.
            constexpr std::int32_t kBlockPixels = 16;
            std::uint8_t block[kBlockPixels * kBytesPerPixel];
            for (std::int32_t i = 0; i < kBlockPixels; ++i)
                std::memcpy(block + i * kBytesPerPixel, pixel, kBytesPerPixel);
            std::uint8_t* out = place_;
            for (; count >= kBlockPixels; count -= kBlockPixels, out += sizeof block)
                std::memcpy(out, block, sizeof block);
            CopyBytes(out, block, static_cast<std::size_t>(count) * kBytesPerPixel);
        }
    }

    // After `count` pixels stored from place_, at most to the end of the row.
    bool Advance(std::int32_t count) {
        place_ += static_cast<std::size_t>(count) * kBytesPerPixel;
        column_ += count;
        if (column_ < width_) return true;
        column_ = 0;
        if (--row_ < 0) {
            place_ = nullptr;
            return false;
        }
        place_ = image_.GetRow(row_);
        return place_ != nullptr;
    }

    zk_Image& image_;
    std::int32_t width_;
    std::int32_t row_;
    std::int32_t column_ = 0;
    std::uint8_t* place_;
};

template <std::int32_t kBytesPerPixel>
HRESULT DecodePackets(PacketReader& reader, zk_Image& image, std::int32_t width,
                      std::int32_t height) {
    PixelCursor<kBytesPerPixel> cursor(image, width, height);
    if (!cursor.HasRow()) return ZK_E_FILEREAD;
    const auto stopped = [&cursor] { return cursor.Full() ? S_OK : ZK_E_FILEREAD; };
    std::uint8_t pixel[kBytesPerPixel];
    for (;;) {
        if constexpr (kBytesPerPixel == 1) {
            // Whole packets in the buffer go the quick way; the reader is
            // told afterwards how far they went, so it fills as before.
            const std::uint8_t* const first = reader.Buffered();
            bool more = true;
            const std::uint8_t* const stop =
                cursor.DecodeBufferedPackets(first, first + reader.available, more);
            reader.TakeBuffered(static_cast<std::int32_t>(stop - first));
            if (!more) return stopped();
        }
        std::uint8_t packetHeader = 0;
        if (!reader.ReadBytes(&packetHeader, 1)) return ZK_E_FILEREAD;
        const int count = (packetHeader & 0x7F) + 1;  // 1 to 128 pixels
        if ((packetHeader & kRunPacketBit) != 0) {
            if (!reader.ReadBytes(pixel, kBytesPerPixel)) return ZK_E_FILEREAD;
            if (!cursor.Repeat(pixel, count)) return stopped();
            continue;
        }
        // A raw packet whose pixels are all in the buffer goes to the image
        // in row segments; one that runs past the buffer is read pixel by
        // pixel, so the pixels before a failed read are stored and no part
        // of a pixel is.
        if (const std::uint8_t* pixels = reader.TakeBuffered(count * kBytesPerPixel)) {
            if (!cursor.Copy(pixels, count)) return stopped();
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (!reader.ReadBytes(pixel, kBytesPerPixel)) return ZK_E_FILEREAD;
            if (!cursor.Copy(pixel, 1)) return stopped();
        }
    }
}

}  // namespace

HRESULT ReadRunLengthRows(zk_Stream& stream, zk_Image& image, std::int32_t width,
                          std::int32_t height, std::int32_t bytesPerPixel) {
    // Nothing to fill, so no packet is read: the first pixel would have no place.
    if (!HasPixels(width, height)) return S_OK;
    PacketReader reader;
    reader.Open(&stream, kUpToEndOfStream, kPacketReaderCapacity);
    HRESULT result = ZK_E_FILEREAD;
    switch (bytesPerPixel) {
    case 1: result = DecodePackets<1>(reader, image, width, height); break;
    case 3: result = DecodePackets<3>(reader, image, width, height); break;
    case 4: result = DecodePackets<4>(reader, image, width, height); break;
    default: break;
    }
    reader.Close();
    return result;
}

}  // namespace tga
