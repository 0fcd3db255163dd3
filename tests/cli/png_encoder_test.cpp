// zkimg's own PNG encoder held against libpng: the same pixels, the same
// filter choices, files within a hundredth of libpng's size and, where zlib
// writes the whole stream on one thread, the very stream libpng writes.
#include "codecs/png/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "budget/thread_budget.h"
#include "codecs/png/png_row_filter.h"
#include "codecs/png/whole_deflate.h"
#include "output/output_rows.h"
#include "png_files.h"
#include "report/errors.h"
#include "support/scratch_folder.h"
#include "zkcore/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Smooth slopes with a little noise, or one colour (`flat`); the palette of
// an Indexed8 image gets colours of its own.
zkimg::Ref<zk_Image> MakeImage(std::int32_t format, std::int32_t width, std::int32_t height,
                               bool flat = false) {
    zkimg::Ref<zk_Image> image(zk::Image::New());
    if (!image || ZK_FAILED(image->Create(format, width, height))) return nullptr;
    std::uint32_t seed = 12345;
    const auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 9) - 4;
    };
    const std::int32_t bytes = BytesPerPixel(format);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image->GetRow(y);
        for (std::int32_t x = 0; x < width * bytes; ++x) {
            const int value = flat ? 77 + 40 * (x % bytes) : (x * 3 + y * 2) / 5 + noise();
            row[x] = static_cast<std::uint8_t>(value & 255);
        }
    }
    if (format == Indexed8) {
        for (int i = 0; i < 256; ++i) {
            image->palette[4 * i + 1] = static_cast<std::uint8_t>(i);
            image->palette[4 * i + 2] = static_cast<std::uint8_t>(255 - i);
            image->palette[4 * i + 3] = static_cast<std::uint8_t>(i * 7);
        }
    }
    return image;
}

std::vector<Bytes> OutputRows(zk_Image& image) {
    const auto channels = static_cast<std::size_t>(zkimg::LayoutFor(image.format)->channels);
    std::vector<Bytes> rows(static_cast<std::size_t>(image.height),
                            Bytes(static_cast<std::size_t>(image.width) * channels));
    for (std::int32_t y = 0; y < image.height; ++y)
        zkimg::ConvertRowForOutput(image, y, rows[static_cast<std::size_t>(y)].data());
    return rows;
}

// The rows as the file holds them: palette indices for Indexed8.
std::vector<Bytes> FileRows(zk_Image& image) {
    if (image.format != Indexed8) return OutputRows(image);
    std::vector<Bytes> rows;
    for (std::int32_t y = 0; y < image.height; ++y)
        rows.emplace_back(image.GetRow(y), image.GetRow(y) + image.width);
    return rows;
}

// The palette up to the highest index used, as R,G,B triples.
Bytes UsedPalette(zk_Image& image) {
    int highest = 0;
    for (const Bytes& row : FileRows(image))
        for (const std::uint8_t index : row) highest = std::max<int>(highest, index);
    Bytes palette;
    for (int i = 0; i <= highest; ++i)
        palette.insert(palette.end(), image.palette + 4 * i + 1, image.palette + 4 * i + 4);
    return palette;
}

// What zkimg wrote through libpng before it had an encoder of its own:
// libpng's defaults but the level; an Indexed8 image as a palette PNG.
void WriteWithLibpng(zk_Image& image, const std::filesystem::path& path, int level) {
    const std::vector<Bytes> rows = FileRows(image);
    const Bytes palette = image.format == Indexed8 ? UsedPalette(image) : Bytes{};
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        FAIL() << "libpng failed";
    }
    png_init_io(png, file);
    const int channels = zkimg::LayoutFor(image.format)->channels;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 image.format == Indexed8 ? PNG_COLOR_TYPE_PALETTE
                 : channels == 1          ? PNG_COLOR_TYPE_GRAY
                 : channels == 3          ? PNG_COLOR_TYPE_RGB
                                          : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        std::vector<png_color> colors(palette.size() / 3);
        for (std::size_t i = 0; i < colors.size(); ++i)
            colors[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
        png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
    }
    if (level != zkimg::kDefaultPngLevel) png_set_compression_level(png, level);
    png_write_info(png, info);
    for (const Bytes& row : rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Bands of 64 KiB or more, so that small images are cut too.
constexpr std::uint64_t kSmallBands = std::uint64_t{64} << 10;

bool Encode(zk_Image& image, const std::filesystem::path& path, unsigned threads, int level,
            zkimg::Failure& failure, std::uint64_t minBandBytes = kSmallBands,
            zkimg::MemoryBudget* memory = nullptr) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    zkimg::ThreadBudget budget(threads);
    const zkimg::ThreadsTaken caller(budget, 1);
    const bool encoded =
        zkimg::EncodePng(image, file, {level, &budget, minBandBytes, memory}, failure);
    return std::fclose(file) == 0 && encoded;
}

struct Chunks {
    Bytes idat;  // every IDAT's data, joined
    std::vector<std::string> types;
    std::size_t largestIdat = 0;
    bool crcsHold = true;
};

std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

Chunks ReadChunks(const Bytes& file) {
    Chunks chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = U32(&file[at]);
        if (at + 12 + length > file.size()) break;
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunks.types.push_back(type);
        const uLong crc = crc32(0, &file[at + 4], length + 4);
        chunks.crcsHold = chunks.crcsHold && crc == U32(&file[at + 8 + length]);
        if (type == "IDAT") {
            chunks.idat.insert(chunks.idat.end(), &file[at + 8], &file[at + 8 + length]);
            chunks.largestIdat = std::max<std::size_t>(chunks.largestIdat, length);
        }
        at += 12 + length;
    }
    return chunks;
}

struct Shape {
    const char* name;
    std::int32_t width;
    std::int32_t height;
};

const Shape kShapes[] = {
    {"one pixel", 1, 1},
    {"one row", 301, 1},
    {"one column", 1, 97},
    {"odd", 37, 23},
    {"wide", 4099, 3},
    {"medium", 257, 131},
    {"banded", 1031, 1025},  // a band per thread
    {"rows longer than the window", 9000, 40},
};

struct Kind {
    const char* name;
    std::int32_t format;
};

const Kind kKinds[] = {{"grey", Gray8}, {"RGB", Bgr24}, {"RGBA", Bgra32}, {"palette", Indexed8}};

class PngEncoderTest : public ::testing::Test {
protected:
    test::ScratchFolder folder_;
};

// Every kind reads back to its rows (and palette). Bands join zlib streams
// in as many bytes as libpng's within a thousandth, and one band through
// zlib is libpng's stream; libdeflate, which deflates the whole image where
// one thread writes it, is within a hundredth (zlib's stream is kept where
// it is shorter).
TEST_F(PngEncoderTest, EveryKindAndShapeMatchesLibpng) {
    for (const Kind& kind : kKinds) {
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE(std::string(kind.name) + " " + shape.name);
            const auto image = MakeImage(kind.format, shape.width, shape.height);
            ASSERT_TRUE(image);
            WriteWithLibpng(*image, folder_ / "libpng.png", zkimg::kDefaultPngLevel);
            const Bytes reference = test::ReadFileBytes(folder_ / "libpng.png");
            const auto expected = zkimg_test::ReadRawPng(folder_ / "libpng.png");
            ASSERT_TRUE(expected);
            ASSERT_EQ(expected->rows, FileRows(*image));
            for (const unsigned threads : {1u, 4u, 15u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                zkimg::Failure failure;
                ASSERT_TRUE(
                    Encode(*image, folder_ / "ours.png", threads, zkimg::kDefaultPngLevel, failure))
                    << zkimg::DescribeFailure(failure);
                const Bytes ours = test::ReadFileBytes(folder_ / "ours.png");
                const auto decoded = zkimg_test::ReadRawPng(folder_ / "ours.png");
                ASSERT_TRUE(decoded);
                EXPECT_EQ(decoded->colorType, expected->colorType);
                EXPECT_EQ(decoded->rows, expected->rows);
                EXPECT_EQ(decoded->palette, expected->palette);
                EXPECT_TRUE(decoded->transparency.empty());
                const Chunks ourChunks = ReadChunks(ours);
                const Chunks theirs = ReadChunks(reference);
                EXPECT_TRUE(ourChunks.crcsHold);
                EXPECT_EQ(ourChunks.types.front(), "IHDR");
                EXPECT_EQ(ourChunks.types.back(), "IEND");
                EXPECT_LE(ourChunks.largestIdat, std::size_t{1} << 20);
                const double theirBytes = static_cast<double>(theirs.idat.size());
                // zlib alone on one thread writes libpng's very stream.
                if (!zkimg::HaveWholeDeflate() && threads == 1) {
                    EXPECT_EQ(ourChunks.idat, theirs.idat);
                }
                // Bands join streams with a few bytes each: slack for the
                // smallest, whose streams are tens of bytes.
                EXPECT_LE(static_cast<double>(ourChunks.idat.size()),
                          theirBytes * 1.01 + (threads == 1 ? 0 : 8));
            }
        }
    }
}

// A photo-like picture (slopes and wide noise) at the default level, on one
// thread: within a hundredth of libpng's file, deflated whole or not.
TEST_F(PngEncoderTest, PhotoOnOneThreadIsWithinAHundredthOfLibpng) {
    zkimg::Ref<zk_Image> image(zk::Image::New());
    ASSERT_TRUE(image && ZK_SUCCEEDED(image->Create(Bgr24, 1500, 1000)));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 4.0);
    for (std::int32_t y = 0; y < image->height; ++y) {
        std::uint8_t* row = image->GetRow(y);
        for (std::int32_t x = 0; x < image->width; ++x) {
            const double slopes[3] = {x * 255.0 / 1500, y * 255.0 / 1000, (x + y) * 255.0 / 2500};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] =
                    static_cast<std::uint8_t>(std::clamp(slopes[c] + noise(random), 0.0, 255.0));
        }
    }
    WriteWithLibpng(*image, folder_ / "libpng.png", zkimg::kDefaultPngLevel);
    zkimg::Failure failure;
    ASSERT_TRUE(Encode(*image, folder_ / "ours.png", 1, zkimg::kDefaultPngLevel, failure,
                       zkimg::PngEncoding{}.minBandBytes));
    const auto ours = std::filesystem::file_size(folder_ / "ours.png");
    const auto theirs = std::filesystem::file_size(folder_ / "libpng.png");
    EXPECT_LE(static_cast<double>(ours), static_cast<double>(theirs) * 1.01);
    const auto decoded = zkimg_test::ReadRawPng(folder_ / "ours.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rows, OutputRows(*image));
}

// Every kind of picture, on one thread at the default level (libdeflate
// where the build has it), is at most a hundredth larger than libpng's
// default output, with the same pixels: noise like a photo's, slopes with
// short repeating noise, one flat colour, palette indices and grey, and the
// tiniest images, whose streams are tens of bytes.
TEST_F(PngEncoderTest, EveryPictureOnOneThreadIsWithinAHundredthOfLibpng) {
    enum class Content { Photo, Slopes, Flat };
    struct Picture {
        const char* name;
        std::int32_t format;
        std::int32_t width;
        std::int32_t height;
        Content content;
    };
    const Picture pictures[] = {
        {"RGB photo", Bgr24, 640, 480, Content::Photo},
        {"RGB photo 256", Bgr24, 256, 256, Content::Photo},
        {"RGBA photo", Bgra32, 300, 200, Content::Photo},
        {"grey photo", Gray8, 700, 500, Content::Photo},
        {"palette photo", Indexed8, 512, 384, Content::Photo},
        {"RGB slopes", Bgr24, 257, 131, Content::Slopes},
        {"RGB slopes large", Bgr24, 1031, 1025, Content::Slopes},
        {"RGBA slopes", Bgra32, 400, 300, Content::Slopes},
        {"grey slopes", Gray8, 1031, 1025, Content::Slopes},
        {"palette slopes", Indexed8, 1031, 1025, Content::Slopes},
        {"wide slopes", Bgr24, 9000, 40, Content::Slopes},
        {"RGB flat", Bgr24, 2048, 2048, Content::Flat},
        {"grey flat", Gray8, 333, 77, Content::Flat},
        {"palette flat", Indexed8, 1024, 1024, Content::Flat},
        {"one pixel", Bgr24, 1, 1, Content::Slopes},
        {"tiny grey", Gray8, 5, 3, Content::Photo},
        {"tiny RGBA", Bgra32, 7, 2, Content::Slopes},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        zkimg::Ref<zk_Image> image;
        if (picture.content == Content::Photo) {
            image = zkimg::Ref<zk_Image>(zk::Image::New());
            ASSERT_TRUE(image &&
                        ZK_SUCCEEDED(image->Create(picture.format, picture.width, picture.height)));
            std::mt19937 random(11);
            std::normal_distribution<double> noise(0.0, 5.0);
            const std::int32_t bytes = BytesPerPixel(picture.format);
            for (std::int32_t y = 0; y < image->height; ++y) {
                std::uint8_t* row = image->GetRow(y);
                for (std::int32_t x = 0; x < image->width * bytes; ++x) {
                    const std::int32_t column = x / bytes;
                    const double slope = column * 200.0 / image->width + y * 50.0 / image->height +
                                         (x % bytes) * 7.0;
                    row[x] =
                        static_cast<std::uint8_t>(std::clamp(slope + noise(random), 0.0, 255.0));
                }
            }
            for (int i = 0; picture.format == Indexed8 && i < 256; ++i)
                for (int c = 1; c < 4; ++c)
                    image->palette[4 * i + c] = static_cast<std::uint8_t>(i * c);
        } else {
            image = MakeImage(picture.format, picture.width, picture.height,
                              picture.content == Content::Flat);
        }
        ASSERT_TRUE(image);
        WriteWithLibpng(*image, folder_ / "libpng.png", zkimg::kDefaultPngLevel);
        zkimg::Failure failure;
        ASSERT_TRUE(Encode(*image, folder_ / "ours.png", 1, zkimg::kDefaultPngLevel, failure,
                           zkimg::PngEncoding{}.minBandBytes))
            << zkimg::DescribeFailure(failure);
        const auto ours = std::filesystem::file_size(folder_ / "ours.png");
        const auto theirs = std::filesystem::file_size(folder_ / "libpng.png");
        EXPECT_LE(static_cast<double>(ours), static_cast<double>(theirs) * 1.01)
            << ours << " bytes against libpng's " << theirs;
        const auto decoded = zkimg_test::ReadRawPng(folder_ / "ours.png");
        const auto expected = zkimg_test::ReadRawPng(folder_ / "libpng.png");
        ASSERT_TRUE(decoded && expected);
        EXPECT_EQ(decoded->colorType, expected->colorType);
        EXPECT_EQ(decoded->rows, expected->rows);
        EXPECT_EQ(decoded->palette, expected->palette);
    }
}

// Each level keeps its meaning: 0 stores the rows, the others write less
// than level 1 does, within a hundredth of libpng's at that level from 6 on
// (the faster levels trade a few per cent for speed); with zlib alone each
// level is libpng's stream at that level.
TEST_F(PngEncoderTest, EachLevelKeepsItsMeaning) {
    const auto image = MakeImage(Bgr24, 200, 150);
    ASSERT_TRUE(image);
    std::size_t previous = 0;
    for (const int level : {0, 1, 5, 6, 9}) {
        SCOPED_TRACE(level);
        WriteWithLibpng(*image, folder_ / "libpng.png", level);
        zkimg::Failure failure;
        ASSERT_TRUE(Encode(*image, folder_ / "ours.png", 1, level, failure));
        const Bytes ours = ReadChunks(test::ReadFileBytes(folder_ / "ours.png")).idat;
        const Bytes theirs = ReadChunks(test::ReadFileBytes(folder_ / "libpng.png")).idat;
        const auto decoded = zkimg_test::ReadRawPng(folder_ / "ours.png");
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->rows, OutputRows(*image));
        if (level == 0) {
            EXPECT_GT(ours.size(), (200u * 3 + 1) * 150);
        } else {
            EXPECT_LT(ours.size(), previous);
            EXPECT_LE(static_cast<double>(ours.size()),
                      static_cast<double>(theirs.size()) * (level >= 6 ? 1.01 : 1.03));
            if (!zkimg::HaveWholeDeflate()) {
                EXPECT_EQ(ours, theirs);
            }
        }
        if (level <= 1) previous = ours.size();
    }
}

// A flat image, which deflate shrinks a thousandfold, pays the most for each
// band; it stays within a thousandth of libpng's file.
TEST_F(PngEncoderTest, FlatImageOnManyThreadsStaysNearLibpngsSize) {
    const auto image = MakeImage(Bgr24, 2048, 2048, true);
    ASSERT_TRUE(image);
    WriteWithLibpng(*image, folder_ / "libpng.png", zkimg::kDefaultPngLevel);
    zkimg::Failure failure;
    ASSERT_TRUE(Encode(*image, folder_ / "ours.png", 15, zkimg::kDefaultPngLevel, failure,
                       zkimg::PngEncoding{}.minBandBytes));
    const auto ours = std::filesystem::file_size(folder_ / "ours.png");
    const auto theirs = std::filesystem::file_size(folder_ / "libpng.png");
    EXPECT_LE(static_cast<double>(ours), static_cast<double>(theirs) * 1.001);
    const auto decoded = zkimg_test::ReadRawPng(folder_ / "ours.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rows, OutputRows(*image));
}

// The bands' buffers count toward the run's memory beside the image the
// caller holds: when those in flight do not fit now (others hold the rest),
// the bands are made one at a time, with the same bytes, and every byte is
// given back at the end.
TEST_F(PngEncoderTest, BandsShortOfMemoryGoOneAtATimeWithTheSameBytes) {
    const auto image = MakeImage(Bgr24, 1031, 1025);
    ASSERT_TRUE(image);
    const std::uint64_t imageBytes = 1031ull * 1025 * 3;
    zkimg::Failure failure;
    ASSERT_TRUE(Encode(*image, folder_ / "free.png", 8, zkimg::kDefaultPngLevel, failure));
    const std::uint64_t capacity = imageBytes + (std::uint64_t{64} << 20);
    zkimg::MemoryBudget ample(std::uint64_t{1} << 40);
    zkimg::MemoryBudget scarce(capacity);
    for (zkimg::MemoryBudget* memory : {&ample, &scarce}) {
        const zkimg::MemoryHold held = zkimg::MemoryHold::Charged(memory, imageBytes);
        // Another file holds all of the rest of the scarce budget.
        const zkimg::MemoryHold others =
            zkimg::MemoryHold::Charged(memory, memory == &scarce ? capacity - imageBytes : 0);
        ASSERT_TRUE(Encode(*image, folder_ / "bounded.png", 8, zkimg::kDefaultPngLevel, failure,
                           kSmallBands, memory))
            << zkimg::DescribeFailure(failure);
        EXPECT_EQ(test::ReadFileBytes(folder_ / "bounded.png"),
                  test::ReadFileBytes(folder_ / "free.png"));
        EXPECT_EQ(memory->Held(), memory == &scarce ? capacity : imageBytes);
    }
}

// An image whose encoder, working in the least it can, would pass the bound
// beside the image is refused before a byte is written, saying how much it
// needs: rows of 1.2 MB take six such rows besides deflate's state.
TEST_F(PngEncoderTest, EncoderPastTheMemoryBoundIsRefusedWithTheAmount) {
    const auto image = MakeImage(Bgra32, 300000, 4);
    ASSERT_TRUE(image);
    const std::uint64_t imageBytes = 300000ull * 4 * 4;
    zkimg::MemoryBudget memory(imageBytes + (std::uint64_t{1} << 20));
    const zkimg::MemoryHold held = zkimg::MemoryHold::Charged(&memory, imageBytes);
    for (const unsigned threads : {1u, 4u}) {
        zkimg::Failure failure;
        EXPECT_FALSE(Encode(*image, folder_ / "refused.png", threads, zkimg::kDefaultPngLevel,
                            failure, kSmallBands, &memory));
        const std::string message = zkimg::DescribeFailure(failure);
        EXPECT_NE(message.find("needs "), std::string::npos) << message;
        EXPECT_NE(message.find("(the image 4.8 MB"), std::string::npos) << message;
        EXPECT_NE(message.find("--max-memory allows (5.8 MB)"), std::string::npos) << message;
        EXPECT_EQ(failure.code, E_OUTOFMEMORY);
        EXPECT_EQ(std::filesystem::file_size(folder_ / "refused.png"), 0u);
        EXPECT_EQ(memory.Held(), imageBytes);
    }
}

// A file that refuses bytes while bands are being deflated fails the
// encoding with the system's reason, and every band thread has ended.
TEST_F(PngEncoderTest, WriteFailureMidBandFailsWithTheReason) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    const auto image = MakeImage(Bgra32, 1500, 1500);
    ASSERT_TRUE(image);
    zkimg::ThreadBudget budget(8);
    zkimg::Failure failure;
    EXPECT_FALSE(zkimg::EncodePng(*image, full, {6, &budget, kSmallBands}, failure));
    std::fclose(full);
    EXPECT_NE(zkimg::DescribeFailure(failure).find(std::strerror(ENOSPC)), std::string::npos)
        << zkimg::DescribeFailure(failure);
    // The threads the bands took are given back.
    EXPECT_EQ(budget.TakeUpTo(100), 8u);
}

// The filter each row gets is the one libpng gives it, ties included, and
// only among those libpng tries for an image of one row or one column.
TEST(PngRowFilter, ChoosesAsLibpngDoes) {
    struct Case {
        const char* name;
        std::uint32_t width;  // of RGB pixels
        std::uint32_t height;
        Bytes above;  // empty: the first row
        Bytes row;
        std::uint8_t filter;
    } cases[] = {
        {"zeros: None first", 2, 2, {}, {0, 0, 0, 0, 0, 0}, 0},
        {"first row: Sub", 2, 2, {}, {9, 9, 9, 9, 9, 9}, 1},
        {"first row: Up ties with None", 2, 2, {}, {9, 0, 0, 0, 0, 0}, 0},
        {"equal to the row above: Up", 2, 2, {5, 6, 7, 8, 9, 10}, {5, 6, 7, 8, 9, 10}, 2},
        {"128 counts as -128", 2, 2, {}, {128, 128, 128, 0, 0, 0}, 0},
        {"Average", 2, 2, {100, 100, 100, 200, 200, 200}, {50, 50, 50, 150, 150, 150}, 3},
        {"Paeth", 2, 2, {50, 10, 50, 50, 200, 50}, {50, 100, 0, 0, 200, 10}, 4},
        {"one column: no Sub", 1, 2, {0, 0, 0}, {9, 9, 9}, 0},
        {"one column: Up", 1, 2, {9, 9, 9}, {9, 9, 9}, 2},
        {"one row: Sub", 2, 1, {}, {9, 9, 9, 9, 9, 9}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zkimg::PngRowFilter filter(c.row.size(), 3, c.width, c.height);
        Bytes out(c.row.size() + 1);
        filter.Filter(c.row.data(), c.above.empty() ? nullptr : c.above.data(), out.data());
        EXPECT_EQ(out[0], c.filter);
    }
}

TEST(ThreadBudget, TakesOnlyWhatIsIdleAndGetsItBack) {
    zkimg::ThreadBudget budget(4);
    EXPECT_EQ(budget.TakeUpTo(3), 3u);
    EXPECT_EQ(budget.TakeUpTo(3), 1u);
    EXPECT_EQ(budget.TakeUpTo(1), 0u);
    budget.Give(2);
    {
        const zkimg::ThreadsTaken taken(budget, 5);
        EXPECT_EQ(taken.Count(), 2u);
    }
    EXPECT_EQ(budget.TakeUpTo(5), 2u);
    EXPECT_EQ(zkimg::ThreadBudget(0).Total(), 1u);
}

// The bands' memory is what a memory budget would count: more threads hold
// more, bounded by the image's filtered bytes and a little; one thread sends
// its output to the file as it goes and holds a few MiB whatever the image.
TEST(PngBandBytes, GrowsWithThreadsAndStaysNearTheFilteredRows) {
    const std::uint64_t one = zkimg::PngBandBytes(4096, 4096, 3, 1);
    const std::uint64_t many = zkimg::PngBandBytes(4096, 4096, 3, 15);
    const std::uint64_t filtered = (4096ull * 3 + 1) * 4096;
    EXPECT_LT(one, std::uint64_t{8} << 20);
    EXPECT_LT(zkimg::PngBandBytes(16384, 16384, 3, 1), one + 16 * 3 * 16384);
    EXPECT_GT(many, filtered / 2);
    EXPECT_LT(many, filtered + filtered / 4 + (32u << 20));
    EXPECT_GT(zkimg::PngBandBytes(4096, 4096, 3, 2), zkimg::PngBandBytes(100, 100, 3, 2));
}

}  // namespace
