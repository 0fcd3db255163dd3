// PNG bands made while a load fills the image: a loader that fills the rows
// from the last one up, as a module's decoders do, watched by the bands, must
// lead to the very file the encoder writes of the loaded image afterwards,
// whatever the format, size and threads, with a flip, a second Create, a row
// entered again or a failed load; and the bands below the top one are made
// before the load ends.
#include "codecs/png/png_bands_during_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "basics/object_ref.h"
#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "zkcore/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Images of 512 KiB or more are cut, into bands of 64 KiB or more: at least
// seven of the rows below, more than the window that primes a band.
constexpr std::uint64_t kSmallBands = std::uint64_t{256} << 10;

std::uint8_t PixelByte(std::int32_t x, std::int32_t y) {
    const std::uint32_t mixed =
        static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>((x + 3 * y) / 4) + (mixed >> 29));
}

// Row `row` as it ends up in the loaded image.
void FillRow(zk_Image& image, std::int32_t row, std::uint8_t* bytes) {
    for (std::int32_t x = 0; x < image.stride; ++x) bytes[x] = PixelByte(x, row);
}

void FillPalette(zk_Image& image) {
    if (image.palette == nullptr) return;
    for (int i = 0; i < kPaletteEntries; ++i) {
        image.palette[4 * i + 1] = static_cast<std::uint8_t>(i);
        image.palette[4 * i + 2] = static_cast<std::uint8_t>(255 - i);
        image.palette[4 * i + 3] = static_cast<std::uint8_t>(i * 5);
    }
}

// The whole file EncodePng writes, or empty when it fails.
Bytes Encode(zk_Image& image, zkimg::PngEncoding encoding) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return {};
    zkimg::Failure failure;
    const bool encoded = zkimg::EncodePng(image, file, encoding, failure);
    Bytes bytes;
    if (encoded && std::fseek(file, 0, SEEK_END) == 0) {
        bytes.resize(static_cast<std::size_t>(std::ftell(file)));
        std::rewind(file);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    }
    std::fclose(file);
    return bytes;
}

enum class Load {
    BottomUp,        // the common file: the last row first
    TopFirst,        // decoded bottom-up, then flipped once
    FailsHalfway,    // the load ends in failure
    CreatedTwice,    // a second Create of another size before the rows
    RowEnteredAgain  // a row above the lowest entered once more
};

struct LoadCase {
    const char* name;
    std::int32_t format;
    std::int32_t width;
    std::int32_t height;
    unsigned threads;
    Load load;
    bool bandsBeforeTheEnd;  // the bands below the top one are made before the load ends
};

class ThreadsPngBandsDuringLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ThreadsPngBandsDuringLoad, WriteTheSameFileAsTheEncoderAfterTheLoad) {
    const LoadCase& c = GetParam();
    zkimg::ThreadBudget budget(c.threads);
    const zkimg::ThreadsTaken loader(budget, 1);
    zkimg::MemoryBudget memory(std::uint64_t{1} << 30);
    zkimg::MemoryHold pixels(&memory, 0);
    const zkimg::PngEncoding encoding{6, &budget, kSmallBands, &memory};

    zkimg::Ref<zk_Image> image(zk::Image::New());
    ASSERT_TRUE(image);
    auto& host = static_cast<zk::Image&>(*image);
    Bytes early;
    {
        zkimg::PngBandsDuringLoad bands(host, encoding, pixels);
        host.SetObserver(&bands);
        if (c.load == Load::CreatedTwice) {
            ASSERT_EQ(host.Create(c.format, c.width + 1, 3), S_OK);
        }
        ASSERT_EQ(host.Create(c.format, c.width, c.height), S_OK);
        FillPalette(host);
        const std::int32_t stopAt = c.load == Load::FailsHalfway ? c.height / 2 : 0;
        for (std::int32_t row = c.height - 1; row >= stopAt; --row) {
            // Written upside down when the file is flipped afterwards.
            const std::int32_t shown = c.load == Load::TopFirst ? c.height - 1 - row : row;
            FillRow(host, shown, host.GetRow(row));
            if (c.load == Load::RowEnteredAgain && row == c.height / 2)
                FillRow(host, row + 1, host.GetRow(row + 1));
            if (row % 7 == 0) std::this_thread::yield();  // the helpers catch up now and then
        }
        if (c.load == Load::TopFirst) {
            ASSERT_EQ(host.FlipVertical(), S_OK);
        }
        if (c.bandsBeforeTheEnd) {
            ASSERT_TRUE(bands.Active());
            // Every band but the top one can be made now (their rows are
            // wider than the window that primes them); a deadline far
            // beyond any machine's time, only so that a fault fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::size_t made = 0;
            while ((made = bands.BandsMade()) + 1 < bands.Bands() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(made + 1, bands.Bands());
            EXPECT_GE(bands.Bands(), c.threads);
        } else {
            // A failed load had bands going until it ended.
            EXPECT_EQ(bands.Active(), c.load == Load::FailsHalfway);
        }
        bands.LoadEnded(c.load != Load::FailsHalfway);
        if (c.load == Load::FailsHalfway) {
            EXPECT_FALSE(bands.Active());
            host.SetObserver(nullptr);
            return;
        }
        zkimg::PngEncoding withBands = encoding;
        withBands.early = &bands;
        early = Encode(host, withBands);
        host.SetObserver(nullptr);
    }
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(early, Encode(host, encoding)) << "bands made during the load differ";
    EXPECT_EQ(memory.Held(), pixels.Bytes()) << "the bands' memory is given back";
}

// Rows of 8 KiB or more, so that a band's priming window never reaches the
// row above the band before it; at least five threads, the fewest that cut
// an image into bands where the build has libdeflate.
const LoadCase kLoadCases[] = {
    {"RgbBottomUp", Bgr24, 3000, 60, 5, Load::BottomUp, true},
    {"RgbBottomUpManyThreads", Bgr24, 3000, 97, 9, Load::BottomUp, true},
    {"RgbaBottomUp", Bgra32, 2500, 60, 6, Load::BottomUp, true},
    {"GreyBottomUp", Gray8, 8000, 80, 8, Load::BottomUp, true},
    {"PaletteBottomUp", Indexed8, 8000, 80, 8, Load::BottomUp, true},
    {"RgbTopFirst", Bgr24, 3000, 60, 5, Load::TopFirst, false},
    {"PaletteTopFirst", Indexed8, 8000, 80, 6, Load::TopFirst, false},
    {"RgbFailsHalfway", Bgr24, 3000, 60, 5, Load::FailsHalfway, false},
    {"RgbCreatedTwice", Bgr24, 3000, 60, 5, Load::CreatedTwice, false},
    {"RgbRowEnteredAgain", Bgr24, 3000, 60, 5, Load::RowEnteredAgain, false},
    // Too small for bands, or too few threads: nothing is made early.
    {"TinyRgb", Bgr24, 1, 1, 8, Load::BottomUp, false},
    {"SmallGrey", Gray8, 40, 3, 8, Load::BottomUp, false},
    {"OneThread", Bgr24, 3000, 60, 1, Load::BottomUp, false},
};

INSTANTIATE_TEST_SUITE_P(Loads, ThreadsPngBandsDuringLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
