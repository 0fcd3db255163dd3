// zk::Image: the host's raster image, and the byte limit on what it allocates.
#include "zkcore/image.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "image/pixel_block.h"
#include "objects/allocation.h"
#include "zkcore/result.h"

namespace zk {
namespace {

std::atomic<std::uint64_t> imageByteLimit{kDefaultImageByteLimit};

constexpr std::size_t kPaletteBytes = static_cast<std::size_t>(kPaletteEntries) * 4;

// The one place the size rules live. False, with the reason told to the
// error sink, when an image of this format and size may not be made.
bool SizeIsAllowed(std::int32_t format, std::int32_t width, std::int32_t height,
                   std::uint64_t& pixelBytes) {
    const std::int32_t bytesPerPixel = BytesPerPixel(format);
    if (bytesPerPixel == 0) {
        zk_Error("image format %" PRId32 " is unknown; the formats are %s (%" PRId32
                 "), %s (%" PRId32 "), %s (%" PRId32 ") and %s (%" PRId32 ")",
                 format, PixelFormatName(Gray8), Gray8, PixelFormatName(Indexed8), Indexed8,
                 PixelFormatName(Bgr24), Bgr24, PixelFormatName(Bgra32), Bgra32);
        return false;
    }
    if (width <= 0 || height <= 0) {
        zk_Error("image of %" PRId32 " x %" PRId32
                 " pixels refused: width and height must both be at least 1",
                 width, height);
        return false;
    }
    const std::uint64_t rowBytes =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel);
    // Fits: (2^31 - 1)^2 x 4 is below 2^64.
    pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
    const std::uint64_t limit = ImageByteLimit();
    if (pixelBytes > limit) {
        zk_Error("image of %" PRId32 " x %" PRId32 " pixels of %" PRId32 " bytes needs %" PRIu64
                 " bytes, more than the image byte limit of %" PRIu64 " bytes",
                 width, height, bytesPerPixel, pixelBytes, limit);
        return false;
    }
    if (rowBytes > static_cast<std::uint64_t>(INT32_MAX)) {
        zk_Error("image of %" PRId32 " x %" PRId32 " pixels of %" PRId32
                 " bytes has rows of %" PRIu64
                 " bytes, more than the 2147483647 bytes a row may hold",
                 width, height, bytesPerPixel, rowBytes);
        return false;
    }
    // Where size_t is 32 bits the byte limit may be raised past what the
    // process can address; such an image cannot be allocated at all.
    constexpr auto kMostAddressable =
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    if (pixelBytes > kMostAddressable) {
        zk_Error("image of %" PRId32 " x %" PRId32 " pixels of %" PRId32 " bytes needs %" PRIu64
                 " bytes, more than the %" PRIu64 " bytes this process can address",
                 width, height, bytesPerPixel, pixelBytes, kMostAddressable);
        return false;
    }
    return true;
}

}  // namespace

void SetImageByteLimit(std::uint64_t bytes) {
    imageByteLimit.store(bytes, std::memory_order_relaxed);
}

std::uint64_t ImageByteLimit() { return imageByteLimit.load(std::memory_order_relaxed); }

HRESULT CheckImageSize(std::int32_t format, std::int32_t width, std::int32_t height) {
    std::uint64_t pixelBytes = 0;
    return SizeIsAllowed(format, width, height, pixelBytes) ? S_OK : E_INVALIDARG;
}

Image* Image::New() {
    void* storage = jxAlloc(sizeof(Image));
    if (storage == nullptr) return nullptr;
    return ::new (storage) Image();
}

void Image::Destroy() {
    this->~Image();
    jxFree(this);
}

Image::~Image() {
    detail::FreePixelBlock(pixels, pixelBlockBytes_);
    jxFree(palette);
}

HRESULT Image::Create(std::int32_t newFormat, std::int32_t newWidth, std::int32_t newHeight) {
    std::uint64_t pixelBytes = 0;
    if (!SizeIsAllowed(newFormat, newWidth, newHeight, pixelBytes)) return E_INVALIDARG;
    if (observer_ != nullptr) observer_->BeforeCreate(newFormat, newWidth, newHeight);

    // The same format and size again (a host loading picture after picture
    // into one image): the rows are kept, since a load writes every pixel.
    // Only the palette, which a colour map may fill in part, starts afresh.
    if (pixels != nullptr && newFormat == format && newWidth == width && newHeight == height) {
        if (palette != nullptr) std::memset(palette, 0, kPaletteBytes);
        return S_OK;
    }

    // Everything new is had before anything old is let go, so a failure
    // leaves the image as it was.
    const auto blockBytes = static_cast<std::size_t>(pixelBytes);
    auto* newPixels = static_cast<std::uint8_t*>(detail::AllocatePixelBlock(blockBytes));
    if (newPixels == nullptr) return E_OUTOFMEMORY;
    std::uint8_t* newPalette = nullptr;
    if (newFormat == Indexed8) {
        newPalette = static_cast<std::uint8_t*>(detail::AllocateZeroed(kPaletteBytes));
        if (newPalette == nullptr) {
            detail::FreePixelBlock(newPixels, blockBytes);
            return E_OUTOFMEMORY;
        }
    }

    detail::FreePixelBlock(pixels, pixelBlockBytes_);
    jxFree(palette);
    pixels = newPixels;
    pixelBlockBytes_ = blockBytes;
    palette = newPalette;
    format = newFormat;
    width = newWidth;
    height = newHeight;
    stride = newWidth * BytesPerPixel(newFormat);
    return S_OK;
}

std::uint8_t* Image::GetRow(std::int32_t row) {
    if (pixels == nullptr || row < 0 || row >= height) return nullptr;
    if (observer_ != nullptr) observer_->RowEntered(row);
    return pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
}

HRESULT Image::FlipVertical() {
    if (pixels == nullptr) return S_OK;
    if (observer_ != nullptr) observer_->BeforeFlip();
    const auto rowBytes = static_cast<std::size_t>(stride);
    // Addressed here, not through GetRow: an observer hears of the flip once.
    for (std::int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* upper = pixels + static_cast<std::size_t>(top) * rowBytes;
        std::swap_ranges(upper, upper + rowBytes,
                         pixels + static_cast<std::size_t>(bottom) * rowBytes);
    }
    return S_OK;
}

}  // namespace zk
