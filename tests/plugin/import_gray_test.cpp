// The greyscale decoder: grey levels stored as they are, after the ID field
// and any colour map.
#include <gtest/gtest.h>

#include "import_fixtures.h"

namespace {

using import_test::Bytes;
using test::RecordingImage;
using test::TgaBuilder;

TEST(ImportGray, IdFieldAndColorMapAreSkipped) {
    struct Case {
        const char* what;
        Bytes id;
        std::uint16_t colorMapLength;
        std::uint8_t entrySize;
        // The map's size in bytes, with an entry's bits rounded up to whole bytes: a 15-bit entry
        // takes 2 bytes, so three of them take 6, as much as two 24-bit entries.
        std::size_t mapBytes;
    };
    const Case cases[] = {
        {"5-byte ID field", {1, 2, 3, 4, 5}, 0, 0, 0},
        {"two 24-bit entries: 6 bytes", {}, 2, 24, 6},
        {"both, and 15-bit entries", {9, 9, 9}, 3, 15, 6},
    };
    for (const Case& c : cases) {
        for (std::uint8_t type : {std::uint8_t{3}, std::uint8_t{11}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", type " << int{type});
            TgaBuilder file;
            file.ImageType(type).PixelDepth(8).Size(2, 1).Id(c.id);
            // ColorMapType is set back to 0 after the map is added, so the bytes are there
            // although the header denies it. The skip has to go by length and entry size; if it
            // fell short, 0xEE filler would turn up in the row.
            file.ColorMap(c.entrySize, c.colorMapLength, Bytes(c.mapBytes, 0xEE)).ColorMapType(0);
            if (type == 3) {
                file.Pixels({0x42, 0x43});
            } else {
                file.RawPacket(1, {0x42, 0x43});
            }
            RecordingImage image;
            ASSERT_EQ(import_test::LoadInto(file.WithFooter().Build(), image), S_OK);
            EXPECT_EQ(image.format, Gray8);
            EXPECT_EQ(image.Row(0), (Bytes{0x42, 0x43}));
            // The map is stepped over, not loaded, so a grey image gets no palette.
            EXPECT_EQ(image.palette, nullptr);
        }
    }
}

}  // namespace
