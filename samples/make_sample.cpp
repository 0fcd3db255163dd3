// Writes samples/gradient_rle24.tga: the picture of gradient_sample.h as a
// run-length encoded 24-bit TGA file, bottom row first, with a TGA 2.0
// footer. Usage: make_sample [OUTPUT]
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gradient_sample.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU16LE(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

Bytes Header() {
    Bytes header = {0, 0, 10, 0, 0, 0,
                    0, 0, 0,  0, 0, 0};  // no ID, no colour map, type 10, origin 0
    PutU16LE(header, sample::kGradientWidth);
    PutU16LE(header, sample::kGradientHeight);
    header.push_back(24);  // bits per pixel
    header.push_back(0);   // no alpha bits, bottom row first
    return header;
}

struct Pixel {
    std::uint8_t blue, green, red;
    bool operator==(const Pixel&) const = default;
};

void PutPixel(Bytes& out, const Pixel& pixel) {
    out.push_back(pixel.blue);
    out.push_back(pixel.green);
    out.push_back(pixel.red);
}

// Runs of two or more equal pixels become run packets, the rest raw packets;
// no packet crosses the end of a row.
void EncodeRow(Bytes& out, const std::vector<Pixel>& row) {
    const std::size_t width = row.size();
    std::size_t i = 0;
    while (i < width) {
        std::size_t run = 1;
        while (i + run < width && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            PutPixel(out, row[i]);
            i += run;
            continue;
        }
        std::size_t count = 0;
        const std::size_t start = i;
        while (i < width && count < 128 && !(i + 1 < width && row[i] == row[i + 1])) {
            ++count;
            ++i;
        }
        out.push_back(static_cast<std::uint8_t>(count - 1));
        for (std::size_t k = start; k < start + count; ++k) PutPixel(out, row[k]);
    }
}

Bytes Footer() {
    Bytes footer(8, 0);  // no extension area, no developer directory
    for (const char c : "TRUEVISION-XFILE.") footer.push_back(static_cast<std::uint8_t>(c));
    return footer;  // the literal's NUL ends the signature
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "gradient_rle24.tga";
    Bytes file = Header();
    for (int y = sample::kGradientHeight - 1; y >= 0; --y) {  // bottom row first
        std::vector<Pixel> row;
        for (int x = 0; x < sample::kGradientWidth; ++x) {
            const sample::Rgb rgb = sample::GradientPixel(x, y);
            row.push_back({rgb.blue, rgb.green, rgb.red});
        }
        EncodeRow(file, row);
    }
    const Bytes footer = Footer();
    file.insert(file.end(), footer.begin(), footer.end());
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
