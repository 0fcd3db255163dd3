// PNG through the Windows Imaging Component, over bytes in memory and plain
// types only (the Windows headers and the host interface do not mix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zkimg::wic {

enum class Pixels { Gray8, Bgr24, Bgra32 };

// Where decoded rows go. Told the size and layout, it gives the first row of
// a block of `height` rows `stride` bytes apart, or null to stop decoding.
class RowTarget {
public:
    virtual std::uint8_t* Prepare(std::uint32_t width, std::uint32_t height, Pixels pixels,
                                  std::uint32_t& stride) = 0;

protected:
    ~RowTarget() = default;
};

// Where rows to encode come from: row `y` in the layout given to EncodePng.
class RowSource {
public:
    virtual const std::uint8_t* Row(std::uint32_t y) = 0;

protected:
    ~RowSource() = default;
};

// Decodes the PNG in `data`: grey (of any depth) as Gray8, colour with
// transparency (an alpha channel, or a palette with alpha) as Bgra32, other
// colour as Bgr24. Without a target, only the size is read. False with
// `message` set when the codec refuses the file; false with `message` empty
// when the target stopped.
bool DecodePng(const std::uint8_t* data, std::size_t size, RowTarget* target, std::uint32_t& width,
               std::uint32_t& height, std::string& message);

// Encodes 8-bit grey, RGB (from Bgr24) or RGBA (from Bgra32) into `file`.
bool EncodePng(std::uint32_t width, std::uint32_t height, Pixels pixels, RowSource& source,
               std::vector<std::uint8_t>& file, std::string& message);

}  // namespace zkimg::wic
