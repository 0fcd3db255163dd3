// Run-length image data: a run packet is one pixel value standing for 1 to
// 128 pixels, a raw packet 1 to 128 pixel values one after another.
#include <cstring>

#include "import/image_rows.h"
#include "import/packet_reader.h"
#include "tga/records.h"

namespace tga {
namespace {

// Where the next pixel goes: the current row and column, and its address.
template <std::int32_t kBytesPerPixel>
class PixelCursor {
public:
    PixelCursor(zk_Image& image, std::int32_t width, std::int32_t height)
        : image_(image), width_(width), row_(height - 1), place_(image.GetRow(row_)) {}

    // False when the host gave no memory for the row.
    bool HasRow() const { return place_ != nullptr; }

    // Stores one pixel and moves on; false once the image is full (or the
    // next row has no memory). Call only while HasRow().
    bool StoreAndAdvance(const std::uint8_t* pixel) {
        std::memcpy(place_, pixel, kBytesPerPixel);
        place_ += kBytesPerPixel;
        if (++column_ < width_) return true;
        column_ = 0;
        if (--row_ < 0) {
            place_ = nullptr;
            return false;
        }
        place_ = image_.GetRow(row_);
        return place_ != nullptr;
    }

    bool Full() const { return row_ < 0; }

private:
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
    std::uint8_t pixel[kBytesPerPixel];
    for (;;) {
        std::uint8_t packetHeader = 0;
        if (!reader.ReadBytes(&packetHeader, 1)) return ZK_E_FILEREAD;
        const bool run = (packetHeader & kRunPacketBit) != 0;
        const int count = (packetHeader & 0x7F) + 1;  // 1 to 128 pixels
        if (run && !reader.ReadBytes(pixel, kBytesPerPixel)) return ZK_E_FILEREAD;
        for (int i = 0; i < count; ++i) {
            if (!run && !reader.ReadBytes(pixel, kBytesPerPixel)) return ZK_E_FILEREAD;
            if (!cursor.StoreAndAdvance(pixel)) return cursor.Full() ? S_OK : ZK_E_FILEREAD;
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
