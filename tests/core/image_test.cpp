// zk::Image: storage of every format, the size rules and their messages,
// failures that keep what the image held, FlipVertical, and what a host's
// observer is told of a load.
#include "zkcore/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core_test_helpers.h"
#include "support/allocator_hook.h"
#include "support/recording_error_sink.h"

namespace {

struct ReleaseImage {
    void operator()(zk_Image* image) const {
        if (image != nullptr) image->Release();
    }
};
using ImagePtr = std::unique_ptr<zk::Image, ReleaseImage>;

ImagePtr NewImage() {
    ImagePtr image(zk::Image::New());
    EXPECT_TRUE(image);
    return image;
}

bool AllZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

TEST(Image, NewHasNoStorage) {
    ImagePtr image = NewImage();
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->palette, nullptr);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->GetRow(0), nullptr);
    EXPECT_EQ(image->FlipVertical(), S_OK);
}

TEST(Image, EveryFormatGetsZeroedContiguousRows) {
    const std::pair<std::int32_t, std::int32_t> formats[] = {
        {Gray8, 1}, {Indexed8, 1}, {Bgr24, 3}, {Bgra32, 4}};
    for (const auto& [format, bytesPerPixel] : formats) {
        SCOPED_TRACE(format);
        ImagePtr image = NewImage();
        ASSERT_EQ(image->Create(format, 5, 3), S_OK);
        EXPECT_EQ(image->format, format);
        EXPECT_EQ(image->width, 5);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->stride, 5 * bytesPerPixel);
        ASSERT_NE(image->pixels, nullptr);
        EXPECT_TRUE(AllZero(image->pixels, static_cast<std::size_t>(15 * bytesPerPixel)));
        for (std::int32_t row = 0; row < 3; ++row) {
            EXPECT_EQ(image->GetRow(row), image->pixels + row * image->stride);
        }
        EXPECT_EQ(image->GetRow(-1), nullptr);
        EXPECT_EQ(image->GetRow(3), nullptr);
        if (format == Indexed8) {
            ASSERT_NE(image->palette, nullptr);
            EXPECT_TRUE(AllZero(image->palette, 4 * kPaletteEntries));
        } else {
            EXPECT_EQ(image->palette, nullptr);
        }
    }
}

TEST(Image, CreatingAgainReplacesStorageAndPalette) {
    ImagePtr image = NewImage();
    ASSERT_EQ(image->Create(Indexed8, 4, 4), S_OK);
    image->pixels[0] = 9;
    image->palette[5] = 9;
    ASSERT_EQ(image->Create(Indexed8, 2, 2), S_OK);
    EXPECT_EQ(image->pixels[0], 0);
    EXPECT_EQ(image->palette[5], 0);
    ASSERT_EQ(image->Create(Bgr24, 2, 2), S_OK);
    EXPECT_EQ(image->palette, nullptr);
}

// A host loading picture after picture into one image: the same format and
// size again keep the rows and what they hold, without taking memory; only
// the palette, which a short colour map fills in part, starts afresh.
TEST(Image, CreatingAgainWithTheSameFormatAndSizeKeepsTheRowsWithoutAllocating) {
    const std::tuple<std::int32_t, std::int32_t, std::int32_t> shapes[] = {
        {Indexed8, 4, 4}, {Bgr24, 2, 3}, {Bgra32, 1024, 1024}};  // the last one mapped
    for (const auto& [format, width, height] : shapes) {
        SCOPED_TRACE(format);
        ImagePtr image = NewImage();
        ASSERT_EQ(image->Create(format, width, height), S_OK);
        std::uint8_t* const pixelsBefore = image->pixels;
        std::uint8_t* const paletteBefore = image->palette;
        const std::size_t last =
            static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(height) - 1;
        image->pixels[0] = 9;
        image->pixels[last] = 8;
        if (image->palette != nullptr) image->palette[5] = 9;
        {
            test::AllocatorHook failAny;
            failAny.FailNth(1);
            EXPECT_EQ(image->Create(format, width, height), S_OK);
            void* probe = jxAlloc(1);  // the hook is still armed: nothing was taken
            EXPECT_EQ(probe, nullptr);
        }
        EXPECT_EQ(image->pixels, pixelsBefore);
        EXPECT_EQ(image->palette, paletteBefore);
        EXPECT_EQ(image->pixels[0], 9);
        EXPECT_EQ(image->pixels[last], 8);
        if (image->palette != nullptr) {
            EXPECT_TRUE(AllZero(image->palette, 4 * kPaletteEntries));
        }
    }
}

// Blocks of 2 MiB and more are mapped apart from the heap; they must be as
// zeroed, as counted and as refusable as the small ones.
TEST(Image, LargeImagesAreZeroedCountedAndCanFail) {
    ImagePtr image = NewImage();
    ASSERT_EQ(image->Create(Gray8, 3, 3), S_OK);
    image->pixels[4] = 7;
    test::AllocatorHook allocations;
    allocations.FailNth(1);
    EXPECT_EQ(image->Create(Bgr24, 2048, 1024), E_OUTOFMEMORY);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->pixels[4], 7);
    EXPECT_EQ(allocations.Leaked(), 0);

    // 6 MiB plus a row: a tail beyond the last whole 2 MiB.
    ASSERT_EQ(image->Create(Bgr24, 2048, 1025), S_OK);
    const std::size_t bytes = std::size_t{2048} * 3 * 1025;
    EXPECT_TRUE(AllZero(image->pixels, bytes));
    image->pixels[bytes - 1] = 1;
#if defined(__linux__)
    // Aligned so that the kernel can back it with 2 MiB pages.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->pixels) % (std::uintptr_t{2} << 20), 0u);
#endif
    EXPECT_EQ(allocations.Leaked(), 0);  // the small block given back, the large one taken

    ASSERT_EQ(image->Create(Bgra32, 1024, 1024), S_OK);  // mapped again, zeroed again
    EXPECT_TRUE(AllZero(image->pixels, std::size_t{1024} * 1024 * 4));
    ASSERT_EQ(image->Create(Gray8, 2, 2), S_OK);
    EXPECT_EQ(allocations.Leaked(), 0);
}

// A new image may get the block the image before it gave back; it must come
// zeroed all the same, and the block must not be handed out twice.
TEST(Image, ANewImageOfTheSizeOfOneJustReleasedIsZeroed) {
    const std::size_t bytes = std::size_t{2048} * 1024 * 3;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ImagePtr first = NewImage();
        ASSERT_EQ(first->Create(Bgr24, 2048, 1024), S_OK);
        ASSERT_TRUE(AllZero(first->pixels, bytes));
        std::fill_n(first->pixels, bytes, std::uint8_t{0xAB});
        ImagePtr second = NewImage();  // while the first still holds its block
        ASSERT_EQ(second->Create(Bgr24, 2048, 1024), S_OK);
        EXPECT_NE(second->pixels, first->pixels);
        EXPECT_TRUE(AllZero(second->pixels, bytes));
        std::fill_n(second->pixels, bytes, std::uint8_t{0xCD});
        first.reset();
        ImagePtr third = NewImage();
        ASSERT_EQ(third->Create(Bgr24, 2048, 1024), S_OK);
        EXPECT_TRUE(AllZero(third->pixels, bytes));
        EXPECT_EQ(second->pixels[bytes - 1], 0xCD);
    }
}

struct RefusedSize {
    std::int32_t format;
    std::int32_t width;
    std::int32_t height;
    const char* says;  // part of the message to the error sink
};

TEST(Image, RefusedSizesSayWhyAndKeepWhatTheImageHeld) {
    const core_test::ScopedImageByteLimit limit(1000);
    const RefusedSize cases[] = {
        {0, 4, 4, "image format 0 is unknown"},
        {5, 4, 4,
         "image format 5 is unknown; the formats are Gray8 (1), Indexed8 (2), Bgr24 (3) and "
         "Bgra32 (4)"},
        {Bgr24, 0, 4, "width and height must both be at least 1"},
        {Bgr24, 4, 0, "width and height must both be at least 1"},
        {Bgr24, -4, 4, "width and height must both be at least 1"},
        {Bgr24, 4, INT32_MIN, "width and height must both be at least 1"},
        {Bgra32, 16, 16, "needs 1024 bytes, more than the image byte limit of 1000 bytes"},
        {Gray8, INT32_MAX, INT32_MAX, "more than the image byte limit"},
    };
    for (const RefusedSize& c : cases) {
        SCOPED_TRACE(c.says);
        test::RecordingErrorSink errors;
        ImagePtr image = NewImage();
        ASSERT_EQ(image->Create(Bgr24, 2, 3), S_OK);
        std::uint8_t* const pixelsBefore = image->pixels;
        image->pixels[0] = 42;
        EXPECT_EQ(image->Create(c.format, c.width, c.height), E_INVALIDARG);
        EXPECT_NE(core_test::LastMessage(errors).find(c.says), std::string::npos)
            << core_test::LastMessage(errors);
        EXPECT_EQ(image->pixels, pixelsBefore);
        EXPECT_EQ(image->pixels[0], 42);
        EXPECT_EQ(image->format, Bgr24);
        EXPECT_EQ(image->width, 2);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->stride, 6);
    }
}

TEST(Image, ExactlyTheLimitIsAllowedAndOneByteMoreIsNot) {
    const core_test::ScopedImageByteLimit limit(1200);
    ImagePtr image = NewImage();
    EXPECT_EQ(image->Create(Bgra32, 20, 15), S_OK);  // 1200 bytes
    EXPECT_EQ(image->Create(Gray8, 1200, 1), S_OK);
    EXPECT_EQ(image->Create(Gray8, 1201, 1), E_INVALIDARG);
    EXPECT_EQ(image->Create(Bgr24, 401, 1), E_INVALIDARG);  // 1203 bytes
}

// A 40-byte file can claim 32767 x 32767 pixels; the host must not try 4 GiB.
TEST(Image, DefaultLimitIsOneGibibyteAndTheMessageGivesTheNumbers) {
    test::RecordingErrorSink errors;
    ImagePtr image = NewImage();
    EXPECT_EQ(zk::ImageByteLimit(), std::uint64_t{1} << 30);
    EXPECT_EQ(image->Create(Bgra32, 32767, 32767), E_INVALIDARG);
    EXPECT_EQ(core_test::LastMessage(errors),
              "image of 32767 x 32767 pixels of 4 bytes needs 4294705156 bytes, more than the "
              "image byte limit of 1073741824 bytes");
    EXPECT_EQ(image->Create(Bgra32, 16384, 16385), E_INVALIDARG);
}

TEST(Image, ExactlyOneGibibyteIsNotRefusedBySize) {
    test::RecordingErrorSink errors;
    ImagePtr image = NewImage();
    // The memory itself may be missing on a small machine; the size rule must not refuse it.
    const HRESULT result = image->Create(Bgra32, 16384, 16384);
    EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY) << result;
    EXPECT_TRUE(errors.Messages().empty()) << core_test::LastMessage(errors);
}

TEST(Image, RowsLongerThanA32BitStrideAreRefusedWhateverTheLimit) {
    const core_test::ScopedImageByteLimit limit(UINT64_MAX);
    test::RecordingErrorSink errors;
    ImagePtr image = NewImage();
    EXPECT_EQ(image->Create(Bgra32, INT32_MAX / 2, 1), E_INVALIDARG);
    EXPECT_NE(core_test::LastMessage(errors).find("rows of 4294967292 bytes"), std::string::npos)
        << core_test::LastMessage(errors);
}

// Where size_t is 32 bits a raised limit must not let the byte count wrap
// into a small block that the rows then overrun.
TEST(Image, ByteCountsTheProcessCannotAddressAreRefusedWhateverTheLimit) {
    if (sizeof(std::size_t) > 4) GTEST_SKIP() << "every allowed byte count is addressable here";
    const core_test::ScopedImageByteLimit limit(UINT64_MAX);
    test::RecordingErrorSink errors;
    ImagePtr image = NewImage();
    ASSERT_EQ(image->Create(Gray8, 2, 2), S_OK);
    EXPECT_EQ(image->Create(Gray8, 65536, 65537), E_INVALIDARG);
    EXPECT_EQ(core_test::LastMessage(errors),
              "image of 65536 x 65537 pixels of 1 bytes needs 4295032832 bytes, more than the "
              "2147483647 bytes this process can address");
    EXPECT_EQ(image->width, 2);  // the image keeps what it held
    EXPECT_EQ(image->Create(Bgra32, 32767, 32767), E_INVALIDARG);
}

TEST(Image, NoMemoryForPixelsOrPaletteKeepsWhatTheImageHeld) {
    ImagePtr image = NewImage();
    ASSERT_EQ(image->Create(Gray8, 3, 3), S_OK);
    image->pixels[4] = 7;
    for (std::int64_t failing : {1, 2}) {  // the pixels, then the palette
        test::AllocatorHook allocations;
        allocations.FailNth(failing);
        EXPECT_EQ(image->Create(Indexed8, 8, 8), E_OUTOFMEMORY) << failing;
        EXPECT_EQ(allocations.Leaked(), 0);  // the pixels had before the palette failed
        EXPECT_EQ(image->format, Gray8);
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->pixels[4], 7);
        EXPECT_EQ(image->palette, nullptr);
    }
}

// Each row is filled with its own number, so the order after the flip shows.
TEST(Image, FlipVerticalReversesRowsInPlaceWithoutAllocating) {
    for (std::int32_t height : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(height);
        ImagePtr image = NewImage();
        ASSERT_EQ(image->Create(Bgr24, 3, height), S_OK);
        for (std::int32_t row = 0; row < height; ++row) {
            std::fill_n(image->GetRow(row), 9, static_cast<std::uint8_t>(row + 1));
        }
        std::uint8_t* const pixelsBefore = image->pixels;
        {
            test::AllocatorHook failAny;
            failAny.FailNth(1);
            EXPECT_EQ(image->FlipVertical(), S_OK);
            void* probe = jxAlloc(1);  // the hook is still armed: nothing was taken
            EXPECT_EQ(probe, nullptr);
        }
        EXPECT_EQ(image->pixels, pixelsBefore);
        for (std::int32_t row = 0; row < height; ++row) {
            const std::uint8_t* bytes = image->GetRow(row);
            const auto expected = static_cast<std::uint8_t>(height - row);
            EXPECT_TRUE(
                std::all_of(bytes, bytes + 9, [&](std::uint8_t b) { return b == expected; }))
                << "row " << row;
        }
    }
}

// What the observer hears, in order: "create F W H" before Create changes
// anything (and what the image held then), "row R", "flip" before the rows
// move (and row 0's first byte then).
class RecordingObserver final : public zk::ImageObserver {
public:
    explicit RecordingObserver(const zk::Image& image) : image_(image) {}
    void BeforeCreate(std::int32_t format, std::int32_t width,
                      std::int32_t height) noexcept override {
        events.push_back("create " + std::to_string(format) + " " + std::to_string(width) + " " +
                         std::to_string(height) + " held " + std::to_string(image_.width));
    }
    void RowEntered(std::int32_t row) noexcept override {
        events.push_back("row " + std::to_string(row));
    }
    void BeforeFlip() noexcept override {
        events.push_back("flip " + std::to_string(image_.pixels[0]));
    }
    std::vector<std::string> events;

private:
    const zk::Image& image_;
};

TEST(ImageObserver, IsToldOfCreateEachRowEnteredAndFlipBeforeTheyChangeTheImage) {
    ImagePtr image = NewImage();
    RecordingObserver observer(*image);
    image->SetObserver(&observer);
    ASSERT_EQ(image->Create(Gray8, 2, 3), S_OK);
    for (std::int32_t row = 2; row >= 0; --row)
        *image->GetRow(row) = static_cast<std::uint8_t>(row + 1);
    ASSERT_EQ(image->FlipVertical(), S_OK);
    ASSERT_EQ(image->Create(Bgr24, 4, 1), S_OK);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"create 1 2 3 held 0", "row 2", "row 1", "row 0", "flip 1",
                                        "create 3 4 1 held 2"}));
    EXPECT_EQ(image->GetRow(0), image->pixels);  // the flip went on as before
}

TEST(ImageObserver, HearsNothingOfRefusedSizesRowsOutsideOrOnceUnset) {
    ImagePtr image = NewImage();
    RecordingObserver observer(*image);
    image->SetObserver(&observer);
    {
        test::RecordingErrorSink sink;
        EXPECT_EQ(image->Create(Gray8, 0, 3), E_INVALIDARG);
    }
    EXPECT_EQ(image->GetRow(0), nullptr);  // no storage yet
    EXPECT_EQ(image->FlipVertical(), S_OK);
    ASSERT_EQ(image->Create(Gray8, 2, 2), S_OK);
    EXPECT_EQ(image->GetRow(-1), nullptr);
    EXPECT_EQ(image->GetRow(2), nullptr);
    EXPECT_EQ(observer.events, std::vector<std::string>{"create 1 2 2 held 0"});

    image->SetObserver(nullptr);
    image->GetRow(1);
    EXPECT_EQ(image->FlipVertical(), S_OK);
    EXPECT_EQ(image->Create(Bgra32, 1, 1), S_OK);
    EXPECT_EQ(observer.events.size(), 1u);
}

}  // namespace
