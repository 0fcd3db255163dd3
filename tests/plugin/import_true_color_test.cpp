// The true-colour decoders: 24-bit and 32-bit pixels of image types 2 and 10 only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "import_fixtures.h"

namespace {

using import_test::Bytes;
using test::RecordingImage;
using test::TgaBuilder;

struct Depth {
    std::uint8_t pixelDepth;
    std::int32_t format;
};
const Depth kDepths[] = {{24, Bgr24}, {32, Bgra32}};

// A true-colour depth goes to its decoder whatever the image type; the
// decoder knows only types 2 and 10.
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
