// TgaBuilder: header, ID field, colour map, image data, extension area and
// footer, laid out little-endian in file order.
#include "tga_builder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace test {
namespace {

// Low byte first: 0x1234 is stored as 34 12. The casts drop the higher bits on purpose.
void PutU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(Bytes& out, std::uint32_t value) {
    PutU16(out, static_cast<std::uint16_t>(value));
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Spelled out character by character so that the closing zero is visibly one of the 18 bytes;
// Build copies the whole array, zero included.
constexpr char kFullSignature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                     'N', '-', 'X', 'F', 'I', 'L', 'E', '.', '\0'};

// `a` and `b` are pixel indexes, not byte offsets; both pixels must lie inside `pixels`.
bool SamePixel(const Bytes& pixels, std::size_t a, std::size_t b, std::size_t size) {
    return std::memcmp(pixels.data() + a * size, pixels.data() + b * size, size) == 0;
}

}  // namespace

// Scans each row from the left, taking a run where two or more equal pixels begin and a raw packet
// otherwise. A row of five pixels A A B C C becomes 81 A, 00 B, 81 C. Empty `pixels` pass the
// check as zero rows and give no packets.
Bytes EncodeRleRows(const Bytes& pixels, int bytesPerPixel, int width) {
    const auto size = static_cast<std::size_t>(bytesPerPixel);
    const auto rowPixels = static_cast<std::size_t>(width);
    // The zero tests come first because the remainder would otherwise divide by zero.
    if (size == 0 || rowPixels == 0 || pixels.size() % (size * rowPixels) != 0) {
        throw std::invalid_argument("EncodeRleRows: pixels are not whole rows");
    }
    Bytes out;
    const std::size_t rows = pixels.size() / (size * rowPixels);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t rowStart = row * rowPixels;
        const std::size_t rowEnd = rowStart + rowPixels;
        std::size_t i = rowStart;
        while (i < rowEnd) {
            std::size_t runEnd = i + 1;
            // A packet's low seven bits hold its pixel count less one, hence the limit of 128. A
            // row of 200 equal pixels gives a run of 128 (FF) and then one of 72 (C7).
            while (runEnd < rowEnd && runEnd - i < 128 && SamePixel(pixels, i, runEnd, size))
                ++runEnd;
            if (runEnd - i >= 2) {
                out.push_back(static_cast<std::uint8_t>(0x80 | (runEnd - i - 1)));
                out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * size),
                           pixels.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
                i = runEnd;
                continue;
            }
            // A raw packet up to the next pair of equal pixels.
            std::size_t rawEnd = i + 1;
            // Pixel i is already known to differ from its right neighbour or to end the row, so
            // the search starts one further on. The last pixel of a row has no neighbour to pair
            // with and joins the raw packet.
            while (rawEnd < rowEnd && rawEnd - i < 128 &&
                   !(rawEnd + 1 < rowEnd && SamePixel(pixels, rawEnd, rawEnd + 1, size))) {
                ++rawEnd;
            }
            out.push_back(static_cast<std::uint8_t>(rawEnd - i - 1));
            out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i * size),
                       pixels.begin() + static_cast<std::ptrdiff_t>(rawEnd * size));
            i = rawEnd;
        }
    }
    return out;
}

// Changes only the header byte; the ID bytes that Build writes stay those given to Id.
TgaBuilder& TgaBuilder::IdLength(std::uint8_t value) {
    idLength_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::ColorMapType(std::uint8_t value) {
    colorMapType_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::ImageType(std::uint8_t value) {
    imageType_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::ColorMapFirst(std::uint16_t value) {
    colorMapFirst_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::ColorMapLength(std::uint16_t value) {
    colorMapLength_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::ColorMapEntrySize(std::uint8_t value) {
    colorMapEntrySize_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::XOrigin(std::uint16_t value) {
    xOrigin_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::YOrigin(std::uint16_t value) {
    yOrigin_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::Width(std::uint16_t value) {
    width_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::Height(std::uint16_t value) {
    height_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::Size(std::uint16_t width, std::uint16_t height) {
    width_ = width;
    height_ = height;
    return *this;
}
TgaBuilder& TgaBuilder::PixelDepth(std::uint8_t value) {
    pixelDepth_ = value;
    return *this;
}
TgaBuilder& TgaBuilder::Descriptor(std::uint8_t value) {
    descriptor_ = value;
    return *this;
}

TgaBuilder& TgaBuilder::Id(Bytes bytes) {
    id_ = std::move(bytes);
    return *this;
}

// Overwrites earlier ColorMapType, ColorMapEntrySize and ColorMapLength calls, so deliberate
// mismatches must be set after this one. The first-entry index is left alone, and the bytes are
// not checked against `length` or `entrySize`.
TgaBuilder& TgaBuilder::ColorMap(std::uint8_t entrySize, std::uint16_t length, Bytes entryBytes) {
    colorMapType_ = 1;
    colorMapEntrySize_ = entrySize;
    colorMapLength_ = length;
    colorMap_ = std::move(entryBytes);
    return *this;
}

TgaBuilder& TgaBuilder::Pixels(const Bytes& bytes) { return Data(bytes); }

// Adds to what is there instead of replacing it. The other image data methods all end here, so raw
// bytes and packets can be mixed in call order.
TgaBuilder& TgaBuilder::Data(const Bytes& bytes) {
    Append(data_, bytes);
    return *this;
}

// The top bit marks a run and the rest is the count less one: 4 pixels give 83. `pixel` is stored
// once and its size is not compared with the pixel depth.
TgaBuilder& TgaBuilder::RunPacket(int count, const Bytes& pixel) {
    if (count < 1 || count > 128) throw std::invalid_argument("RunPacket: 1 to 128 pixels");
    data_.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
    return Data(pixel);
}

// The pixel count comes from the data: 6 bytes at 3 bytes per pixel are 2 pixels, so the packet
// starts with 01. `bytesPerPixel` must not be 0, since it is the divisor.
TgaBuilder& TgaBuilder::RawPacket(int bytesPerPixel, const Bytes& values) {
    const std::size_t count = values.size() / static_cast<std::size_t>(bytesPerPixel);
    if (count < 1 || count > 128 || values.size() % static_cast<std::size_t>(bytesPerPixel) != 0) {
        throw std::invalid_argument("RawPacket: 1 to 128 whole pixels");
    }
    data_.push_back(static_cast<std::uint8_t>(count - 1));
    return Data(values);
}

TgaBuilder& TgaBuilder::RleRows(const Bytes& pixels, int bytesPerPixel, int width) {
    return Data(EncodeRleRows(pixels, bytesPerPixel, width));
}

// A second call replaces the area. An empty area still counts as present, so the footer then
// points to where it would begin.
TgaBuilder& TgaBuilder::WithExtension(Bytes area) {
    extension_ = std::move(area);
    return *this;
}

TgaBuilder& TgaBuilder::Trailer(const Bytes& bytes) {
    Append(trailer_, bytes);
    return *this;
}

// The offsets and the signature are written only when this has been called; on their own they
// leave the file without a footer.
TgaBuilder& TgaBuilder::WithFooter() {
    footer_ = true;
    return *this;
}

// An explicit 0 counts as set too, and so hides an extension area that is in the file.
TgaBuilder& TgaBuilder::ExtensionOffset(std::uint32_t offset) {
    extensionOffset_ = offset;
    return *this;
}

// Only the footer field is set; bytes for it to point at have to be supplied through Data or
// Trailer.
TgaBuilder& TgaBuilder::DeveloperOffset(std::uint32_t offset) {
    developerOffset_ = offset;
    return *this;
}

TgaBuilder& TgaBuilder::Signature(const Bytes& eighteenBytes) {
    // The fixed size keeps the footer at 26 bytes and leaves an empty signature_ free to mean the
    // standard one in Build.
    if (eighteenBytes.size() != 18) throw std::invalid_argument("Signature: 18 bytes");
    signature_ = eighteenBytes;
    return *this;
}

Bytes TgaBuilder::DefaultExtension() {
    Bytes area(kExtensionSize, 0);
    // 495 is 0x01EF, so the area starts with EF 01; all other bytes stay zero.
    area[0] = static_cast<std::uint8_t>(kExtensionSize);
    area[1] = static_cast<std::uint8_t>(kExtensionSize >> 8);
    return area;
}

// Fields go out in file order and unpadded, which adds up to 18 bytes; ImageDataOffset relies on
// that number.
Bytes TgaBuilder::Header() const {
    Bytes out;
    out.push_back(idLength_.value_or(static_cast<std::uint8_t>(id_.size())));
    out.push_back(colorMapType_);
    out.push_back(imageType_);
    PutU16(out, colorMapFirst_);
    PutU16(out, colorMapLength_);
    out.push_back(colorMapEntrySize_);
    PutU16(out, xOrigin_);
    PutU16(out, yOrigin_);
    PutU16(out, width_);
    PutU16(out, height_);
    out.push_back(pixelDepth_);
    out.push_back(descriptor_);
    return out;
}

// Counts the bytes really stored, not the header's claims: a 5-byte ID and a 768-byte map give 791
// even if IdLength says otherwise.
std::size_t TgaBuilder::ImageDataOffset() const { return 18 + id_.size() + colorMap_.size(); }

// Changes nothing in the builder, so it can be called again after further settings.
Bytes TgaBuilder::Build() const {
    Bytes out = Header();
    Append(out, id_);
    Append(out, colorMap_);
    Append(out, data_);
    std::uint32_t extensionAt = 0;
    if (extension_) {
        // Taken before the area is appended, so it is the area's own start: with no ID or map and
        // 12 data bytes, 30. Without an area the offset stays 0.
        extensionAt = static_cast<std::uint32_t>(out.size());
        Append(out, *extension_);
    }
    // Trailing bytes go before the footer because the footer has to be the last thing in the file.
    Append(out, trailer_);
    if (footer_) {
        PutU32(out, extensionOffset_.value_or(extensionAt));
        PutU32(out, developerOffset_);
        if (signature_.empty()) {
            out.insert(out.end(), std::begin(kFullSignature), std::end(kFullSignature));
        } else {
            Append(out, signature_);
        }
    }
    return out;
}

}  // namespace test
