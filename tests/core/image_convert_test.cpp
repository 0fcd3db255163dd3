// zk::Image::GetRowAs: every pair of formats, byte for byte, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zkcore/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks GetRowAs against a table holding each pairing of the four formats, then its refusals.
// SourceImage builds a 2 x 2 image whose row 1 carries known pixels, and each table entry names
// the result and bytes expected from that row. The row constants, the palette and the table belong
// together: changing a pixel means working out again the expected bytes of that source format.
struct ReleaseImage {
    void operator()(zk_Image* image) const {
        if (image != nullptr) image->Release();
    }
};
using ImagePtr = std::unique_ptr<zk::Image, ReleaseImage>;

// Two-pixel rows chosen so rounding of the luminance shows: R 255, B 5 gives
// 76.8 (77), R 1 G 2 B 3 gives 1.8 (2).
const Bytes kGrayRow = {10, 200};
// Palette indices, not grey levels; SourceImage fills entries 1 and 2 to match.
const Bytes kIndexedRow = {1, 2};
// Stored blue first, so the first pixel is R 10, G 20, B 30, with luminance 2.99 + 11.74 + 3.42 =
// 18.15, which rounds to 18.
const Bytes kBgrRow = {30, 20, 10, 3, 2, 1};
// The alphas 128 and 7 differ from 255, so a copy that loses them shows; they have no effect on
// the grey values 18 and 77.
const Bytes kBgraRow = {30, 20, 10, 128, 5, 0, 255, 7};

// Row 1 of a two-row image holds the pixels; row 0 is filler that must not show.
ImagePtr SourceImage(std::int32_t format) {
    ImagePtr image(zk::Image::New());
    if (!image || image->Create(format, 2, 2) != S_OK) return nullptr;
    const Bytes& row = format == Gray8      ? kGrayRow
                       : format == Indexed8 ? kIndexedRow
                       : format == Bgr24    ? kBgrRow
                                            : kBgraRow;
    // A conversion that read row 0 by mistake would give bytes made from 0xEE, which match no
    // expected row.
    std::fill_n(image->GetRow(0), row.size(), std::uint8_t{0xEE});
    std::copy(row.begin(), row.end(), image->GetRow(1));
    if (format == Indexed8) {
        // Entries are {unused, red, green, blue}.
        const std::uint8_t red[4] = {0, 255, 0, 5};
        const std::uint8_t dark[4] = {0, 10, 20, 30};
        // Four bytes an entry, so index 1 starts at byte 4 and index 2 at byte 8. Create must have
        // run first, as it provides the palette.
        std::copy_n(red, 4, image->palette + 4 * 1);
        std::copy_n(dark, 4, image->palette + 4 * 2);
    }
    return image;
}

struct Conversion {
    std::int32_t from;
    std::int32_t to;
    HRESULT result;
    Bytes expected;
};

// Indexed8 is reachable only from itself, and then as bare indices. Sources without alpha come out
// with alpha 255.
const Conversion kConversions[] = {
    {Gray8, Gray8, S_OK, {10, 200}},
    {Gray8, Indexed8, E_NOTIMPL, {}},
    {Gray8, Bgr24, S_OK, {10, 10, 10, 200, 200, 200}},
    {Gray8, Bgra32, S_OK, {10, 10, 10, 255, 200, 200, 200, 255}},
    {Indexed8, Gray8, S_OK, {77, 18}},
    {Indexed8, Indexed8, S_OK, {1, 2}},
    {Indexed8, Bgr24, S_OK, {5, 0, 255, 30, 20, 10}},
    {Indexed8, Bgra32, S_OK, {5, 0, 255, 255, 30, 20, 10, 255}},
    {Bgr24, Gray8, S_OK, {18, 2}},
    {Bgr24, Indexed8, E_NOTIMPL, {}},
    {Bgr24, Bgr24, S_OK, {30, 20, 10, 3, 2, 1}},
    {Bgr24, Bgra32, S_OK, {30, 20, 10, 255, 3, 2, 1, 255}},
    {Bgra32, Gray8, S_OK, {18, 77}},
    {Bgra32, Indexed8, E_NOTIMPL, {}},
    {Bgra32, Bgr24, S_OK, {30, 20, 10, 5, 0, 255}},
    {Bgra32, Bgra32, S_OK, {30, 20, 10, 128, 5, 0, 255, 7}},
};

TEST(GetRowAs, EveryPairOfFormatsGivesTheExpectedBytes) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << c.to);
        ImagePtr image = SourceImage(c.from);
        ASSERT_TRUE(image);
        // Exactly the room the row needs; a write past it is caught by the sanitizer.
        Bytes out(static_cast<std::size_t>(2 * BytesPerPixel(c.to)), 0xAB);
        // A refused conversion must leave the caller's buffer as it was, so the 0xAB filling is
        // kept for comparison.
        const Bytes untouched = out;
        EXPECT_EQ(image->GetRowAs(1, c.to, out.data(), static_cast<std::uint32_t>(out.size())),
                  c.result);
        EXPECT_EQ(out, c.result == S_OK ? c.expected : untouched);
    }
}

TEST(GetRowAs, RefusesABadRowFormatOrRoom) {
    ImagePtr image = SourceImage(Bgr24);
    ASSERT_TRUE(image);
    std::uint8_t out[16] = {};
    struct Case {
        std::int32_t row;
        std::int32_t format;
        void* buffer;
        std::uint32_t count;
    };
    // Each case breaks one rule: rows -1 and 2 lie outside 0 to 1, formats 0 and 7 do not exist,
    // the counts 7, 5 and 1 are one byte short of the 8, 6 and 2 that two pixels need, and the
    // last buffer is null.
    const Case cases[] = {
        {-1, Bgr24, out, 16}, {2, Bgr24, out, 16}, {0, 0, out, 16},    {0, 7, out, 16},
        {0, Bgra32, out, 7},  {0, Bgr24, out, 5},  {0, Gray8, out, 1}, {0, Bgr24, nullptr, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image->GetRowAs(c.row, c.format, c.buffer, c.count), E_INVALIDARG)
            << "row " << c.row << " format " << c.format << " count " << c.count;
    }
    EXPECT_EQ(image->GetRowAs(0, Bgra32, out, 8), S_OK);  // exactly enough room
}

// Without Create the height is 0, so even row 0 is out of range although format and room are
// valid.
TEST(GetRowAs, ImageWithoutStorageHasNoRows) {
    ImagePtr image(zk::Image::New());
    ASSERT_TRUE(image);
    std::uint8_t out[4] = {};
    EXPECT_EQ(image->GetRowAs(0, Gray8, out, 4), E_INVALIDARG);
}

}  // namespace
