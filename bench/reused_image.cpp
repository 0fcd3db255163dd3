/*
 * Holds one image's pixels and palette in two vectors and publishes them through the fields
 * inherited from zk_Image. Create sizes the vectors and sets those fields together; GetRow turns
 * them into row addresses, and FlipVertical swaps rows through GetRow. New and Destroy form a
 * pair: the object lives in a jxAlloc block, so it has to end through Destroy and not through
 * delete.
 */
#include "reused_image.h"

#include <algorithm>
#include <new>

#include "zk/api.h"

namespace bench {

ReusedImage* ReusedImage::New() {
    void* storage = jxAlloc(sizeof(ReusedImage));
    if (storage == nullptr) return nullptr;
    return ::new (storage) ReusedImage();
}

void ReusedImage::Destroy() {
    this->~ReusedImage();
    jxFree(this);
}

HRESULT ReusedImage::Create(std::int32_t newFormat, std::int32_t newWidth, std::int32_t newHeight) {
    const std::int32_t bytesPerPixel = BytesPerPixel(newFormat);
    // Refused before a field is touched, so a failed call leaves the earlier image usable.
    if (bytesPerPixel == 0 || newWidth <= 0 || newHeight <= 0) return E_INVALIDARG;
    if (newFormat == format && newWidth == width && newHeight == height && pixels != nullptr)
        return S_OK;
    // Rows are packed without padding: 100 pixels of 3 bytes give 300, which also becomes the
    // stride.
    const std::size_t rowBytes =
        static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(bytesPerPixel);
    pixelStore_.assign(rowBytes * static_cast<std::size_t>(newHeight), 0);
    paletteStore_.assign(newFormat == Indexed8 ? kPaletteEntries * 4 : 0, 0);
    // Taken only after both assigns, which may move the vectors' storage.
    pixels = pixelStore_.data();
    palette = paletteStore_.empty() ? nullptr : paletteStore_.data();
    format = newFormat;
    width = newWidth;
    height = newHeight;
    stride = static_cast<std::int32_t>(rowBytes);
    return S_OK;
}

std::uint8_t* ReusedImage::GetRow(std::int32_t row) {
    if (pixels == nullptr || row < 0 || row >= height) return nullptr;
    return pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
}

HRESULT ReusedImage::FlipVertical() {
    const auto rowBytes = static_cast<std::size_t>(stride);
    // With height 5 rows 0/4 and 1/3 change places; the middle row stays.
    for (std::int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* upper = GetRow(top);
        std::swap_ranges(upper, upper + rowBytes, GetRow(bottom));
    }
    return S_OK;
}

HRESULT ReusedImage::GetRowAs(std::int32_t, std::int32_t, void*, std::uint32_t) {
    return E_NOTIMPL;
}

}  // namespace bench
