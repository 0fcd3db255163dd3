// RecordingImage: a zk_Image that records what is done to it and catches
// stores outside its rows.
//
//   test::RecordingImage image;          // on the stack, or RecordingImage::New()
//   image.FailCreateWith(E_OUTOFMEMORY); // every Create answers this
//   zk_Image* slot = &image;
//   filter->Load(&stream, &slot, 0);
//   EXPECT_EQ(image.FlipVerticalCalls(), 1);
//   EXPECT_TRUE(image.GuardsIntact());
//
// Create accepts every known format and any size up to kMostPixelBytes of
// pixels, including widths and heights of 0 and below, which the host's own
// image refuses. Such an empty size allocates nothing: `pixels` and
// `palette` are null and GetRow gives null for every row, so nothing can be
// stored. Unknown formats and larger images answer E_INVALIDARG.
//
// Rows are zeroed, `stride` bytes apart, with kGuardBytes of a guard pattern
// before the first row, between rows and after the last; the Indexed8
// palette (kPaletteEntries 4-byte entries, zeroed) has guards on both sides.
// GuardsIntact() is false once any byte outside a row or the palette was
// written.
//
// GiveNoRow makes GetRow answer null for one row. FlipVertical reverses the rows. GetRowAs copies a
// row as Bgr24 from every format, and as its own format (Indexed8 through the palette: bytes 3, 2,
// 1 of an entry give blue, green, red). Row numbers passed to GetRow, Create calls and FlipVertical
// calls are recorded.
//
// A stack image's Destroy records only; an image from New() deletes itself
// when its last reference goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zk/image.h"

namespace test {

struct CreateCall {
    std::int32_t format;
    std::int32_t width;
    std::int32_t height;
    bool operator==(const CreateCall&) const = default;
};

class RecordingImage final : public zk_Image {
public:
    static constexpr std::size_t kGuardBytes = 32;
    static constexpr std::uint8_t kGuardByte = 0xA5;
    static constexpr std::uint64_t kMostPixelBytes = std::uint64_t{64} << 20;

    RecordingImage() = default;
    ~RecordingImage() = default;
    // A heap image, reference count 1, that deletes itself on its last Release.
    static RecordingImage* New();

    // Every later Create answers `result` (negative) and changes nothing;
    // S_OK turns this off.
    void FailCreateWith(HRESULT result) { createFailure_ = result; }
    // GetRow(row) gives null from now on, as a host without memory for it would.
    void GiveNoRow(std::int32_t row) { noRow_ = row; }

    bool GuardsIntact() const;
    int CreateCalls() const { return static_cast<int>(creates_.size()); }
    const std::vector<CreateCall>& Creates() const { return creates_; }
    int FlipVerticalCalls() const { return flipCalls_; }
    int GetRowAsCalls() const { return getRowAsCalls_; }
    const std::vector<std::int32_t>& RowsAsked() const { return rowsAsked_; }
    bool Destroyed() const { return destroyed_; }

    // The pixel bytes of `row` (width x bytes per pixel), empty outside the image.
    std::vector<std::uint8_t> Row(std::int32_t row) const;
    // All rows, top row first, without the guards.
    std::vector<std::uint8_t> AllPixels() const;
    // The 4 bytes of palette entry `index`.
    std::vector<std::uint8_t> PaletteEntry(int index) const;

    HRESULT Create(std::int32_t newFormat, std::int32_t newWidth, std::int32_t newHeight) override;
    std::uint8_t* GetRow(std::int32_t row) override;
    HRESULT FlipVertical() override;
    HRESULT GetRowAs(std::int32_t row, std::int32_t toFormat, void* buffer,
                     std::uint32_t count) override;
    void Destroy() override;

private:
    std::size_t RowBytes() const;
    const std::uint8_t* RowAddress(std::int32_t row) const;

    std::vector<std::uint8_t> rowBlock_;
    std::vector<std::uint8_t> paletteBlock_;
    HRESULT createFailure_ = S_OK;
    std::optional<std::int32_t> noRow_;
    std::vector<CreateCall> creates_;
    std::vector<std::int32_t> rowsAsked_;
    int flipCalls_ = 0;
    int getRowAsCalls_ = 0;
    bool onHeap_ = false;
    bool destroyed_ = false;
};

}  // namespace test
