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

    std::string name;  // "rle24_photo_4096"
    std::shared_ptr<const Picture> picture;
    std::vector<std::uint8_t> rgb;  // the pixels red first
    zk_Image* image = nullptr;      // a host image (zk::Image) holding the pixels
    EncodeInput Input() const;
};

struct Cases {
    std::vector<DecodeCase> decode;
    std::vector<std::unique_ptr<EncodeCase>> encode;
};

// Uncompressed 24- and 32-bit and 8-bit grey; run-length 24- and 32-bit photo
// and flat, 8-bit colour-mapped photo and flat, 8-bit grey photo; each square
// at every size. Encoding: 24- and 32-bit photo and flat.
Cases MakeCases(const std::vector<std::int32_t>& sizes);

}  // namespace bench
