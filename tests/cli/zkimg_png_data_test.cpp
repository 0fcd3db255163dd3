// zkimg reading PNG files whose data holds more than their pixels, or less:
// compressed data past the last row, text and profile chunks that inflate
// to far more than the file, a missing end chunk, rows cut short.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "png_files.h"
#include "run_zkimg.h"

namespace {

using zkimg_test::GreyPngParts;
using zkimg_test::RunZkimg;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 5;
constexpr std::uint32_t kHeight = 4;

GreyPngParts Parts() {
    GreyPngParts parts;
    parts.width = kWidth;
    parts.height = kHeight;
    return parts;
}

// What a zTXt, iTXt or iCCP chunk holds around its compressed part.
Bytes Chunk(const std::string& head, const Bytes& compressed) {
    Bytes data(head.begin(), head.end());
    data.insert(data.end(), compressed.begin(), compressed.end());
    return data;
}

std::vector<Bytes> ExpectedRows() {
    std::vector<Bytes> rows(kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) rows[y].push_back(zkimg_test::GreyPixel(x, y));
    }
    return rows;
}

// Every file here has its rows whole: each loads with its pixels, and info
// reads its size, whatever follows the rows or comes between the header and
// them.
TEST(ZkimgPngData, RowsThatAreWholeLoadWhateverSurroundsThem) {
    const Bytes bomb = zkimg_test::DeflatedZeros(std::uint64_t{16} << 20);
    const Bytes garbage = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA};
    struct Case {
        const char* name;
        GreyPngParts parts;
    };
    std::vector<Case> cases;
    cases.push_back({"no end chunk", Parts()});
    cases.back().parts.endChunk = false;
    // Compressed zeros past the last row, and the file cut inside them.
    cases.push_back({"image data past the last row, cut short", Parts()});
    cases.back().parts.zerosAfterRows = std::uint64_t{16} << 20;
    cases.back().parts.endChunk = false;
    cases.push_back({"image data past the last row, then the end chunk", Parts()});
    cases.back().parts.zerosAfterRows = std::uint64_t{16} << 20;
    cases.push_back({"text and profile chunks of 16 MiB each, and damaged ones", Parts()});
    cases.back().parts.chunksBeforeData = {
        {"tEXt", Chunk(std::string("Comment\0", 8) + std::string(1000, 'x'), {})},
        {"zTXt", Chunk(std::string("Comment\0\0", 9), bomb)},
        {"iTXt", Chunk(std::string("Comment\0\1\0\0\0", 12), bomb)},
        {"iCCP", Chunk(std::string("profile\0\0", 9), bomb)},
        {"zTXt", Chunk(std::string("Comment\0\0", 9), garbage)},
        {"iCCP", Chunk(std::string("profile\0\0", 9), garbage)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.parts.endChunk && c.parts.zerosAfterRows != 0) {
            const Bytes whole = zkimg_test::BuildGreyPng(c.parts);
            c.parts.cutTo = whole.size() - 100;
        }
        zkimg_test::ScratchFolder folder;
        const auto input = folder / "in.png";
        const auto output = folder / "out.png";
        test::WriteFileBytes(input, zkimg_test::BuildGreyPng(c.parts));

        const auto info = RunZkimg({"info", input.string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.out, input.string() + ": 5x4\n");
        const auto converted = RunZkimg({"convert", input.string(), output.string()});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        const auto read = zkimg_test::ReadRawPng(output);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->colorType, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(read->rows, ExpectedRows());
    }
}

// Converting `file` to TGA fails with `message` after the file's name, and
// writes nothing.
void ExpectConversionToTgaFails(const Bytes& file, const std::string& message) {
    zkimg_test::ScratchFolder folder;
    const auto input = folder / "in.png";
    test::WriteFileBytes(input, file);
    const auto result = RunZkimg({"convert", input.string(), (folder / "out.tga").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "zkimg: " + input.string() + ": " + message + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tga"));
}

// Rows that are not whole still fail, wherever the data stops.
TEST(ZkimgPngData, RowsThatAreNotWholeFail) {
    GreyPngParts cut = Parts();
    cut.endChunk = false;
    const std::size_t whole = zkimg_test::BuildGreyPng(cut).size();
    cut.cutTo = whole - 12;  // inside the deflated rows
    // One row short: the header of a taller image, then the image data of a
    // shorter one and the end chunk.
    GreyPngParts shortRows = Parts();
    shortRows.height = kHeight - 1;
    const Bytes header = zkimg_test::PngClaimingSize(kWidth, kHeight, PNG_COLOR_TYPE_GRAY, true);
    const Bytes shortFile = zkimg_test::BuildGreyPng(shortRows);
    Bytes tallShort = header;
    tallShort.insert(tallShort.end(),
                     shortFile.begin() + static_cast<std::ptrdiff_t>(header.size()),
                     shortFile.end());
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"the file ends inside the rows", zkimg_test::BuildGreyPng(cut),
         "cannot load: PNG: the file ends early (ZK_E_FILEREAD 0x8006000E)"},
        {"the image data ends a row short", tallShort,
         "cannot load: PNG: Not enough image data (ZK_E_FILEREAD 0x8006000E)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectConversionToTgaFails(c.file, c.message);
    }
}

// A thin, wide RGBA image: its pixels are few bytes beside libpng's two
// row buffers, which count toward --max-memory with them. Refused before
// anything is read past the header when they do not fit, with what it
// needs; converted when they do.
TEST(ZkimgPngData, RowBuffersCountTowardTheMemoryBudget) {
    constexpr std::uint32_t kWide = 1000000;  // 4 MB of pixels, 8 MB of libpng's rows
    const Bytes file = zkimg_test::PngOfChunks(
        {{"IHDR", zkimg_test::HeaderData(kWide, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA)},
         {"IDAT", zkimg_test::DeflatedZeros(1 + std::uint64_t{kWide} * 4)},
         {"IEND", {}}});
    zkimg_test::ScratchFolder folder;
    const auto input = folder / "wide.png";
    test::WriteFileBytes(input, file);
    const auto output = folder / "wide.pam";
    const auto refused = RunZkimg({"convert", "--max-image-bytes", "4000000", "--max-memory",
                                   "8000000", input.string(), output.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "zkimg: " + input.string() +
                  ": cannot load: PNG: reading this 1000000 x 1 image needs 12.0 MB (12000128 "
                  "bytes: 4000000 of pixels, 8000128 of row buffers), more than --max-memory's "
                  "8.0 MB (8000000 bytes) (E_OUTOFMEMORY 0x8007000E)\n");
    EXPECT_FALSE(std::filesystem::exists(output));
    const auto converted = RunZkimg({"convert", "--max-image-bytes", "4000000", "--max-memory",
                                     "12000128", input.string(), output.string()});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_GT(std::filesystem::file_size(output), std::uintmax_t{4000000});
}

// A damaged check says which one: the zlib stream's Adler-32 over the rows,
// or a chunk's CRC.
TEST(ZkimgPngData, WrongChecksumsSaySo) {
    const Bytes plain = zkimg_test::BuildGreyPng(Parts());
    // The signature, then IHDR (12 + 13 bytes), then IDAT's length and type.
    const std::size_t idatAt = 8 + 25;
    const std::size_t idatLength = (std::size_t{plain[idatAt]} << 24) |
                                   (std::size_t{plain[idatAt + 1]} << 16) |
                                   (std::size_t{plain[idatAt + 2]} << 8) | plain[idatAt + 3];
    const std::size_t crcAt = idatAt + 8 + idatLength;
    ASSERT_EQ(std::string(plain.begin() + idatAt + 4, plain.begin() + idatAt + 8), "IDAT");
    // libpng checks each IDAT chunk's CRC once it has read the chunk whole,
    // but stops at the last row, inside the last chunk: a wrong CRC shows
    // in a chunk before it.
    const auto at = [&](std::size_t offset) {
        return plain.begin() + static_cast<std::ptrdiff_t>(offset);
    };
    const Bytes data(at(idatAt + 8), at(crcAt));
    const std::size_t half = data.size() / 2;
    Bytes wrongCrc = zkimg_test::PngOfChunks(
        {{"IHDR", Bytes(at(16), at(16 + 13))},
         {"IDAT", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half))},
         {"IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(half), data.end())},
         {"IEND", {}}});
    wrongCrc[idatAt + 8 + half] ^= 0x01;
    // The stream's last byte is its Adler-32's; the CRC is made again to fit.
    Bytes wrongAdler = plain;
    wrongAdler[crcAt - 1] ^= 0x01;
    const uLong crc = crc32(0, wrongAdler.data() + idatAt + 4, static_cast<uInt>(4 + idatLength));
    for (int i = 0; i < 4; ++i)
        wrongAdler[crcAt + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"the image data's Adler-32", wrongAdler,
         "cannot load: PNG: the image data's zlib checksum (Adler-32) is wrong (ZK_E_FILEREAD "
         "0x8006000E)"},
        {"the IDAT chunk's CRC", wrongCrc,
         "cannot load: PNG: IDAT: CRC error (ZK_E_FILEREAD 0x8006000E)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectConversionToTgaFails(c.file, c.message);
    }
}

}  // namespace
