// What the decoders do with the image's Create: its failure passed on, and
// sizes of 0 or below that a host may accept without giving any rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "support/recording_error_sink.h"
#include "zkcore/image.h"

namespace {

using import_test::Bytes;
using import_test::FileOf;
using import_test::PixelKind;
using import_test::Pixels;
using test::RecordingImage;

// Checks what follows from the image's Create, for each pixel kind and mostly for both storage
// forms. A failing Create has to reach the caller of Load with its own code, and a zero or
// negative size has to end decoding before any row or packet is read. The empty sizes run twice:
// straight through the decoder after Attach, which gives S_OK, and then through Load, which turns
// the missing pixel storage into E_FAIL. Each size is kept both as the header stores it and as
// Create receives it.
struct EmptySize {
    std::uint16_t width, height;
    std::int32_t signedWidth, signedHeight;
};
// As signed 16-bit numbers 0xFFFF is -1 and 0x8000 is -32768. The table has each dimension empty
// on its own and both together.
const EmptySize kEmptySizes[] = {
    {0, 2, 0, 2},       {2, 0, 2, 0},           {0, 0, 0, 0},
    {0xFFFF, 2, -1, 2}, {2, 0x8000, 2, -32768}, {0xFFFF, 0xFFFF, -1, -1},
};

class ImportImageCreation : public import_test::KindTest {};

TEST_P(ImportImageCreation, CreateFailureIsPassedOnWithNothingReadAfterTheSkip) {
    for (bool runLength : {false, true}) {
        SCOPED_TRACE(runLength ? "run-length" : "uncompressed");
        test::ScriptedStream stream(
            FileOf(kind, runLength, 2, 2).Pixels(Pixels(kind, 4)).WithFooter().Build());
        RecordingImage image;
        image.FailCreateWith(E_OUTOFMEMORY);
        // The code differs from the general E_FAIL, so this would catch a Load that replaces the
        // error instead of passing it on.
        EXPECT_EQ(import_test::LoadInto(stream, image), E_OUTOFMEMORY);
        EXPECT_EQ(stream.ReadCalls(), 2) << "footer and header only";
        EXPECT_EQ(image.FlipVerticalCalls(), 0);
    }
}

TEST_P(ImportImageCreation, HostImageRefusingAnEmptySizeIsPassedOn) {
    test::ScriptedStream stream(FileOf(kind, false, 0, 3).Trailer(Bytes(30, 0)).Build());
    // This is the host's real image, which applies its own size rules, unlike the recording image
    // that accepts a width of 0. It is released by hand at the end.
    zk::Image* image = zk::Image::New();
    ASSERT_NE(image, nullptr);
    test::RecordingErrorSink errors;
    EXPECT_EQ(import_test::LoadInto(stream, *image), E_INVALIDARG);
    EXPECT_EQ(errors.Messages().size(), 1u) << "the host says which rule refused the size";
    image->Release();
}

TEST_P(ImportImageCreation, EmptySizesDecodeNothingAndStoreNothing) {
    for (const EmptySize& size : kEmptySizes) {
        for (bool runLength : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.signedWidth << " x " << size.signedHeight
                                            << (runLength ? ", run-length" : ", uncompressed"));
            // Plenty of data that a careless decoder would store somewhere.
            const Bytes file = FileOf(kind, runLength, size.width, size.height)
                                   .Data(Bytes(64, 0x81))
                                   .WithFooter()
                                   .Build();
            test::ScriptedStream stream(file);
            RecordingImage image;
            tga::ReadingState state;
            ASSERT_TRUE(import_test::Attach(state, stream, &image));
            // Attach has already read the header, so only the growth from here on belongs to the
            // decoder.
            const int readsBefore = stream.ReadCalls();

            EXPECT_EQ(import_test::Decode(kind, state), S_OK);
            EXPECT_EQ(image.Creates(), (std::vector<test::CreateCall>{
                                           {kind.format, size.signedWidth, size.signedHeight}}));
            EXPECT_EQ(stream.ReadCalls(), readsBefore) << "no row and no packet read";
            EXPECT_TRUE(image.RowsAsked().empty());
            // A reference that a decoder takes on the stream has to be given back even when there
            // is nothing to decode.
            EXPECT_EQ(stream.OutstandingReferences(), 0);

            // Through Load the image has no pixel storage: a failure.
            RecordingImage loaded;
            // A second stream over the same bytes starts with fresh counters and its own position.
            test::ScriptedStream again(file);
            EXPECT_EQ(import_test::LoadInto(again, loaded), E_FAIL);
            EXPECT_EQ(loaded.FlipVerticalCalls(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Import, ImportImageCreation, testing::ValuesIn(import_test::kAllKinds),
                         import_test::KindName);

}  // namespace
