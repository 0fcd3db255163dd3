// Every decoder and encoder the benchmarks compare, each behind one adapter
// with one signature, so a benchmark differs from its neighbour only in the
// function it calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zk/image.h"

namespace zk {
class MemoryStream;
}

namespace bench {

struct Picture;

// Where a decoder puts its pixels, and what it may keep between runs.
struct Output {
    // zk: the caller's image, filled again by every run; null: Load creates
    // a new image each run, released after it.
    zk_Image* image = nullptr;
    // Channels of the picture as shown (1 grey, 3 colour, 4 with alpha), for
    // decoders that must be told what to deliver (ImageMagick).
    std::int32_t channels = 0;
    // memcpy and ImageMagick: the destination of the pixels, grown on the
    // first run and kept.
    std::vector<std::uint8_t> buffer;
    // Set only to check a decoder: receives the pixels as shown (colour-mapped
    // pixels looked up in the palette), top row first, in the decoder's own
    // channel order.
    std::vector<std::uint8_t>* keep = nullptr;
    // Pillow: the name of the case, so that its bytes go to Pillow once.
    std::string caseName;
};

// False when the decoder refused the file.
using DecodeFn = bool (*)(const std::uint8_t* file, std::size_t size, Output& out);

// What an encoder starts from: one picture in the forms the encoders take.
struct EncodeInput {
    zk_Image* image = nullptr;          // zk: a host image holding the picture
    const Picture* picture = nullptr;   // its own pixel bytes (and palette)
    const std::uint8_t* bgr = nullptr;  // as shown, blue first (grey: one byte)
    const std::uint8_t* rgb = nullptr;  // as shown, red first (grey: one byte)
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;  // of the picture as shown: 1, 3 or 4
    std::string caseName;       // Pillow: so that the pixels go to Pillow once
};

struct EncodeOutput {
    zk::MemoryStream* stream = nullptr;         // zk: made on the first run, rewound by each
    std::vector<std::uint8_t> bytes;            // the other encoders: the file, capacity kept
    std::vector<std::uint8_t>* keep = nullptr;  // set only to check: receives the file
};

using EncodeFn = bool (*)(const EncodeInput& in, EncodeOutput& out);

// Our module, through the filter object from tga::CreateFltTGA and a
// zk::MemoryStream over the file. Pixels in TGA order (blue first).
bool ZkDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool ZkEncode(const EncodeInput& in, EncodeOutput& out);
void ReleaseZkOutput(EncodeOutput& out);

// stb_image and stb_image_write. Pixels red first.
bool StbDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool StbEncode(const EncodeInput& in, EncodeOutput& out);

// Pillow (Debian's python3-pil) in a /usr/bin/python3 process of its own,
// which times each call itself: PillowSeconds() is the time of the last one,
// without the trip through the pipe. Pixels red first.
bool HavePillow();
std::string PillowVersion();
bool PillowDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool PillowEncode(const EncodeInput& in, EncodeOutput& out);
double PillowSeconds();

// ImageMagick's MagickWand, one thread, pixels exported as 8-bit BGR(A) or
// grey. Only when the benchmarks were built with it.
bool HaveMagick();
const char* MagickLibraryVersion();
bool MagickDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool MagickEncode(const EncodeInput& in, EncodeOutput& out);

// The ceilings: `file` is the decoded pixel bytes themselves, copied to
// out.buffer, kept from run to run; or, fresh, to new pages of the kernel's
// (ordinary 4 KiB ones) for each run, given back after it, as a decoder that
// makes a new image with malloc gets them.
// For encoding, the picture's pixel bytes copied to out.bytes.
bool MemcpyDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool MemcpyFreshDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool MemcpyEncode(const EncodeInput& in, EncodeOutput& out);

}  // namespace bench
