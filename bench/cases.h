// The inputs of every benchmark, made once at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters.h"
#include "pictures.h"

namespace bench {

// A file to decode, and the picture it holds.
struct DecodeCase {
    std::string name;  // "rle24_photo_4096"
    std::shared_ptr<const Picture> picture;
    std::vector<std::uint8_t> file;
};

// A picture to encode, in the forms the encoders take it.
struct EncodeCase {
    EncodeCase() = default;
    EncodeCase(const EncodeCase&) = delete;
    EncodeCase& operator=(const EncodeCase&) = delete;
    ~EncodeCase();

    std::string name;  // "bgr24_photo_4096": the host image's format
    std::shared_ptr<const Picture> picture;
    std::vector<std::uint8_t> rgb;  // the picture as shown, red first
    std::vector<std::uint8_t> bgr;  // as shown, blue first: colour-mapped pictures only
    zk_Image* image = nullptr;      // a host image (zk::Image) holding the picture
    EncodeInput Input() const;
};

struct Cases {
    std::vector<DecodeCase> decode;
    std::vector<std::unique_ptr<EncodeCase>> encode;
};

// Every layout the module reads (uncompressed and run-length; 24-bit, 32-bit,
// 8-bit grey and 8-bit colour-mapped), each photo-like and flat, square at
// every size. Encoding: a host image of every format, photo-like and flat.
Cases MakeCases(const std::vector<std::int32_t>& sizes);

}  // namespace bench
