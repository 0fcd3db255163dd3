// A host raster image: rows of pixels, row 0 at the top of the picture.
#pragma once

#include <cstdint>

#include "zk/unknown.h"

// Image formats.
constexpr std::int32_t Gray8 = 1;     // one grey byte per pixel
constexpr std::int32_t Indexed8 = 2;  // one palette index per pixel
constexpr std::int32_t Bgr24 = 3;     // blue, green, red
constexpr std::int32_t Bgra32 = 4;    // blue, green, red, alpha

// Entries of an Indexed8 image's palette: 4 bytes each, bytes 1 to 3 red,
// green and blue; byte 0 is not used.
constexpr std::int32_t kPaletteEntries = 256;

// Bytes of one pixel of `format`, 0 for an unknown format.
constexpr std::int32_t BytesPerPixel(std::int32_t format) {
    switch (format) {
    case Gray8:
    case Indexed8: return 1;
    case Bgr24: return 3;
    case Bgra32: return 4;
    default: return 0;
    }
}

class ZK_CORE_API zk_Image : public jxUnknown {
public:
    HRESULT QueryInterface(const zk_GUID& id, void** object) override;
    bool IsTypeOf(const zk_GUID& id) override;

    // Gives the image this format and size, with rows and, for Indexed8, a
    // zeroed palette of kPaletteEntries entries. New rows are zeroed; called
    // with the format and size the image already has, the rows may be kept
    // as they are. A negative result means failure; the image then keeps
    // what it held.
    virtual HRESULT Create(std::int32_t format, std::int32_t width, std::int32_t height) = 0;
    // The address of the first byte of `row`, null outside the image.
    virtual std::uint8_t* GetRow(std::int32_t row) = 0;
    // Reverses the order of the rows.
    virtual HRESULT FlipVertical() = 0;
    // Copies `row` converted to `format` into `buffer`, which holds `count`
    // bytes. A failure when the row, the format or the room is wrong, or the
    // conversion does not exist.
    virtual HRESULT GetRowAs(std::int32_t row, std::int32_t format, void* buffer,
                             std::uint32_t count) = 0;

    // Read directly by modules, in this order.
    std::uint8_t* pixels = nullptr;   // first pixel byte; null: no storage
    std::uint8_t* palette = nullptr;  // kPaletteEntries 4-byte entries, Indexed8 only
    std::int32_t format = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;  // bytes from one row to the next

protected:
    ~zk_Image() = default;
};
