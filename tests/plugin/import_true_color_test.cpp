// The true-colour decoders: 24-bit and 32-bit pixels, bytes unchanged.
#include <gtest/gtest.h>

#include "import_fixtures.h"

namespace {

using import_test::Bytes;
using test::RecordingImage;
using test::TgaBuilder;

struct Depth {
    std::uint8_t pixelDepth;
    std::int32_t format;
    Bytes pixel;
};
const Depth kDepths[] = {{24, Bgr24, {0x10, 0x20, 0x30}}, {32, Bgra32, {0x10, 0x20, 0x30, 0x40}}};

// A 1 x 1 file of `type` whose one pixel is stored raw (type 2) or as one
// run packet (type 10), with whatever `before` puts ahead of the image data.
Bytes OnePixelFile(const Depth& depth, int type, TgaBuilder before = TgaBuilder()) {
    TgaBuilder& file = before.ImageType(static_cast<std::uint8_t>(type))
                           .PixelDepth(depth.pixelDepth)
                           .Size(1, 1)
                           .WithFooter();
    if (type == 2) {
        file.Pixels(depth.pixel);
    } else {
        file.RunPacket(1, depth.pixel);
    }
    return file.Build();
}

TEST(ImportTrueColor, PixelBytesPassUnchangedOnBothPaths) {
    for (const Depth& depth : kDepths) {
        for (int type : {2, 10}) {
            SCOPED_TRACE(testing::Message() << int{depth.pixelDepth} << "-bit, type " << type);
            RecordingImage image;
            ASSERT_EQ(import_test::LoadInto(OnePixelFile(depth, type), image), S_OK);
            EXPECT_EQ(image.format, depth.format);
            EXPECT_EQ(image.Row(0), depth.pixel);
        }
    }
}

TEST(ImportTrueColor, IdFieldAndColorMapAreSkipped) {
    struct Case {
        std::uint8_t entrySize;
        std::size_t entryBytes;
    };
    const Case maps[] = {{24, 3}, {32, 4}, {15, 2}, {16, 2}};
    for (const Depth& depth : kDepths) {
        for (const Case& map : maps) {
            for (int type : {2, 10}) {
                SCOPED_TRACE(testing::Message() << int{depth.pixelDepth} << "-bit, map of "
                                                << int{map.entrySize} << ", type " << type);
                // 5 + 16 x 3 = 53 bytes before the image data for the 24-bit map.
                const Bytes file = OnePixelFile(
                    depth, type,
                    TgaBuilder()
                        .Id(Bytes(5, 0xEE))
                        .ColorMap(map.entrySize, 16, Bytes(16 * map.entryBytes, 0xCC)));
                RecordingImage image;
                ASSERT_EQ(import_test::LoadInto(file, image), S_OK);
                EXPECT_EQ(image.Row(0), depth.pixel);
            }
        }
    }
}

TEST(ImportTrueColor, OtherImageTypesCreateTheImageAndReadNoData) {
    for (const Depth& depth : kDepths) {
        for (int type : {0, 1, 3, 9, 11, 12, 255}) {
            SCOPED_TRACE(testing::Message() << int{depth.pixelDepth} << "-bit, type " << type);
            const Bytes file = TgaBuilder()
                                   .ImageType(static_cast<std::uint8_t>(type))
                                   .PixelDepth(depth.pixelDepth)
                                   .Size(3, 2)
                                   .Pixels(Bytes(24, 0x77))
                                   .WithFooter()
                                   .Build();
            test::ScriptedStream stream(file);
            RecordingImage image;
            EXPECT_EQ(import_test::LoadInto(stream, image), ZK_E_FILEREAD);
            EXPECT_EQ(image.Creates(), (std::vector<test::CreateCall>{{depth.format, 3, 2}}));
            EXPECT_EQ(stream.ReadCalls(), 2) << "footer and header only";
            EXPECT_EQ(image.AllPixels(), Bytes(image.AllPixels().size(), 0));
        }
    }
}

}  // namespace
