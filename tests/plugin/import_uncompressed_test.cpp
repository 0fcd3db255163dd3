// The uncompressed path, shared by every decoder: one Read per row, straight
// into the image, from the last image row up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import_fixtures.h"

namespace {

using import_test::Bytes;
using import_test::FileOf;
using import_test::PixelKind;
using import_test::Pixels;
using test::RecordingImage;

class ImportUncompressed : public import_test::KindTest {};

// The 4 x 3 picture's file rows 0, 1 and 2 must land in image rows 2, 1 and 0, with no flip
// afterwards.
TEST_P(ImportUncompressed, FirstFileRowBecomesTheBottomRowOneReadEach) {
    const Bytes filePixels = Pixels(kind, 12);
    const test::TgaBuilder builder = FileOf(kind, false, 4, 3).Pixels(filePixels).WithFooter();
    test::ScriptedStream stream(builder.Build());
    RecordingImage image;
    ASSERT_EQ(import_test::LoadInto(stream, image), S_OK);
    EXPECT_EQ(image.Creates(), (std::vector<test::CreateCall>{{kind.format, 4, 3}}));
    EXPECT_EQ(image.AllPixels(), import_test::ImageRowsOf(filePixels, RowBytes(4)));
    EXPECT_EQ(image.FlipVerticalCalls(), 0);
    const auto rowBytes = static_cast<std::uint32_t>(RowBytes(4));
    // The pixel rows are read last, so the final three sizes are theirs; the header and footer
    // reads that come earlier stay out of the check.
    const std::vector<std::uint32_t> rowReads(stream.ReadSizes().end() - 3,
                                              stream.ReadSizes().end());
    EXPECT_EQ(rowReads, std::vector<std::uint32_t>(3, rowBytes));
    EXPECT_EQ(image.RowsAsked(), (std::vector<std::int32_t>{2, 1, 0}));
    EXPECT_TRUE(image.GuardsIntact());
}

// With a height of 1 the last row is also row 0, so the count down from the bottom must still
// handle that row before it stops.
TEST_P(ImportUncompressed, OneRowImageFillsRowZero) {
    RecordingImage image;
    ASSERT_EQ(
        import_test::LoadInto(FileOf(kind, false, 3, 1).Pixels(Pixels(kind, 3)).Build(), image),
        S_OK);
    EXPECT_EQ(image.Row(0), Pixels(kind, 3));
}

TEST_P(ImportUncompressed, OneByteShortOfTheLastRowKeepsTheRowsBefore) {
    Bytes filePixels = Pixels(kind, 9);
    // No footer is appended here: its bytes would follow the pixels directly and fill the gap, so
    // the last row's read would not come short.
    filePixels.pop_back();
    RecordingImage image;
    EXPECT_EQ(import_test::LoadInto(FileOf(kind, false, 3, 3).Pixels(filePixels).Build(), image),
              ZK_E_FILEREAD);
    EXPECT_EQ(image.Row(2), Pixels(kind, 3));
    // The second file row, pixels 3 to 5, went to row 1. Only the third, meant for row 0, is
    // short.
    EXPECT_EQ(image.Row(1), Pixels(kind, 3, 3));
    EXPECT_EQ(image.FlipVerticalCalls(), 0);
    EXPECT_TRUE(image.GuardsIntact());
}

TEST_P(ImportUncompressed, DescriptorBitsForRowOrder) {
    const Bytes filePixels = Pixels(kind, 6);
    const Bytes bottomUp = import_test::ImageRowsOf(filePixels, RowBytes(3));
    struct Case {
        std::uint8_t descriptor;
        int flips;
        Bytes expected;
    };
    // Rows are filled from the bottom whatever the descriptor says. File rows A, B first give the
    // image B, A; bit 0x20 then asks for one flip, which restores A, B, the file's own order.
    const Case cases[] = {
        {0x00, 0, bottomUp},
        {0x10, 0, bottomUp},  // right to left: ignored, rows still run from the left
        {0x20, 1, filePixels},
        {0x30, 1, filePixels},
    };
    for (const Case& c : cases) {
        // Without the cast the byte would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.descriptor));
        RecordingImage image;
        const Bytes file =
            FileOf(kind, false, 3, 2).Descriptor(c.descriptor).Pixels(filePixels).Build();
        ASSERT_EQ(import_test::LoadInto(file, image), S_OK);
        EXPECT_EQ(image.FlipVerticalCalls(), c.flips);
        EXPECT_EQ(image.AllPixels(), c.expected);
    }
}

TEST_P(ImportUncompressed, RowWithoutMemoryIsAReadFailure) {
    RecordingImage image;
    // Rows are asked for as 2, 1, 0, so the load has stored the first file row when it meets the
    // missing one.
    image.GiveNoRow(1);
    test::ScriptedStream stream(FileOf(kind, false, 2, 3).Pixels(Pixels(kind, 6)).Build());
    EXPECT_EQ(import_test::LoadInto(stream, image), ZK_E_FILEREAD);
    EXPECT_EQ(image.Row(2), Pixels(kind, 2));
    EXPECT_TRUE(image.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Import, ImportUncompressed, testing::ValuesIn(import_test::kAllKinds),
                         import_test::KindName);

}  // namespace
