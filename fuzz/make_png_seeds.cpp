// Writes the seed corpora of the PNG fuzz targets into a folder of the build:
//   make_png_seeds OUT_DIR
// makes OUT_DIR/fuzz_png_load (small PNG files of every colour type and
// depth, with and without tRNS, interlaced or not, written by libpng, and a
// few laid out as damaged files are) and OUT_DIR/fuzz_png_round_trip
// (images of every format, as png_targets.cpp lays them out).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/png_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zkimg_test::RawPng;

// Replaces a file already at `path`; the folder must exist. The stream is closed before it is
// tested because buffered bytes may reach the disk only then, and a full disk would otherwise pass
// for success.
bool WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_png_seeds: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

RawPng Kind(int colorType, int depth, bool transparency, bool interlaced, std::uint32_t width = 9,
            std::uint32_t height = 5) {
    RawPng png{width, height, colorType, depth, interlaced, {}, {}, {}};
    const int channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                  : 1;
    // Bits per row, rounded up to whole bytes, as PNG packs small samples. Nine 1-bit grey pixels
    // take (9 + 7) / 8 = 2 bytes; nine 16-bit RGB pixels take (9 * 48 + 7) / 8 = 54.
    const std::size_t rowBytes =
        (std::size_t{width} * static_cast<std::size_t>(channels * depth) + 7) / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row(rowBytes);
        // The values change along the row and from row to row, wrapping at 256, so swapped bytes
        // or rows show up in the pixels.
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(i * 37 + y * 11);
        png.rows.push_back(row);
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // The palette gets all 1 << depth entries of three bytes, 12 bytes at depth 2, so whatever
        // index the row pattern produces has a colour.
        for (int i = 0; i < (1 << depth) * 3; ++i)
            png.palette.push_back(static_cast<std::uint8_t>(i * 5));
        // With a palette, tRNS holds one alpha per entry: entry 0 is fully transparent, entry 1
        // about half, and the entries after them stay opaque.
        if (transparency) png.transparency = {0, 128};
    } else if (transparency) {
        // Without a palette, tRNS names one colour to make transparent, two bytes a sample with
        // the high byte first. At 8 bits the RGB key 0, 37, 74 is exactly the first pixel of row
        // 0, and the grey key 0 is too, so the key matches at least one pixel.
        png.transparency =
            colorType == PNG_COLOR_TYPE_RGB ? Bytes{0, 0, 0, 37, 0, 74} : Bytes{0, 0};
    }
    return png;
}

bool WriteLoadSeeds(const fs::path& folder) {
    // Each row lists depths that PNG allows for its colour type. The 19 pairs of type and depth,
    // each with and without interlacing, give 38 files.
    const struct {
        int colorType;
        std::vector<int> depths;
        bool transparency;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, false},
        {PNG_COLOR_TYPE_GRAY, {8, 16}, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB, {8}, true},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, false},
        {PNG_COLOR_TYPE_PALETTE, {8}, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
    };
    bool ok = true;
    for (const auto& kind : kinds) {
        for (const int depth : kind.depths) {
            for (const bool interlaced : {false, true}) {
                // Everything that varies goes into the name, so no seed overwrites another: an
                // interlaced 8-bit palette image with tRNS becomes type3-8bit-trns-adam7.png.
                const std::string name =
                    "type" + std::to_string(kind.colorType) + "-" + std::to_string(depth) + "bit" +
                    (kind.transparency ? "-trns" : "") + (interlaced ? "-adam7" : "") + ".png";
                zkimg_test::WriteRawPng(folder / name,
                                        Kind(kind.colorType, depth, kind.transparency, interlaced));
            }
        }
    }
    // Rows long enough for threads to share them in pieces.
    zkimg_test::WriteRawPng(folder / "type2-8bit-wide.png",
                            Kind(PNG_COLOR_TYPE_RGB, 8, false, false, 3000, 3));
    // Files laid out as damaged or hostile ones are.
    zkimg_test::GreyPngParts parts;
    parts.width = 5;
    parts.height = 4;
    // WriteFile stands left of && here and below, so the remaining seeds are still written after
    // one has failed.
    ok = WriteFile(folder / "grey-plain.png", zkimg_test::BuildGreyPng(parts)) && ok;
    // Each variant starts as a copy of the plain parts, so it differs from grey-plain.png only in
    // what is set on it.
    zkimg_test::GreyPngParts noEnd = parts;
    noEnd.endChunk = false;
    ok = WriteFile(folder / "grey-no-iend.png", zkimg_test::BuildGreyPng(noEnd)) && ok;
    zkimg_test::GreyPngParts past = parts;
    past.zerosAfterRows = 4096;
    ok = WriteFile(folder / "grey-data-past-rows.png", zkimg_test::BuildGreyPng(past)) && ok;
    zkimg_test::GreyPngParts text = parts;
    // Both are ancillary chunks, marked by the small first letter, which a reader has to get past
    // before it reaches the image data.
    text.chunksBeforeData = {{"tEXt", Bytes{'a', 0, 'b'}},
                             {"zTXt", Bytes{'c', 0, 0, 0x78, 0x9c, 3, 0, 0, 0, 0, 1}}};
    ok = WriteFile(folder / "grey-text-chunks.png", zkimg_test::BuildGreyPng(text)) && ok;
    zkimg_test::GreyPngParts cut = parts;
    cut.endChunk = false;
    // The length is measured on the file without its end chunk. A chunk closes with a four-byte
    // CRC, so cutting six bytes also takes two of the bytes before it.
    cut.cutTo = zkimg_test::BuildGreyPng(noEnd).size() - 6;
    ok = WriteFile(folder / "grey-cut.png", zkimg_test::BuildGreyPng(cut)) && ok;
    return ok;
}

// png_targets.cpp: format, width - 1 and height - 1 (little-endian), then
// the palette and pixels.
bool WriteRoundTripSeeds(const fs::path& folder) {
    bool ok = true;
    // Width 300 needs the high byte: 299 is stored as 0x2B, 0x01. 1024 is the widest image the
    // target makes. All sizes stay under kRoundTripPixelBytes even at four bytes a pixel, so the
    // target keeps the heights named in the files.
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {300, 3}, {1024, 1}};
    for (int format = 0; format < 4; ++format) {
        for (const auto& [width, height] : sizes) {
            // The format fills only bits 0-1 of the first byte. Bits 2-5 stay 0, so every seed
            // asks for zlib level 0 and other levels come from mutation.
            Bytes input{static_cast<std::uint8_t>(format),
                        static_cast<std::uint8_t>((width - 1) & 0xFF),
                        static_cast<std::uint8_t>((width - 1) >> 8),
                        static_cast<std::uint8_t>((height - 1) & 0xFF),
                        static_cast<std::uint8_t>((height - 1) >> 8)};
            // The target repeats these 97 bytes over the palette and pixels. 97 divides none of
            // the row lengths used here, so consecutive rows start at different places in the
            // pattern.
            for (int i = 0; i < 97; ++i) input.push_back(static_cast<std::uint8_t>(i * 29));
            ok = WriteFile(folder / ("format" + std::to_string(format) + "-" +
                                     std::to_string(width) + "x" + std::to_string(height) + ".bin"),
                           input) &&
                 ok;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code error;
    for (const char* target : {"fuzz_png_load", "fuzz_png_round_trip"}) {
        // The old folder goes first, so that seeds from an earlier run under other names do not
        // linger in the corpus. A folder that does not exist yet is no error to remove_all.
        fs::remove_all(out / target, error);
        fs::create_directories(out / target, error);
        if (error) {
            std::fprintf(stderr, "make_png_seeds: cannot make %s: %s\n", (out / target).c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    // The round trip seeds are written only once all the load seeds have succeeded.
    const bool ok =
        WriteLoadSeeds(out / "fuzz_png_load") && WriteRoundTripSeeds(out / "fuzz_png_round_trip");
    return ok ? 0 : 1;
}
