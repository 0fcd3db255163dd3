// Save then Load: every host format comes back with its pixels. Grey and
// palette images come back as Bgr24 in the colours they showed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "filter/flt_tga.h"
#include "module/factory.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"
#include "zkcore/result.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives back one reference instead of deleting, since the object ends itself on its last Release.
// A unique_ptr does not call its deleter for null, so a Ref may be empty.
template <typename T>
struct Releaser {
    void operator()(T* object) const { object->Release(); }
};
template <typename T>
using Ref = std::unique_ptr<T, Releaser<T>>;

struct RoundTripCase {
    std::int32_t format;
    std::int32_t width;
    std::int32_t height;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << zk::PixelFormatName(c.format) << " " << c.width << " x " << c.height;
}

// Rows of runs of random length over a few values, so rows hold run packets,
// raw packets and both kinds crossing 128 pixels.
void FillWithRuns(zk_Image& image, std::mt19937& rng) {
    // Counts pixel bytes only; any padding after them is neither filled nor compared.
    const auto rowBytes = static_cast<std::size_t>(image.width * BytesPerPixel(image.format));
    const auto pixelBytes = static_cast<std::size_t>(BytesPerPixel(image.format));
    for (std::int32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.GetRow(y);
        Bytes value(pixelBytes);
        std::size_t runLeft = 0;
        for (std::size_t at = 0; at < rowBytes; at += pixelBytes) {
            if (runLeft == 0) {
                // Gives 0, 60, 120 or 180. With so few values, neighbouring one-byte pixels drawn
                // separately are often equal too, and join into longer runs.
                for (auto& b : value) b = static_cast<std::uint8_t>(rng() % 4 * 60);
                // About one draw in three starts a run of 1 to 200 pixels, the rest are single
                // pixels. Runs above 128 need more than one packet.
                runLeft = rng() % 3 == 0 ? 1 + rng() % 200 : 1;
            }
            std::memcpy(row + at, value.data(), pixelBytes);
            --runLeft;
        }
    }
    if (image.format == Indexed8) {
        // Byte 0 of each entry gets noise as well; ExpectedRow ignores it, so it must not reach
        // the file's colours.
        for (std::size_t i = 0; i < kPaletteEntries * 4; ++i) {
            image.palette[i] = static_cast<std::uint8_t>(rng());
        }
    }
}

// What the loaded image must hold: Bgr24 and Bgra32 as they are, grey and
// palette pixels as their blue, green and red.
Bytes ExpectedRow(zk_Image& image, std::int32_t y) {
    const std::uint8_t* row = image.GetRow(y);
    const auto width = static_cast<std::size_t>(image.width);
    switch (image.format) {
    case Bgr24: return Bytes(row, row + 3 * width);
    case Bgra32: return Bytes(row, row + 4 * width);
    case Gray8: {
        Bytes out;
        // One grey byte becomes equal blue, green and red: 0x05 gives 05 05 05.
        for (std::size_t x = 0; x < width; ++x) out.insert(out.end(), 3, row[x]);
        return out;
    }
    default: {
        Bytes out;
        for (std::size_t x = 0; x < width; ++x) {
            // Palette entries hold red, green and blue in bytes 1 to 3.
            const std::uint8_t* entry = image.palette + 4 * static_cast<std::size_t>(row[x]);
            // Reverses the entry into pixel order: 00 10 20 30 becomes 30 20 10.
            out.insert(out.end(), {entry[3], entry[2], entry[1]});
        }
        return out;
    }
    }
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    void SetUp() override {
        void* object = nullptr;
        ASSERT_EQ(tga::CreateFltTGA(CLSID_FltTGA, &object), S_OK);
        ASSERT_NE(object, nullptr);
        // Casts to the concrete class first and lets the compiler convert to the base, which keeps
        // the pointer right whatever the class layout.
        filter.reset(static_cast<zk_FltTGA*>(object));
    }
    // Held as a zk_Flt2d, the way a host holds it.
    Ref<zk_Flt2d> filter;
};

TEST_P(RoundTrip, GivesThePixelsBack) {
    const RoundTripCase& c = GetParam();
    Ref<zk::Image> original(zk::Image::New());
    ASSERT_EQ(original->Create(c.format, c.width, c.height), S_OK);
    // Seeding from the case itself gives the same pixels on every run, so a failing case can be
    // repeated alone.
    std::mt19937 rng(static_cast<unsigned>(c.format * 100000 + c.width * 100 + c.height));
    FillWithRuns(*original, rng);

    Ref<zk::MemoryStream> file(zk::MemoryStream::New());
    // Accepts any success code, since Save may pass on one other than S_OK.
    ASSERT_GE(filter->Save(file.get(), original.get(), 0), 0);
    // Saving moved the stream's position; loading has to begin at the header.
    ASSERT_EQ(file->Seek(0, ZK_SEEK_SET, nullptr), S_OK);

    zk_Image* loadedImage = nullptr;
    const HRESULT loadResult = filter->Load(file.get(), &loadedImage, 0);
    // Takes ownership before the assertions, which leave the function on failure and would
    // otherwise leak the image.
    Ref<zk_Image> loaded(loadedImage);
    ASSERT_EQ(loadResult, S_OK);
    ASSERT_NE(loaded, nullptr);

    EXPECT_EQ(loaded->format, c.format == Bgra32 ? Bgra32 : Bgr24);
    // The size must be right before the loop below, which takes its row count from the case and
    // its row length from the loaded image.
    ASSERT_EQ(loaded->width, c.width);
    ASSERT_EQ(loaded->height, c.height);
    const auto loadedRowBytes =
        static_cast<std::size_t>(loaded->width * BytesPerPixel(loaded->format));
    for (std::int32_t y = 0; y < c.height; ++y) {
        const std::uint8_t* row = loaded->GetRow(y);
        ASSERT_NE(row, nullptr);
        // Compares row y with row y, so the bottom-first order of the file has to be undone by the
        // load.
        ASSERT_EQ(Bytes(row, row + loadedRowBytes), ExpectedRow(*original, y)) << "row " << y;
    }
}

std::vector<RoundTripCase> Cases() {
    std::vector<RoundTripCase> cases;
    // Widths 127, 128 and 129 sit around the 128 pixels one packet can hold, and 257 is two full
    // packets and one pixel. With four formats this makes 32 cases.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1},   {3, 5},   {127, 2}, {128, 3},
                                                           {129, 3}, {257, 4}, {1, 7},   {300, 1}};
    for (std::int32_t format : {Gray8, Indexed8, Bgr24, Bgra32}) {
        for (auto [width, height] : sizes) cases.push_back({format, width, height});
    }
    return cases;
}

// Test names must be unique and made of letters, digits and underscores, hence the x between width
// and height.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(zk::PixelFormatName(info.param.format)) + "_" +
           std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

}  // namespace
