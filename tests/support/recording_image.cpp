// RecordingImage: rows with guard bytes around them, and a record of calls.
#include "recording_image.h"

#include <algorithm>
#include <cstring>

namespace test {

RecordingImage* RecordingImage::New() {
    auto* image = new RecordingImage();
    image->onHeap_ = true;
    return image;
}

// The flag is set before the delete because no member may be touched after it. A stack image skips
// the delete and can still be asked Destroyed().
void RecordingImage::Destroy() {
    destroyed_ = true;
    if (onHeap_) delete this;
}

std::size_t RecordingImage::RowBytes() const {
    // A negative width would turn into a huge size_t, so it counts as an empty row.
    if (width <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(BytesPerPixel(format));
}

HRESULT RecordingImage::Create(std::int32_t newFormat, std::int32_t newWidth,
                               std::int32_t newHeight) {
    // The call is recorded before any check, so refused ones show up in Creates() too.
    creates_.push_back({newFormat, newWidth, newHeight});
    if (createFailure_ < 0) return createFailure_;
    const std::int32_t bytesPerPixel = BytesPerPixel(newFormat);
    if (bytesPerPixel == 0) return E_INVALIDARG;

    const bool empty = newWidth <= 0 || newHeight <= 0;
    // The products are 64-bit so that large sides cannot wrap past the limit: 40000 x 40000 at 4
    // bytes is 6,400,000,000, more than 32 bits hold.
    const std::uint64_t rowBytes =
        empty ? 0
              : static_cast<std::uint64_t>(newWidth) * static_cast<std::uint64_t>(bytesPerPixel);
    const std::uint64_t pixelBytes = empty ? 0 : rowBytes * static_cast<std::uint64_t>(newHeight);
    if (pixelBytes > kMostPixelBytes) return E_INVALIDARG;

    // Every refusal has returned by now, so a failed Create leaves the previous picture as it was.
    format = newFormat;
    width = newWidth;
    height = newHeight;
    rowBlock_.clear();
    paletteBlock_.clear();
    pixels = nullptr;
    palette = nullptr;
    // Each row carries the guard that follows it. The size limit keeps this sum well within 32
    // bits.
    stride = static_cast<std::int32_t>(rowBytes + kGuardBytes);
    if (empty) return S_OK;

    const std::size_t rows = static_cast<std::size_t>(newHeight);
    // For Gray8 at 2 x 3 the stride is 2 + 32 = 34 and the block is 32 + 3 * 34 = 134 bytes, with
    // rows starting at 32, 66 and 100.
    rowBlock_.assign(kGuardBytes + rows * static_cast<std::size_t>(stride), kGuardByte);
    for (std::size_t r = 0; r < rows; ++r) {
        std::fill_n(rowBlock_.begin() + static_cast<std::ptrdiff_t>(
                                            kGuardBytes + r * static_cast<std::size_t>(stride)),
                    rowBytes, std::uint8_t{0});
    }
    pixels = rowBlock_.data() + kGuardBytes;
    if (newFormat == Indexed8) {
        paletteBlock_.assign(2 * kGuardBytes + kPaletteEntries * 4, kGuardByte);
        std::fill_n(paletteBlock_.begin() + kGuardBytes, kPaletteEntries * 4, std::uint8_t{0});
        palette = paletteBlock_.data() + kGuardBytes;
    }
    return S_OK;
}

// The lookup behind the other methods. It records nothing and ignores GiveNoRow, so the test's own
// reads leave RowsAsked() alone.
const std::uint8_t* RecordingImage::RowAddress(std::int32_t row) const {
    if (pixels == nullptr || row < 0 || row >= height) return nullptr;
    return pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride);
}

std::uint8_t* RecordingImage::GetRow(std::int32_t row) {
    rowsAsked_.push_back(row);
    // An unset noRow_ equals no row number, so nothing is withheld until GiveNoRow is called.
    if (noRow_ == row) return nullptr;
    return const_cast<std::uint8_t*>(RowAddress(row));
}

HRESULT RecordingImage::FlipVertical() {
    ++flipCalls_;
    if (pixels == nullptr) return S_OK;
    const std::size_t rowBytes = RowBytes();
    // Only pixel bytes are swapped, so damaged guards stay where they were. With 5 rows, 0 and 4
    // then 1 and 3 trade places, and row 2 stays.
    for (std::int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        auto* upper = const_cast<std::uint8_t*>(RowAddress(top));
        auto* lower = const_cast<std::uint8_t*>(RowAddress(bottom));
        std::swap_ranges(upper, upper + rowBytes, lower);
    }
    return S_OK;
}

HRESULT RecordingImage::GetRowAs(std::int32_t row, std::int32_t toFormat, void* buffer,
                                 std::uint32_t count) {
    ++getRowAsCalls_;
    const std::uint8_t* source = RowAddress(row);
    if (source == nullptr || buffer == nullptr) return E_INVALIDARG;
    const auto pixelCount = static_cast<std::size_t>(width);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Same-format copies come first, so a Bgr24 image never reaches the switch below.
    if (toFormat == format) {
        if (count < RowBytes()) return E_INVALIDARG;
        std::memcpy(out, source, RowBytes());
        return S_OK;
    }
    // A buffer too small for Bgr24 answers E_NOTIMPL, while one too small for the image's own
    // format answers E_INVALIDARG.
    if (toFormat != Bgr24 || count < pixelCount * 3) return E_NOTIMPL;
    for (std::size_t x = 0; x < pixelCount; ++x) {
        std::uint8_t* bgr = out + 3 * x;
        switch (format) {
        case Gray8: bgr[0] = bgr[1] = bgr[2] = source[x]; break;
        case Indexed8: {
            // Entries are 4 bytes, so index 5 starts at byte 20; its bytes 3, 2 and 1 are written
            // in that order.
            const std::uint8_t* entry = palette + 4 * static_cast<std::size_t>(source[x]);
            bgr[0] = entry[3];
            bgr[1] = entry[2];
            bgr[2] = entry[1];
            break;
        }
        // Copies the first three bytes of the pixel and drops the fourth, alpha.
        case Bgra32: std::memcpy(bgr, source + 4 * x, 3); break;
        default: return E_NOTIMPL;
        }
    }
    return S_OK;
}

bool RecordingImage::GuardsIntact() const {
    const auto isGuard = [](std::uint8_t b) { return b == kGuardByte; };
    if (!rowBlock_.empty()) {
        const std::size_t rowBytes = RowBytes();
        const auto guardsBefore = [&](std::size_t offset) {
            return std::all_of(
                rowBlock_.begin() + static_cast<std::ptrdiff_t>(offset),
                rowBlock_.begin() + static_cast<std::ptrdiff_t>(offset + kGuardBytes), isGuard);
        };
        // The guard after one row is also the guard before the next, so checking the first and
        // then one behind each row covers them all.
        if (!guardsBefore(0)) return false;
        for (std::int32_t r = 0; r < height; ++r) {
            const std::size_t rowStart =
                kGuardBytes + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
            if (!guardsBefore(rowStart + rowBytes)) return false;
        }
    }
    if (!paletteBlock_.empty()) {
        // The second guard starts after the first guard and the entries, and runs to the end of
        // the block.
        const std::size_t tail = kGuardBytes + kPaletteEntries * 4;
        if (!std::all_of(paletteBlock_.begin(), paletteBlock_.begin() + kGuardBytes, isGuard) ||
            !std::all_of(paletteBlock_.begin() + static_cast<std::ptrdiff_t>(tail),
                         paletteBlock_.end(), isGuard)) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> RecordingImage::Row(std::int32_t row) const {
    const std::uint8_t* start = RowAddress(row);
    if (start == nullptr) return {};
    return std::vector<std::uint8_t>(start, start + RowBytes());
}

std::vector<std::uint8_t> RecordingImage::AllPixels() const {
    std::vector<std::uint8_t> all;
    // A height of 0 or below skips the loop and gives an empty result.
    for (std::int32_t r = 0; r < height; ++r) {
        const std::vector<std::uint8_t> row = Row(r);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

// The bytes come back in stored order, without the reversal GetRowAs applies. The result is empty
// for a bad index or an image without a palette.
std::vector<std::uint8_t> RecordingImage::PaletteEntry(int index) const {
    if (palette == nullptr || index < 0 || index >= kPaletteEntries) return {};
    const std::uint8_t* entry = palette + 4 * static_cast<std::size_t>(index);
    return std::vector<std::uint8_t>(entry, entry + 4);
}

}  // namespace test
