// The run-length path, shared by every decoder: packets fill rows from the
// last image row up, carry on across rows, and stop when row 0 is full.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import_fixtures.h"

namespace {

using import_test::Bytes;
using import_test::FileOf;
using import_test::Pixel;
using import_test::PixelKind;
using import_test::Pixels;
using test::Cat;
using test::RecordingImage;
using test::Repeat;

// Builds small TGA files from hand-chosen packets, loads them into a recording image and compares
// the stored rows, the result code and the guard bytes around the image. The parameterised tests
// repeat this for each pixel kind in kAllKinds. Pixels written in file order land in the last
// image row first, so expectations either name rows directly or go through ImageRowsOf, which
// converts between the two orders. The closing test takes the two one-byte kinds through generated
// packet streams, cut at many places, and uses PlainDecode as the reference.
class ImportRunLength : public import_test::KindTest {};

TEST_P(ImportRunLength, OneRunFillsTheWholeImage) {
    RecordingImage image;
    // One packet of 4 covers both rows of 2, so the single stored value has to outlast the row
    // change.
    const Bytes file = FileOf(kind, true, 2, 2).RunPacket(4, Pixel(kind, 7)).Build();
    EXPECT_EQ(import_test::LoadInto(file, image), S_OK);
    EXPECT_EQ(image.Creates(), (std::vector<test::CreateCall>{{kind.format, 2, 2}}));
    EXPECT_EQ(image.AllPixels(), Repeat(Pixel(kind, 7), 4));
    EXPECT_EQ(image.FlipVerticalCalls(), 0);
    EXPECT_TRUE(image.GuardsIntact());
}

TEST_P(ImportRunLength, PacketsCarryOnIntoTheNextRowUp) {
    // A run of 10 that begins 4 pixels before the end of the first file row.
    const Bytes run = Pixel(kind, 50);
    const Bytes file = FileOf(kind, true, 10, 2)
                           .RawPacket(kind.bytesPerPixel, Pixels(kind, 6))
                           .RunPacket(10, run)
                           .RawPacket(kind.bytesPerPixel, Pixels(kind, 4, 20))
                           .Build();
    RecordingImage image;
    ASSERT_EQ(import_test::LoadInto(file, image), S_OK);
    EXPECT_EQ(image.Row(1), Cat({Pixels(kind, 6), Repeat(run, 4)}));
    // The run gives its first 4 pixels to row 1 and the other 6 to row 0; 6 + 10 + 4 pixels fill
    // the 10 x 2 image exactly.
    EXPECT_EQ(image.Row(0), Cat({Repeat(run, 6), Pixels(kind, 4, 20)}));
    EXPECT_TRUE(image.GuardsIntact());
}

TEST_P(ImportRunLength, SurplusPixelsOfTheLastPacketAreNeitherReadNorStored) {
    struct Case {
        const char* what;
        Bytes data;
    };
    // The stream ends right after the pixels the image needs: reading a
    // surplus value would fail the load.
    const Case cases[] = {
        {"raw packet of 128 with 4 values", Cat({{0x7F}, Pixels(kind, 4)})},
        {"run of 128", Cat({{0xFF}, Pixel(kind, 3)})},
        {"raw packet of 3 after 2 pixels", Cat({{0x81}, Pixel(kind, 9), {0x02}, Pixels(kind, 2)})},
        {"whole image, then bytes that are no packets", Cat({{0x03}, Pixels(kind, 4), {0x85}})},
    };
    // Each image needs 4 pixels. In the third case 0x81 is a run of 2 and 0x02 announces 3 raw
    // values, of which only the 2 needed are present. In the last case 0x85 would start a run of 6
    // without a value, so looking at it once the image is full would fail the load.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingImage image;
        EXPECT_EQ(import_test::LoadInto(FileOf(kind, true, 2, 2).Data(c.data).Build(), image),
                  S_OK);
        EXPECT_TRUE(image.GuardsIntact());
    }
}

TEST_P(ImportRunLength, DataEndingBeforeTheImageIsFullKeepsThePixelsSoFar) {
    struct Case {
        const char* what;
        Bytes data;
        int pixelsStored;
    };
    // The image needs 6 pixels. 0x05 announces 6 raw values but 3 follow; 0x83 announces a run of
    // 4 whose value is absent. For one-byte kinds the second case adds bytesPerPixel - 1 = 0 bytes
    // and so equals the first.
    const Case cases[] = {
        {"inside a raw packet", Cat({{0x05}, Pixels(kind, 3)}), 3},
        {"inside a pixel value",
         Cat({{0x05},
              Pixels(kind, 3),
              Bytes(static_cast<std::size_t>(kind.bytesPerPixel - 1), 0xAB)}),
         3},
        {"after a run's header byte", Cat({{0x01}, Pixels(kind, 2), {0x83}}), 2},
        {"between packets", Cat({{0x81}, Pixel(kind, 0)}), 2},
        {"no packets at all", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingImage image;
        EXPECT_EQ(import_test::LoadInto(FileOf(kind, true, 2, 3).Data(c.data).Build(), image),
                  ZK_E_FILEREAD);
        // File order: image row 2 first, then row 1, then row 0.
        const Bytes all = image.AllPixels();
        const std::size_t storedBytes =
            static_cast<std::size_t>(c.pixelsStored * kind.bytesPerPixel);
        // Reversing the row order is its own inverse, so the helper that turns file rows into
        // image rows also turns the image back into file order. The stored pixels then form one
        // prefix, followed by zeros.
        Bytes fileOrder = import_test::ImageRowsOf(all, RowBytes(2));
        EXPECT_EQ(
            Bytes(fileOrder.begin() + static_cast<std::ptrdiff_t>(storedBytes), fileOrder.end()),
            Bytes(fileOrder.size() - storedBytes, 0))
            << "nothing stored past the pixels that arrived";
        // Both cases with 3 pixels deliver the values Pixels(kind, 3), so one comparison serves
        // them.
        if (c.pixelsStored == 3) {
            EXPECT_EQ(Bytes(fileOrder.begin(),
                            fileOrder.begin() + static_cast<std::ptrdiff_t>(storedBytes)),
                      Pixels(kind, 3));
        }
        EXPECT_EQ(image.FlipVerticalCalls(), 0);
        EXPECT_TRUE(image.GuardsIntact());
    }
}

TEST_P(ImportRunLength, PacketHeaderBytesAtTheEndsOfTheirRanges) {
    // 0xFF: a run of 128, 0x7F: 128 raw values; 0x80: a run of 1, 0x00: one raw value.
    const Bytes big = FileOf(kind, true, 16, 16)
                          .RunPacket(128, Pixel(kind, 1))
                          .RawPacket(kind.bytesPerPixel, Pixels(kind, 128, 2))
                          .Build();
    RecordingImage image;
    ASSERT_EQ(import_test::LoadInto(big, image), S_OK);
    EXPECT_EQ(image.Row(15), Repeat(Pixel(kind, 1), 16));
    // The run fills rows 15 to 8 and the raw packet rows 7 to 0. Row 0 takes the last 16 of the
    // 128 raw values, which start at 2, hence 2 + 128 - 16.
    EXPECT_EQ(image.Row(0), Pixels(kind, 16, 2 + 112));

    const Bytes small = FileOf(kind, true, 2, 1)
                            .Data(Cat({{0x80}, Pixel(kind, 5), {0x00}, Pixel(kind, 6)}))
                            .Build();
    RecordingImage two;
    ASSERT_EQ(import_test::LoadInto(small, two), S_OK);
    EXPECT_EQ(two.Row(0), Cat({Pixel(kind, 5), Pixel(kind, 6)}));
}

// Decoding stores the first file row in image row 2 as usual; the flip then brings it to row 0.
// Descriptor 0x20 is what asks for the flip.
TEST_P(ImportRunLength, TopOriginFileIsTurnedWithOneFlipAfterDecoding) {
    const Bytes filePixels = Pixels(kind, 6);
    const Bytes file = FileOf(kind, true, 2, 3)
                           .Descriptor(0x20)
                           .RleRows(filePixels, kind.bytesPerPixel, 2)
                           .Build();
    RecordingImage image;
    ASSERT_EQ(import_test::LoadInto(file, image), S_OK);
    EXPECT_EQ(image.FlipVerticalCalls(), 1);
    EXPECT_EQ(image.AllPixels(), filePixels) << "the file's first row is the top";
}

// Only 3 of the 6 pixels arrive. The flip depends on a successful decode, so the partly filled
// image stays as the decoder left it.
TEST_P(ImportRunLength, DecoderFailureOnATopOriginFileFlipsNothing) {
    RecordingImage image;
    const Bytes file =
        FileOf(kind, true, 2, 3).Descriptor(0x20).RunPacket(3, Pixel(kind, 1)).Build();
    EXPECT_EQ(import_test::LoadInto(file, image), ZK_E_FILEREAD);
    EXPECT_EQ(image.FlipVerticalCalls(), 0);
}

TEST_P(ImportRunLength, SameImageAsTheUncompressedFile) {
    const Bytes filePixels =
        Cat({Repeat(Pixel(kind, 1), 5), Pixels(kind, 7, 10), Repeat(Pixel(kind, 2), 3)});
    RecordingImage fromRle, fromRaw;
    ASSERT_EQ(
        import_test::LoadInto(
            FileOf(kind, true, 5, 3).RleRows(filePixels, kind.bytesPerPixel, 5).Build(), fromRle),
        S_OK);
    ASSERT_EQ(import_test::LoadInto(FileOf(kind, false, 5, 3).Pixels(filePixels).Build(), fromRaw),
              S_OK);
    EXPECT_EQ(fromRle.AllPixels(), fromRaw.AllPixels());
    // Agreement between the two loads would not reveal a row order that is wrong in both, so the
    // result is also held against the file pixels.
    EXPECT_EQ(fromRle.AllPixels(), import_test::ImageRowsOf(filePixels, RowBytes(5)));
}

TEST_P(ImportRunLength, StreamIsReadOneBufferFullAtATime) {
    // 300 x 300 pixels in raw packets of 100: more than one 64 KiB buffer.
    const int width = 300, height = 300;
    // Each packet is a header byte and 100 pixels. With one-byte pixels 900 packets make 90900
    // bytes, which takes two fills: 65536 and 25364.
    test::TgaBuilder builder =
        FileOf(kind, true, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    for (int i = 0; i < width * height / 100; ++i)
        builder.RawPacket(kind.bytesPerPixel, Pixels(kind, 100, i % 50));
    const Bytes file = builder.Build();
    test::ScriptedStream stream(file);
    RecordingImage image;
    ASSERT_EQ(import_test::LoadInto(stream, image), S_OK);

    const std::size_t dataBytes = file.size() - builder.ImageDataOffset();
    // The first Reads are the footer probe and the header, and for Indexed8 also the colour map.
    // What remains are the buffer fills.
    std::vector<std::uint32_t> fills(stream.ReadSizes().begin() + (kind.format == Indexed8 ? 3 : 2),
                                     stream.ReadSizes().end());
    std::uint32_t total = 0;
    for (std::uint32_t fill : fills) {
        EXPECT_LE(fill, 65536u);
        total += fill;
    }
    // The quotient is rounded up, so a last partial buffer counts as a fill. Since the recorded
    // sizes are requests, the matching total also shows that the last fill asks only for the bytes
    // that are left.
    EXPECT_EQ(fills.size(), (dataBytes + 65535) / 65536);
    EXPECT_EQ(total, dataBytes);
    EXPECT_TRUE(image.GuardsIntact());
}

TEST_P(ImportRunLength, RowWithoutMemoryEndsTheDecodeWithoutAStore) {
    // Rows are filled from 2 down to 0, so the missing row is met first, midway and last.
    for (std::int32_t missing : {2, 1, 0}) {
        SCOPED_TRACE(missing);
        RecordingImage image;
        image.GiveNoRow(missing);
        const Bytes file = FileOf(kind, true, 2, 3).RunPacket(6, Pixel(kind, 4)).Build();
        EXPECT_EQ(import_test::LoadInto(file, image), ZK_E_FILEREAD);
        EXPECT_TRUE(image.GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Import, ImportRunLength, testing::ValuesIn(import_test::kAllKinds),
                         import_test::KindName);

// One-byte pixels have a decoder of their own for the packets that lie whole
// in the buffer; it is held to a plain packet-by-packet decode of the same
// bytes: the pixels in file order, until the image is full or the data ends.
Bytes PlainDecode(const Bytes& data, std::size_t pixelCount) {
    Bytes pixels;
    std::size_t at = 0;
    while (pixels.size() < pixelCount && at < data.size()) {
        const std::uint8_t header = data[at++];
        const std::size_t count = (header & 0x7Fu) + 1;
        for (std::size_t i = 0; i < count && pixels.size() < pixelCount; ++i) {
            // A run reads the same byte for each pixel, while a raw packet moves on with i.
            const std::size_t from = (header & 0x80u) != 0 ? at : at + i;
            if (from >= data.size()) return pixels;
            pixels.push_back(data[from]);
        }
        at += (header & 0x80u) != 0 ? 1 : count;
    }
    return pixels;
}

// Packets of every kind and length, short ones most often, as a photo-like
// picture gives them, for `pixelCount` pixels and some more; from a fixed seed.
Bytes MixedPackets(std::size_t pixelCount) {
    Bytes data;
    std::uint32_t seed = 12345;
    // The comma expression first advances the seed, then returns it without its low 8 bits. The
    // unsigned arithmetic wraps, which keeps the sequence the same on every run.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // At least 300 pixels beyond the image are generated. As a packet holds at most 128, whole
    // packets are left over once the image is full.
    for (std::size_t pixels = 0; pixels < pixelCount + 300;) {
        const std::uint32_t r = next();
        // One value of r in eight gives a long packet of 17 to 128 pixels, the others 1 to 16. So
        // count - 1 fits in the low 7 bits of the header byte.
        const std::uint32_t count = r % 8 == 0 ? 17 + r / 8 % 112 : 1 + r / 8 % 16;
        const bool run = r / 1024 % 2 == 0;
        pixels += count;
        data.push_back(static_cast<std::uint8_t>((run ? 0x80 : 0) | (count - 1)));
        for (std::uint32_t i = 0; i < (run ? 1 : count); ++i)
            data.push_back(static_cast<std::uint8_t>(1 + next() % 255));
    }
    return data;
}

TEST(ImportRunLength8, SameAsAPlainDecodeAtEveryWidthAndWhereverTheDataEnds) {
    struct Shape {
        std::uint16_t width, height;
    };
    // Rows narrower and wider than a short packet; the last one needs more
    // than one buffer-full.
    const Shape shapes[] = {{1, 700}, {15, 60}, {16, 60}, {17, 60}, {129, 9}, {300, 400}};
    for (const import_test::PixelKind& kind : {import_test::kGray, import_test::kIndexed}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message()
                         << kind.name << " " << shape.width << "x" << shape.height);
            const std::size_t pixelCount = std::size_t{shape.width} * shape.height;
            const Bytes whole = MixedPackets(pixelCount);
            const Bytes plain = PlainDecode(whole, pixelCount);
            // Guards the generator: the uncut data must fill the image, or no cut would test the
            // successful end.
            ASSERT_EQ(plain.size(), pixelCount);
            // The fixed cuts include no data, a lone header byte and the lengths around 129, the
            // size of a header with 128 raw values. The loop adds about 40 more, spread over the
            // data.
            std::vector<std::size_t> cuts = {whole.size(), 0, 1, 2, 128, 129, 130};
            for (std::size_t cut = 3; cut < whole.size(); cut += whole.size() / 40 + 7)
                cuts.push_back(cut);
            for (const std::size_t cut : cuts) {
                SCOPED_TRACE(cut);
                const Bytes data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
                RecordingImage image;
                const HRESULT result = import_test::LoadInto(
                    FileOf(kind, true, shape.width, shape.height).Data(data).Build(), image);
                Bytes expected = PlainDecode(data, pixelCount);
                // A cut behind the last needed byte still loads, so the reference decode decides
                // which result is due.
                EXPECT_EQ(result, expected.size() == pixelCount ? S_OK : ZK_E_FILEREAD);
                expected.resize(pixelCount, 0);  // nothing past the pixels that arrived
                // One-byte pixels make the row length in bytes equal to the width.
                ASSERT_EQ(image.AllPixels(), import_test::ImageRowsOf(expected, shape.width));
                EXPECT_TRUE(image.GuardsIntact());
            }
        }
    }
}

}  // namespace
