// PNG reading and writing against files libpng writes and reads itself.
#include "codecs/png/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "budget/thread_budget.h"
#include "codecs/png/png_chunks.h"
#include "codecs/png/png_decoder.h"
#include "png_files.h"
#include "report/errors.h"
#include "support/scratch_folder.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"

namespace {

using zkimg_test::RawPng;
using Bytes = std::vector<std::uint8_t>;

// The image's pixels, row 0 first, without row padding.
Bytes PixelsOf(zk_Image& image) {
    Bytes pixels;
    // Taken from the width and not from the stride, so that padding bytes, whose values mean
    // nothing, stay out of the comparisons.
    const auto rowBytes = static_cast<std::size_t>(image.width * BytesPerPixel(image.format));
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.GetRow(y);
        pixels.insert(pixels.end(), row, row + rowBytes);
    }
    return pixels;
}

struct ReadCase {
    const char* name;
    // Rows hold the samples as the file packs them, before any conversion: several pixels to a
    // byte below 8 bits, high byte first at 16.
    RawPng png;
    std::int32_t format;
    Bytes pixels;  // B,G,R(,A) or grey, top row first
};

std::vector<ReadCase> ReadCases() {
    const int kGrey = PNG_COLOR_TYPE_GRAY, kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA,
              kPalette = PNG_COLOR_TYPE_PALETTE, kRgb = PNG_COLOR_TYPE_RGB,
              kRgba = PNG_COLOR_TYPE_RGB_ALPHA;
    // Each RawPng lists width, height, colour type, depth, interlacing, rows, palette and tRNS.
    // Low depths are scaled to the full range: 0xA0 is 10100000 in bits, so its eight grey pixels
    // are 255, 0, 255 and then zeros. Of 16-bit samples the high byte stays: 0x1234 becomes 0x12.
    // A tRNS of 0, 10 is the 16-bit value 10, so grey 10 gets alpha 0 and grey 200 gets 255. In
    // the palette cases entry 1 is blue, which reads as 255, 0, 0 in host order.
    return {
        {"grey8", {2, 2, kGrey, 8, false, {{10, 200}, {30, 40}}, {}, {}}, Gray8, {10, 200, 30, 40}},
        {"grey1", {8, 1, kGrey, 1, false, {{0xA0}}, {}, {}}, Gray8, {255, 0, 255, 0, 0, 0, 0, 0}},
        {"grey16",
         {2, 1, kGrey, 16, false, {{0x12, 0x34, 0xFF, 0xFF}}, {}, {}},
         Gray8,
         {0x12, 0xFF}},
        {"grey8 with tRNS",
         {2, 1, kGrey, 8, false, {{10, 200}}, {}, {0, 10}},
         Bgra32,
         {10, 10, 10, 0, 200, 200, 200, 255}},
        {"grey+alpha",
         {2, 1, kGreyAlpha, 8, false, {{50, 128, 250, 255}}, {}, {}},
         Bgra32,
         {50, 50, 50, 128, 250, 250, 250, 255}},
        {"palette",
         {2, 1, kPalette, 8, false, {{1, 0}}, {255, 0, 0, 0, 0, 255}, {}},
         Bgr24,
         {255, 0, 0, 0, 0, 255}},
        {"palette4",
         {3, 1, kPalette, 4, false, {{0x10, 0x10}}, {255, 0, 0, 0, 0, 255}, {}},
         Bgr24,
         {255, 0, 0, 0, 0, 255, 255, 0, 0}},
        // Entries past the end of tRNS are opaque.
        {"palette with tRNS",
         {2, 1, kPalette, 8, false, {{1, 0}}, {255, 0, 0, 0, 0, 255}, {0x80}},
         Bgra32,
         {255, 0, 0, 255, 0, 0, 255, 0x80}},
        {"rgb8", {2, 1, kRgb, 8, false, {{1, 2, 3, 4, 5, 6}}, {}, {}}, Bgr24, {3, 2, 1, 6, 5, 4}},
        {"rgb16",
         {1, 1, kRgb, 16, false, {{0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF}}, {}, {}},
         Bgr24,
         {0xFF, 0x56, 0x12}},
        {"rgb8 with tRNS",
         {2, 1, kRgb, 8, false, {{1, 2, 3, 4, 5, 6}}, {}, {0, 1, 0, 2, 0, 3}},
         Bgra32,
         {3, 2, 1, 0, 6, 5, 4, 255}},
        {"rgba8",
         {1, 2, kRgba, 8, false, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {}, {}},
         Bgra32,
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"rgba16",
         {1, 1, kRgba, 16, false, {{0xFF, 0xFF, 0, 0, 0x12, 0x00, 0x00, 0x00}}, {}, {}},
         Bgra32,
         {0x12, 0, 0xFF, 0}},
        {"rgb8 interlaced",
         {3,
          3,
          kRgb,
          8,
          true,
          {{1, 1, 1, 2, 2, 2, 3, 3, 3}, {4, 4, 4, 5, 5, 5, 6, 6, 6}, {7, 7, 7, 8, 8, 8, 9, 9, 9}},
          {},
          {}},
         Bgr24,
         {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9}},
    };
}

TEST(PngRead, EveryColourTypeBecomesTheMatchingHostFormat) {
    test::ScratchFolder folder;
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "in.png";
        // Every case overwrites the same file, so each must be read before the next is written.
        zkimg_test::WriteRawPng(path, c.png);
        zkimg::Failure failure;
        const auto image = zkimg::NewPngCodec({})->ReadFile(path, failure);
        ASSERT_TRUE(image) << zkimg::DescribeFailure(failure);
        EXPECT_EQ(image->format, c.format);
        EXPECT_EQ(image->width, static_cast<std::int32_t>(c.png.width));
        EXPECT_EQ(image->height, static_cast<std::int32_t>(c.png.height));
        // The vectors are compared whole, so a wrong number of bytes fails as well as a wrong
        // value.
        EXPECT_EQ(PixelsOf(*image), c.pixels);
    }
}

// Small interlaced images leave some of the seven passes empty; each image
// still reads whole, its last row included.
TEST(PngRead, InterlacedImagesOfEverySmallSizeReadWhole) {
    test::ScratchFolder folder;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {64, 33}, {33, 64}, {17, 1}, {1, 17}};
    // Interlacing works on tiles of 8 x 8 pixels, so 1 to 9 covers every partial tile and the
    // first size that spills into a second one. At width 1, for example, the passes that start at
    // columns 4, 2 and 1 have no pixels.
    for (std::uint32_t width = 1; width <= 9; ++width) {
        for (std::uint32_t height = 1; height <= 9; ++height) sizes.emplace_back(width, height);
    }
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        RawPng png{width, height, PNG_COLOR_TYPE_GRAY, 8, true, {}, {}, {}};
        Bytes pixels;
        for (std::uint32_t y = 0; y < height; ++y) {
            Bytes row;
            // At the sizes from 1 to 9 the values run from 1 to 49, so a pixel left at zero by a
            // skipped pass cannot pass for a right one. Larger sizes may wrap round at 256, in the
            // file and in the expected pixels alike.
            for (std::uint32_t x = 0; x < width; ++x)
                row.push_back(static_cast<std::uint8_t>(1 + x + 5 * y));
            pixels.insert(pixels.end(), row.begin(), row.end());
            png.rows.push_back(row);
        }
        const auto path = folder / "in.png";
        zkimg_test::WriteRawPng(path, png);
        zkimg::Failure failure;
        const auto image = zkimg::NewPngCodec({})->ReadFile(path, failure);
        ASSERT_TRUE(image) << zkimg::DescribeFailure(failure);
        EXPECT_EQ(PixelsOf(*image), pixels);
    }
}

// A file of each kind, with pseudo-random samples that every filter type
// suits somewhere, and a transparent colour that occurs in it.
RawPng KindOfPng(int colorType, int bitDepth, bool transparency, bool interlaced,
                 std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    RawPng png{width, height, colorType, bitDepth, interlaced, {}, {}, {}};
    // Grey and palette images both have one sample per pixel; for a palette it is the index.
    const int channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                  : 1;
    // Rounded up to whole bytes: 37 pixels of 1 bit need (37 + 7) / 8 = 5 bytes, the last one only
    // partly used.
    const std::size_t rowBytes =
        (std::size_t{width} * static_cast<std::size_t>(channels * bitDepth) + 7) / 8;
    // The same seed gives the same picture on every run, so a failing case can be repeated. The
    // state is shared by the rows, the palette and tRNS, in that order; another order of calls
    // would change the samples.
    std::uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator, which works modulo a
        // power of two, repeat after a short period.
        return static_cast<std::uint8_t>(state >> 24);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row(rowBytes);
        // Smooth runs and noise, so that each filter wins on some row.
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = (y % 3 == 0) ? static_cast<std::uint8_t>(i * 7 + y) : next();
        png.rows.push_back(row);
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // A full palette, three bytes for each index the depth can express, so that no random
        // index falls outside it: 48 bytes at 4 bits.
        for (int i = 0; i < (1 << bitDepth) * 3; ++i) png.palette.push_back(next());
        if (transparency) {
            // Alpha for only half of the entries, so that indices beyond the end of tRNS occur
            // too: 1 of 2 at 1 bit, 128 of 256 at 8 bits.
            for (int i = 0; i < std::max(1, (1 << bitDepth) / 2); ++i)
                png.transparency.push_back(next());
        }
    } else if (transparency) {
        // The first pixel's own samples, at the file's depth, as 16-bit values.
        const Bytes& first = png.rows[0];
        const int samples = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
        for (std::size_t i = 0; i < static_cast<std::size_t>(samples); ++i) {
            unsigned value = 0;
            if (bitDepth == 16)
                value = static_cast<unsigned>(first[2 * i] << 8) | first[2 * i + 1];
            else if (bitDepth == 8)
                value = first[i];
            else
                value = static_cast<unsigned>(first[0] >> (8 - bitDepth));
            // PNG stores each tRNS sample of grey and RGB images as two bytes, high byte first,
            // whatever the depth.
            png.transparency.push_back(static_cast<std::uint8_t>(value >> 8));
            png.transparency.push_back(static_cast<std::uint8_t>(value));
        }
    }
    return png;
}

// `file` read by the one-call reader, with helpers from `threads` or alone.
zkimg::PngDecoding DecodeAtOnce(const Bytes& file, zkimg::ThreadBudget* threads,
                                zkimg::Ref<zk_Image>& image) {
    const zkimg::Ref<zk_Stream> stream(zk::MemoryStream::CreateFrom(file));
    std::uint8_t head[zkimg::kPngHeadBytes];
    // The head is read off the stream first and handed over with the number of bytes really got,
    // which is smaller for a file shorter than the buffer. The stream itself then stands after
    // those bytes, so the request has to carry both.
    std::uint32_t got = 0;
    EXPECT_TRUE(ZK_SUCCEEDED(stream->Read(head, sizeof head, &got)));
    HRESULT code = S_OK;
    const zkimg::PngDecodeRequest request{stream.get(), head, got, nullptr, threads};
    // The request points to the local stream and head, so it must not outlive this call. `code` is
    // not passed on: the callers judge by the returned PngDecoding.
    return zkimg::DecodePngAtOnce(request, image, code);
}

// zkimg's one-call reader and the libpng reader give every kind of PNG the
// same format and pixels: every depth of every colour type, with and
// without tRNS, interlaced or not, at sizes that leave passes empty and
// rows long enough to be undone in several pieces, read alone and with
// helper threads sharing the rows.
TEST(PngRead, TheOneCallReaderGivesLibpngsPixelsForEveryKind) {
    if (!zkimg::PngDecoderAvailable()) GTEST_SKIP() << "built without libdeflate";
    const int kGrey = PNG_COLOR_TYPE_GRAY, kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA,
              kPalette = PNG_COLOR_TYPE_PALETTE, kRgb = PNG_COLOR_TYPE_RGB,
              kRgba = PNG_COLOR_TYPE_RGB_ALPHA;
    // Only the pairs of colour type and depth that PNG allows, and tRNS only where the format
    // permits it: types with an alpha channel of their own may not have the chunk.
    const struct {
        int colorType;
        std::vector<int> depths;
        bool transparency;
    } kinds[] = {
        {kGrey, {1, 2, 4, 8, 16}, false},
        {kGrey, {1, 2, 4, 8, 16}, true},
        {kGreyAlpha, {8, 16}, false},
        {kRgb, {8, 16}, false},
        {kRgb, {8, 16}, true},
        {kPalette, {1, 2, 4, 8}, false},
        {kPalette, {1, 2, 4, 8}, true},
        {kRgba, {8, 16}, false},
    };
    // At 37 pixels the low depths end in a partly used byte; the tiny sizes leave interlace passes
    // empty; 3000 pixels make rows of up to 24000 bytes, at four samples of 16 bits.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {37, 29}, {1, 1}, {3, 10}, {10, 2}, {3000, 9}};
    test::ScratchFolder folder;
    zkimg::ThreadBudget threads(4);
    std::uint32_t seed = 1;
    for (const auto& kind : kinds) {
        for (const int depth : kind.depths) {
            for (const bool interlaced : {false, true}) {
                for (const auto& [width, height] : sizes) {
                    // A new seed for each combination, so that the noise differs from case to case
                    // and still repeats from run to run.
                    ++seed;
                    SCOPED_TRACE("colour type " + std::to_string(kind.colorType) + ", " +
                                 std::to_string(depth) + " bits" +
                                 (kind.transparency ? ", tRNS" : "") +
                                 (interlaced ? ", interlaced, " : ", ") + std::to_string(width) +
                                 " x " + std::to_string(height));
                    const auto path = folder / "kind.png";
                    zkimg_test::WriteRawPng(
                        path, KindOfPng(kind.colorType, depth, kind.transparency, interlaced, width,
                                        height, seed));
                    const Bytes file = test::ReadFileBytes(path);
                    zkimg::Failure failure;
                    // This reader gets a stream of its own over the same bytes, because reading
                    // moves a stream's position. Its image is the reference for both runs below.
                    const zkimg::Ref<zk_Stream> forLibpng(zk::MemoryStream::CreateFrom(file));
                    const auto expected = zkimg::ReadPngWithLibpng(*forLibpng, failure);
                    ASSERT_TRUE(expected) << zkimg::DescribeFailure(failure);

                    // The cast gives both elements of the braced list one type; with a bare
                    // nullptr the list's type could not be deduced.
                    for (zkimg::ThreadBudget* helpers :
                         {&threads, static_cast<zkimg::ThreadBudget*>(nullptr)}) {
                        SCOPED_TRACE(helpers != nullptr ? "with helpers" : "alone");
                        zkimg::Ref<zk_Image> image;
                        // Fatal, because after any other result there may be no image to compare.
                        // It also keeps a file left to libpng from counting as a success.
                        ASSERT_EQ(DecodeAtOnce(file, helpers, image), zkimg::PngDecoding::Decoded);
                        EXPECT_EQ(image->format, expected->format);
                        EXPECT_EQ(image->width, expected->width);
                        EXPECT_EQ(image->height, expected->height);
                        EXPECT_EQ(PixelsOf(*image), PixelsOf(*expected));
                    }
                }
            }
        }
    }
}

// A row of a filter type PNG does not define, below rows long enough to be
// undone in pieces by several threads at once: the one-call reader leaves
// the file to libpng, whose verdict it gets, on every thread and at once.
TEST(PngRead, AnUnknownFilterTypeIsLeftToLibpng) {
    if (!zkimg::PngDecoderAvailable()) GTEST_SKIP() << "built without libdeflate";
    constexpr std::uint32_t kWidth = 20000, kHeight = 40;
    // The first row, the one after it, one in the middle and the last, so that the bad row turns
    // up at either end of the work as well as inside it.
    for (const std::uint32_t badRow : {0u, 1u, 23u, kHeight - 1}) {
        SCOPED_TRACE("filter type 5 on row " + std::to_string(badRow));
        Bytes raw;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            // Each row begins with its filter type. The others cycle through 0 to 4, all that PNG
            // defines, so 5 is the first unknown one. The rows are laid out by hand since a
            // regular writer would not produce that type.
            raw.push_back(static_cast<std::uint8_t>(y == badRow ? 5 : y % 5));
            for (std::uint32_t x = 0; x < kWidth; ++x)
                raw.push_back(static_cast<std::uint8_t>(x * 3 + y));
        }
        // compressBound gives the worst case for the buffer, and compress2 replaces it with the
        // size really used. Without the resize below, the unused tail would go into IDAT as well.
        uLongf deflatedSize = compressBound(static_cast<uLong>(raw.size()));
        Bytes deflated(deflatedSize);
        ASSERT_EQ(compress2(deflated.data(), &deflatedSize, raw.data(),
                            static_cast<uLong>(raw.size()), 6),
                  Z_OK);
        deflated.resize(deflatedSize);
        // The chunks around the data are well formed, so the filter type is the one thing left to
        // object to.
        const Bytes file = zkimg_test::PngOfChunks(
            {{"IHDR", zkimg_test::HeaderData(kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY)},
             {"IDAT", deflated},
             {"IEND", {}}});
        zkimg::ThreadBudget threads(8);
        for (zkimg::ThreadBudget* helpers :
             {&threads, static_cast<zkimg::ThreadBudget*>(nullptr)}) {
            zkimg::Ref<zk_Image> image;
            EXPECT_EQ(DecodeAtOnce(file, helpers, image), zkimg::PngDecoding::LeftToLibpng);
        }
        zkimg::InstallErrorSink();
        const zkimg::Ref<zk_Stream> stream(zk::MemoryStream::CreateFrom(file));
        zkimg::Failure failure;
        // Leaving the file to libpng is right only if libpng gives the verdict, so the same bytes
        // must fail there with a message of the usual form.
        EXPECT_FALSE(zkimg::ReadPngWithLibpng(*stream, failure));
        // rfind from position 0 finds the text only at the very start, so this asks for a prefix
        // and leaves the rest of the message open.
        EXPECT_EQ(zkimg::DescribeFailure(failure).rfind("cannot load: PNG: ", 0), 0u)
            << zkimg::DescribeFailure(failure);
    }
}

// What the system's codec gets on Windows: the image's own chunks only, and
// a cut file cut the same.
TEST(PngChunks, OnlyTheImagesOwnChunksAreKept) {
    zkimg_test::GreyPngParts plain;
    plain.width = 3;
    plain.height = 2;
    zkimg_test::GreyPngParts extra = plain;
    // tRNS must stay because it changes the pixels. The text, colour profile and private chunks
    // must go, and the empty one shows that a chunk without data is stepped over correctly.
    extra.chunksBeforeData = {{"tEXt", {'a', 0, 'b'}},
                              {"zTXt", {'a', 0, 0, 1, 2}},
                              {"iCCP", {'p', 0, 0, 9}},
                              {"tRNS", {0, 7}},
                              {"priv", {}}};
    // With its own tRNS, `plain` is exactly what should remain of `extra`, so the two files can be
    // compared byte for byte.
    plain.chunksBeforeData = {{"tRNS", {0, 7}}};
    Bytes file = zkimg_test::BuildGreyPng(extra);
    zkimg::KeepOnlyImageChunks(file);
    EXPECT_EQ(file, zkimg_test::BuildGreyPng(plain));

    extra.endChunk = plain.endChunk = false;
    // The size is worked out before cutTo is set, so it is that of the uncut file. A chunk ends in
    // a CRC of four bytes; taking off five reaches beyond it into the chunk.
    extra.cutTo = zkimg_test::BuildGreyPng(extra).size() - 5;
    plain.cutTo = zkimg_test::BuildGreyPng(plain).size() - 5;
    file = zkimg_test::BuildGreyPng(extra);
    zkimg::KeepOnlyImageChunks(file);
    EXPECT_EQ(file, zkimg_test::BuildGreyPng(plain));

    // Without a PNG signature the bytes must come back unchanged, even though a chunk's name
    // occurs among them.
    const std::string text = "not a PNG at all, tEXt or not";
    Bytes other(text.begin(), text.end());
    zkimg::KeepOnlyImageChunks(other);
    EXPECT_EQ(other, Bytes(text.begin(), text.end()));
}

// Holds what the failure tests share. The error sink is installed before each test. The byte limit
// outlasts a test, so TearDown puts the default back even when an ASSERT has ended the test early.
class PngReadFailure : public ::testing::Test {
protected:
    void SetUp() override { zkimg::InstallErrorSink(); }
    void TearDown() override { zk::SetImageByteLimit(zk::kDefaultImageByteLimit); }

    // Returns the failure even when the read wrongly succeeds; the test is then already marked as
    // failed and the caller's checks go on with an empty reason.
    zkimg::Failure ReadFails(const std::filesystem::path& path) {
        zkimg::Failure failure;
        EXPECT_FALSE(zkimg::NewPngCodec({})->ReadFile(path, failure));
        return failure;
    }
    test::ScratchFolder folder_;
};

TEST_F(PngReadFailure, TruncatedFileSaysItEndsEarly) {
    const auto path = folder_ / "cut.png";
    RawPng png{64, 64, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    for (std::uint32_t y = 0; y < 64; ++y) {
        // 64 pixels of 3 samples make 192 bytes.
        Bytes row(192);
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>(i * 7 + y * 13);
        png.rows.push_back(row);
    }
    zkimg_test::WriteRawPng(path, png);
    auto bytes = test::ReadFileBytes(path);
    // The file is written whole and then halved, so what remains is well formed and only the end
    // is missing.
    bytes.resize(bytes.size() / 2);
    test::WriteFileBytes(path, bytes);
    const auto failure = ReadFails(path);
    EXPECT_EQ(zkimg::DescribeFailure(failure),
              "cannot load: PNG: the file ends early (ZK_E_FILEREAD 0x8006000E)");
}

TEST_F(PngReadFailure, NotAPngSaysSo) {
    const auto path = folder_ / "text.png";
    const std::string text = "this is not a picture, only some words in a file";
    test::WriteFileBytes(path, Bytes(text.begin(), text.end()));
    const auto failure = ReadFails(path);
    EXPECT_EQ(failure.code, ZK_E_FILEREAD);
    ASSERT_FALSE(failure.messages.empty());
    // Only the prefix is fixed here; the words after it are left to the reader that refused the
    // file.
    EXPECT_EQ(failure.messages[0].rfind("PNG: ", 0), 0u) << failure.messages[0];
}

TEST_F(PngReadFailure, MissingFileNamesTheReason) {
    const auto failure = ReadFails(folder_ / "absent.png");
    EXPECT_EQ(failure.code, ZK_E_FILEREAD);
    ASSERT_EQ(failure.messages.size(), 1u);
    // The system's own text for ENOENT must reach the message, as it does for output into an
    // absent folder.
    EXPECT_NE(failure.messages[0].find("No such file or directory"), std::string::npos);
}

// The limit holds the pixels as they are made: a tRNS chunk adds alpha to a
// palette the header alone would make three bytes per pixel.
TEST_F(PngReadFailure, ImageOverTheByteLimitIsRefusedWithTheCoresReason) {
    const struct {
        const char* name;
        RawPng png;
        // Width times height times the bytes of a host pixel: 4 x 4 x 3 = 48 for RGB, and 4 x 4 x
        // 4 = 64 once tRNS adds alpha.
        std::uint64_t largest;  // the pixel bytes
        const char* refusal;
    } cases[] = {
        {"rgb",
         {4, 4, PNG_COLOR_TYPE_RGB, 8, false, std::vector<Bytes>(4, Bytes(12, 9)), {}, {}},
         48,
         "image of 4 x 4 pixels of 3 bytes needs 48 bytes, more than the image byte limit of 47 "
         "bytes"},
        {"palette with tRNS",
         {4,
          4,
          PNG_COLOR_TYPE_PALETTE,
          8,
          false,
          std::vector<Bytes>(4, Bytes(4, 0)),
          {1, 2, 3},
          {0x80}},
         64,
         "image of 4 x 4 pixels of 4 bytes needs 64 bytes, more than the image byte limit of 63 "
         "bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder_ / "big.png";
        zkimg_test::WriteRawPng(path, c.png);
        // One byte too few, the tightest limit that must refuse: 47 for the first case. Reading
        // the same file again at 48 shows that the limit itself is still allowed.
        zk::SetImageByteLimit(c.largest - 1);
        const auto failure = ReadFails(path);
        EXPECT_EQ(failure.code, E_INVALIDARG);
        // Comparing the whole list also rules out a second message beside the core's.
        EXPECT_EQ(failure.messages, std::vector<std::string>{c.refusal});
        zk::SetImageByteLimit(c.largest);  // exactly the limit is allowed
        zkimg::Failure none;
        EXPECT_TRUE(zkimg::NewPngCodec({})->ReadFile(path, none)) << zkimg::DescribeFailure(none);
    }
}

// A host image of `format`, filled from `pixels` row by row.
zkimg::Ref<zk_Image> MakeImage(std::int32_t format, std::int32_t width, std::int32_t height,
                               const Bytes& pixels) {
    zkimg::Ref<zk_Image> image(zk::Image::New());
    EXPECT_EQ(image->Create(format, width, height), S_OK);
    // `pixels` has no padding between rows, so its rows lie rowBytes apart while the image's are
    // found through GetRow.
    const auto rowBytes = static_cast<std::size_t>(width * BytesPerPixel(format));
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(image->GetRow(y), pixels.data() + rowBytes * static_cast<std::size_t>(y),
                    rowBytes);
    return image;
}

// An Indexed8 image keeps its palette, up to the highest index its pixels
// use (its entries have no alpha, so no tRNS).
TEST(PngWrite, EachHostFormatBecomesEightBitGreyPaletteRgbOrRgba) {
    test::ScratchFolder folder;
    auto indexed = MakeImage(Indexed8, 2, 1, {0, 255});
    // Byte 0 of an entry is unused and red, green and blue follow. The 99 is there to show up in
    // the written palette if the bytes were taken from the wrong offset.
    const std::uint8_t entry0[4] = {99, 10, 20, 30}, entry255[4] = {99, 200, 100, 50};
    std::memcpy(indexed->palette, entry0, 4);
    std::memcpy(indexed->palette + 4 * 255, entry255, 4);
    const struct {
        const char* name;
        // A raw pointer that carries the reference given up by release(). The loop puts it back
        // into a Ref, which must happen exactly once for each case.
        zk_Image* image;
        int colorType;
        std::vector<Bytes> rows;
        Bytes palette;
    } cases[] = {
        {"gray8",
         MakeImage(Gray8, 2, 2, {1, 2, 3, 4}).release(),
         PNG_COLOR_TYPE_GRAY,
         {{1, 2}, {3, 4}},
         {}},
        {"indexed8",
         indexed.release(),
         PNG_COLOR_TYPE_PALETTE,
         {{0, 255}},
         [] {
             // Index 255 is in use, so all 256 entries are written, 768 bytes. Entry 255 starts at
             // 3 x 255 = 765, and the entries between the two that were set stay black.
             Bytes palette(3 * 256);
             palette[0] = 10, palette[1] = 20, palette[2] = 30;
             palette[765] = 200, palette[766] = 100, palette[767] = 50;
             return palette;
         }()},
        {"bgr24",
         MakeImage(Bgr24, 1, 2, {1, 2, 3, 4, 5, 6}).release(),
         PNG_COLOR_TYPE_RGB,
         {{3, 2, 1}, {6, 5, 4}},
         {}},
        {"bgra32",
         MakeImage(Bgra32, 1, 1, {1, 2, 3, 4}).release(),
         PNG_COLOR_TYPE_RGB_ALPHA,
         {{3, 2, 1, 4}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zkimg::Ref<zk_Image> image(c.image);
        const auto path = folder / "out.png";
        zkimg::Failure failure;
        ASSERT_TRUE(zkimg::NewPngCodec({})->WriteFile(*image, path, failure))
            << zkimg::DescribeFailure(failure);
        // Read back as the file's own samples, without conversion to a host format. Otherwise a
        // swap of red and blue made in both directions would go unnoticed.
        const auto written = zkimg_test::ReadRawPng(path);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->colorType, c.colorType);
        EXPECT_EQ(written->bitDepth, 8);
        EXPECT_EQ(written->rows, c.rows);
        EXPECT_EQ(written->palette, c.palette);
        EXPECT_TRUE(written->transparency.empty());
    }
}

TEST(PngWrite, AnImageWithoutPixelsIsRefused) {
    test::ScratchFolder folder;
    // Create is not called, so there are no pixels to write. The failure must say "cannot write",
    // where a failed read says "cannot load".
    const zkimg::Ref<zk_Image> empty(zk::Image::New());
    zkimg::Failure failure;
    EXPECT_FALSE(zkimg::NewPngCodec({})->WriteFile(*empty, folder / "out.png", failure));
    EXPECT_EQ(failure.what, "cannot write");
}

}  // namespace
