// ReadExact, ReadHeader and SkipIdAndColorMap on a reading state's stream.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "support/recording_error_sink.h"

namespace {

using import_test::Bytes;
using test::ScriptedStream;
using test::SeekCall;

// Checks the steps that a load takes before it reaches the pixels: a read of an exact size, the
// 18-byte header read and the seeks over the ID field and colour map. Each test works on a
// scripted stream that records its calls and can be told to fail at a numbered one. The header and
// skip tests first call Attach, which leaves the header filled and the stream just behind it, so
// call counts already include what Attach did. The last suite runs a whole load to show that a
// failed skip becomes its result.
Bytes Counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(ImportReadExact, TrueOnlyWhenTheReadSucceedsWithEveryByte) {
    struct Case {
        const char* what;
        void (*script)(ScriptedStream&);
        std::size_t streamBytes;
        bool expected;
    };
    const Case cases[] = {
        {"all bytes, success", [](ScriptedStream&) {}, 10, true},
        {"stream ends first", [](ScriptedStream&) {}, 5, false},
        {"success with fewer bytes", [](ScriptedStream& s) { s.ShortReadAt(1, 7); }, 10, false},
        {"all bytes with a failure", [](ScriptedStream& s) { s.FailWithAllBytesAt(1); }, 10, false},
        {"failure", [](ScriptedStream& s) { s.FailReadAt(1); }, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStream stream(Counting(c.streamBytes));
        // The script must be in place before the call: its call number 1 is the single Read that
        // ReadExact makes.
        c.script(stream);
        std::uint8_t buffer[8] = {};
        EXPECT_EQ(tga::ReadExact(stream, buffer, 8), c.expected);
        EXPECT_EQ(stream.ReadCalls(), 1) << "no retry";
        // The stream records the size asked for, not the size delivered, so the 5-byte stream also
        // lists 8.
        EXPECT_EQ(stream.ReadSizes(), std::vector<std::uint32_t>{8});
    }
}

TEST(ImportReadHeader, ReadsEighteenBytesAtThePositionWithoutMessage) {
    const Bytes file = test::TgaBuilder().ImageType(2).Size(640, 0xFFFF).PixelDepth(24).Build();
    ScriptedStream stream(file);
    tga::ReadingState state;
    test::RecordingErrorSink errors;
    ASSERT_TRUE(import_test::Attach(state, stream, nullptr));
    const tga::TgaHeader& header = state.header;
    EXPECT_EQ(header.imageType, 2);
    EXPECT_EQ(header.pixelDepth, 24);
    EXPECT_EQ(tga::Width(header), 640);
    EXPECT_EQ(tga::Height(header), -1) << "0xFFFF is signed";
    EXPECT_EQ(stream.Position(), 18u);

    // Attach made Read 1, so the fault at 2 hits the ReadHeader call below. That failure may show
    // only in the return value; the error sink has to stay empty.
    stream.FailReadAt(2);
    EXPECT_FALSE(tga::ReadHeader(state));
    EXPECT_TRUE(errors.Empty());
}

struct SkipCase {
    std::uint8_t idLength;
    std::uint16_t colorMapLength;
    std::uint8_t entrySize;
    bool skipColorMap;
    std::vector<SeekCall> seeks;  // expected, each from the current position
    bool insideTheFile = true;    // every seek lands inside the 70018-byte file
};

void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << "id " << int{c.idLength} << ", map " << c.colorMapLength << " x " << int{c.entrySize}
         << " bits" << (c.skipColorMap ? "" : ", map kept");
}

class ImportSkipIdAndColorMap : public testing::TestWithParam<SkipCase> {};

// An entry counts as its bits rounded up to whole bytes: 256 entries of 15 bits take 2 bytes each,
// a seek of 512. The ID field and the map are skipped by separate seeks, the ID field first.
TEST_P(ImportSkipIdAndColorMap, SeeksPastIdFieldAndColorMap) {
    const SkipCase& c = GetParam();
    const Bytes file = test::TgaBuilder()
                           .IdLength(c.idLength)
                           .ColorMapType(0)  // never consulted
                           .ColorMapLength(c.colorMapLength)
                           .ColorMapEntrySize(c.entrySize)
                           .Data(Bytes(70000, 0))
                           .Build();
    ScriptedStream stream(file);
    tga::ReadingState state;
    ASSERT_TRUE(import_test::Attach(state, stream, nullptr));
    // Seeks made while attaching are cut off below, so the comparison sees only those of the skip
    // itself.
    const int seeksBefore = stream.SeekCalls();
    EXPECT_EQ(tga::SkipIdAndColorMap(state, c.skipColorMap), c.insideTheFile);
    const std::vector<SeekCall> seeks(stream.Seeks().begin() + seeksBefore, stream.Seeks().end());
    EXPECT_EQ(seeks, c.seeks);
}

// The number of entries decides whether a map seek is made, not its distance: 7 entries of 0 bits
// still give a seek of 0. The 65535 entries of 255 bits take 32 bytes each, 2097120 in all, which
// is past the end of the file, so the seek is recorded but the skip returns false.
INSTANTIATE_TEST_SUITE_P(
    Import, ImportSkipIdAndColorMap,
    testing::Values(SkipCase{0, 0, 24, true, {}},        // nothing to skip: no Seek at all
                    SkipCase{5, 0, 24, true, {{5, 1}}},  // ID field only
                    SkipCase{0, 256, 24, true, {{768, 1}}}, SkipCase{0, 256, 15, true, {{512, 1}}},
                    SkipCase{0, 256, 16, true, {{512, 1}}}, SkipCase{0, 256, 32, true, {{1024, 1}}},
                    SkipCase{0, 7, 0, true, {{0, 1}}},  // entry size 0: a map of 0 bytes
                    SkipCase{0, 65535, 255, true, {{65535 * 32, 1}}, false},
                    SkipCase{5, 16, 24, true, {{5, 1}, {48, 1}}},
                    SkipCase{5, 16, 24, false, {{5, 1}}},  // the colour map stays
                    SkipCase{0, 16, 24, false, {}}));

// A file that ends inside its image ID field or colour map has no image data:
// the skip cannot be made, and no decoder takes the bytes it stands on for
// pixels.
class ImportSkipPastTheEnd : public testing::TestWithParam<import_test::PixelKind> {};

TEST_P(ImportSkipPastTheEnd, FailsTheLoadInsteadOfReadingTheWrongBytes) {
    const import_test::PixelKind& kind = GetParam();
    // Four pixels of 32 bits need only 16 of these 40 bytes, while the skips ask for 200 and 1000
    // x 3 bytes. A load that ignored the failed skip would still find enough bytes to decode, so
    // the expected error shows that the skip's result counts.
    const Bytes enoughForThePixels(40, 0x5A);
    const Bytes idPastTheEnd = test::TgaBuilder()
                                   .ImageType(kind.uncompressedType)
                                   .PixelDepth(kind.pixelDepth)
                                   .Size(2, 2)
                                   .IdLength(200)
                                   .ColorMapLength(kind.format == Indexed8 ? 2 : 0)
                                   .ColorMapEntrySize(24)
                                   .Data(enoughForThePixels)
                                   .Build();
    test::RecordingImage image;
    EXPECT_EQ(import_test::LoadInto(idPastTheEnd, image), ZK_E_FILEREAD);

    if (kind.format == Indexed8) return;  // its colour map is read, not skipped
    const Bytes colorMapPastTheEnd = test::TgaBuilder()
                                         .ImageType(kind.uncompressedType)
                                         .PixelDepth(kind.pixelDepth)
                                         .Size(2, 2)
                                         .ColorMapLength(1000)
                                         .ColorMapEntrySize(24)
                                         .Data(enoughForThePixels)
                                         .Build();
    test::RecordingImage other;
    EXPECT_EQ(import_test::LoadInto(colorMapPastTheEnd, other), ZK_E_FILEREAD);
}

INSTANTIATE_TEST_SUITE_P(Import, ImportSkipPastTheEnd, testing::ValuesIn(import_test::kAllKinds));

}  // namespace
