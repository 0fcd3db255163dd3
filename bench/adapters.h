// Every decoder and encoder the benchmarks compare, each behind one adapter
// with one signature, so a benchmark differs from its neighbour only in the
// function it calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zk/image.h"

namespace zk {
class MemoryStream;
}

namespace bench {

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
};

// False when the decoder refused the file.
using DecodeFn = bool (*)(const std::uint8_t* file, std::size_t size, Output& out);

// What an encoder starts from: one picture in the forms the encoders take.
struct EncodeInput {
    zk_Image* image = nullptr;          // zk: a host image holding the picture
    const std::uint8_t* bgr = nullptr;  // pixels top row first, blue first (alpha last)
    const std::uint8_t* rgb = nullptr;  // the same pixels, red first
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 0;  // 3 or 4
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

// ImageMagick's MagickWand, one thread, pixels exported as 8-bit BGR(A) or
// grey. Only when the benchmarks were built with it.
bool HaveMagick();
const char* MagickLibraryVersion();
bool MagickDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool MagickEncode(const EncodeInput& in, EncodeOutput& out);

// The ceiling: `file` is the decoded pixel bytes themselves, copied to
// out.buffer; for encoding, the picture's pixel bytes copied to out.bytes.
bool MemcpyDecode(const std::uint8_t* file, std::size_t size, Output& out);
bool MemcpyEncode(const EncodeInput& in, EncodeOutput& out);

}  // namespace bench
