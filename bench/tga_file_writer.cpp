// The benchmarks' own TGA writer.
#include "tga_file_writer.h"

#include <cstring>
#include <string_view>

namespace bench {
namespace {

constexpr std::size_t kMaxPacketPixels = 128;

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::uint8_t ImageType(const Picture& picture, Compression compression) {
    const bool rle = compression == Compression::RunLength;
    if (picture.IsColorMapped()) return rle ? 9 : 1;
    if (picture.bytesPerPixel == 1) return rle ? 11 : 3;
    return rle ? 10 : 2;
}

void WriteHeader(std::vector<std::uint8_t>& out, const Picture& picture, Compression compression) {
    out.push_back(0);  // no image ID field
    out.push_back(picture.IsColorMapped() ? 1 : 0);
    out.push_back(ImageType(picture, compression));
    PutU16(out, 0);                                   // colorMapFirst
    PutU16(out, picture.IsColorMapped() ? 256 : 0);   // colorMapLength
    out.push_back(picture.IsColorMapped() ? 24 : 0);  // colorMapEntrySize
    PutU16(out, 0);                                   // xOrigin
    PutU16(out, 0);                                   // yOrigin
    PutU16(out, static_cast<std::uint32_t>(picture.width));
    PutU16(out, static_cast<std::uint32_t>(picture.height));
    out.push_back(static_cast<std::uint8_t>(picture.bytesPerPixel * 8));
    out.push_back(picture.bytesPerPixel == 4 ? 8 : 0);  // bottom row first
}

void WriteRunLengthRow(std::vector<std::uint8_t>& out, const std::uint8_t* row, std::size_t count,
                       std::size_t pixelBytes) {
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(row + a * pixelBytes, row + b * pixelBytes, pixelBytes) == 0;
    };
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < kMaxPacketPixels && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), row + i * pixelBytes, row + (i + 1) * pixelBytes);
            i += run;
            continue;
        }
        // Raw: up to the next pair of equal neighbours, at most 128 pixels.
        std::size_t raw = 1;
        while (i + raw < count && raw < kMaxPacketPixels &&
               !(i + raw + 1 < count && same(i + raw, i + raw + 1)))
            ++raw;
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        out.insert(out.end(), row + i * pixelBytes, row + (i + raw) * pixelBytes);
        i += raw;
    }
}

}  // namespace

std::vector<std::uint8_t> WriteTgaFile(const Picture& picture, Compression compression) {
    std::vector<std::uint8_t> out;
    out.reserve(18 + picture.palette.size() + picture.pixels.size() * 2 + 26);
    WriteHeader(out, picture, compression);
    out.insert(out.end(), picture.palette.begin(), picture.palette.end());
    const std::size_t rowBytes = picture.RowBytes();
    for (std::int32_t y = picture.height - 1; y >= 0; --y) {
        const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        if (compression == Compression::None) {
            out.insert(out.end(), row, row + rowBytes);
        } else {
            WriteRunLengthRow(out, row, static_cast<std::size_t>(picture.width),
                              static_cast<std::size_t>(picture.bytesPerPixel));
        }
    }
    // Footer: no extension area, no developer directory.
    out.insert(out.end(), 8, 0);
    constexpr std::string_view kSignature("TRUEVISION-XFILE.", 17);
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    out.push_back(0);
    return out;
}

}  // namespace bench
