// Shared pieces of the import suites: the pixel layouts the reader decodes,
// files built for each, a property set for ReadInfo, and a Load run on a
// scripted stream into a recording image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "import/load.h"
#include "import/records.h"
#include "support/recording_image.h"
#include "support/scripted_stream.h"
#include "support/tga_builder.h"
#include "support/tga_filter.h"

namespace import_test {

using test::Bytes;

// One pixel layout of the image data, with the two image types that carry it.
struct PixelKind {
    const char* name;
    std::uint8_t pixelDepth;
    std::uint8_t uncompressedType;
    std::uint8_t runLengthType;
    std::int32_t format;  // of the decoded image
    int bytesPerPixel;
};

inline const PixelKind kGray{"Gray8", 8, 3, 11, Gray8, 1};
inline const PixelKind kIndexed{"Indexed8", 8, 1, 9, Indexed8, 1};
inline const PixelKind kBgr{"Bgr24", 24, 2, 10, Bgr24, 3};
inline const PixelKind kBgra{"Bgra32", 32, 2, 10, Bgra32, 4};
inline const std::vector<PixelKind> kAllKinds{kGray, kIndexed, kBgr, kBgra};

// A pixel value that differs for every i below 250 (and is never all zero).
inline Bytes Pixel(const PixelKind& kind, int i) {
    Bytes value;
    for (int b = 0; b < kind.bytesPerPixel; ++b) {
        value.push_back(static_cast<std::uint8_t>(1 + i + 60 * b));
    }
    return value;
}

// `count` pixels from Pixel(kind, first) on, one after another.
inline Bytes Pixels(const PixelKind& kind, int count, int first = 0) {
    Bytes all;
    for (int i = 0; i < count; ++i) {
        const Bytes one = Pixel(kind, first + i);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

inline void PrintTo(const PixelKind& kind, std::ostream* out) { *out << kind.name; }

// A suite run once for each pixel kind: the kind, and the bytes of its rows.
class KindTest : public testing::TestWithParam<PixelKind> {
protected:
    const PixelKind& kind = GetParam();
    std::size_t RowBytes(int width) const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(kind.bytesPerPixel);
    }
};

// A file of `kind` with a header for width x height, a 12-byte image ID
// field (which also makes the smallest files longer than a footer) and, for
// colour-mapped kinds, a colour map of two 24-bit entries; no image data yet.
inline test::TgaBuilder FileOf(const PixelKind& kind, bool runLength, std::uint16_t width,
                               std::uint16_t height) {
    test::TgaBuilder file;
    file.ImageType(runLength ? kind.runLengthType : kind.uncompressedType)
        .PixelDepth(kind.pixelDepth)
        .Size(width, height)
        .Id({'i', 'd', ' ', 'f', 'i', 'e', 'l', 'd', ' ', '1', '2', '.'});
    if (kind.format == Indexed8) file.ColorMap(24, 2, {1, 2, 3, 4, 5, 6});
    return file;
}

// A reading state on `stream` and `image` with the header read, the stream
// right after it, as a decoder expects. False when the header cannot be read.
inline bool Attach(tga::ReadingState& state, zk_Stream& stream, zk_Image* image) {
    state.stream = &stream;
    state.image = image;
    stream.Seek(0, ZK_SEEK_SET, nullptr);
    return tga::ReadHeader(state);
}

// Calls the decoder that Load would choose for `kind`.
inline HRESULT Decode(const PixelKind& kind, tga::ReadingState& state) {
    switch (kind.format) {
    case Gray8: return tga::DecodeGray(state);
    case Indexed8: return tga::DecodeColorMapped(state);
    case Bgr24: return tga::DecodeTrueColor24(state);
    default: return tga::DecodeTrueColor32(state);
    }
}

inline std::string KindName(const testing::TestParamInfo<PixelKind>& info) {
    return info.param.name;
}

// The image rows of a file whose image data holds `filePixels` in file row
// order, stored bottom row first: top image row first.
inline Bytes ImageRowsOf(const Bytes& filePixels, std::size_t rowBytes) {
    Bytes rows;
    for (std::size_t end = filePixels.size(); end >= rowBytes; end -= rowBytes) {
        rows.insert(rows.end(), filePixels.begin() + static_cast<std::ptrdiff_t>(end - rowBytes),
                    filePixels.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return rows;
}

// A property set: the host's jxUnknown, on the stack.
class PropertySet final : public jxUnknown {
public:
    void Destroy() override {}
    // The number stored under `id`, or `fallback` when none was set.
    std::uint32_t Number(std::uint32_t id, std::uint32_t fallback = 0xDEADBEEF) {
        zk_value value;
        return ZK_SUCCEEDED(GetValue(id, value)) ? value.GetUInt32() : fallback;
    }
    bool Has(std::uint32_t id) {
        zk_value value;
        return ZK_SUCCEEDED(GetValue(id, value));
    }
};

// Load of `stream` into `image` (the caller's), through `filter` or a new one.
inline HRESULT LoadInto(zk_FltTGA& filter, zk_Stream& stream, zk_Image& image) {
    zk_Image* slot = &image;
    const HRESULT result = filter.Load(&stream, &slot, 0);
    EXPECT_EQ(slot, &image) << "the caller's pointer is not rewritten";
    return result;
}

inline HRESULT LoadInto(zk_Stream& stream, zk_Image& image) {
    test::TgaFilter filter;
    return LoadInto(*filter, stream, image);
}

inline HRESULT LoadInto(const Bytes& file, test::RecordingImage& image) {
    test::ScriptedStream stream(file);
    return LoadInto(stream, image);
}

}  // namespace import_test
