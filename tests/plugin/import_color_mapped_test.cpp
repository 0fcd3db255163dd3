// The colour-mapped decoder: palette indices stored as they are, and the
// colour map turned into the image's palette.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "import_fixtures.h"
#include "support/allocator_hook.h"
#include "support/recording_error_sink.h"

namespace {

using import_test::Bytes;
using test::RecordingImage;
using test::TgaBuilder;

// An uncompressed 1 x 1 colour-mapped file holding index `index`.
TgaBuilder MappedFile(std::uint8_t entrySize, std::uint16_t length, Bytes entries,
                      std::uint8_t index = 0) {
    // The three ID bytes stand between the header and the colour map, so a decoder that did not
    // skip them would take them for the first entry.
    TgaBuilder file;
    file.ImageType(1)
        .PixelDepth(8)
        .Size(1, 1)
        .Id({'m', 'a', 'p'})
        .ColorMap(entrySize, length, std::move(entries));
    file.Pixels({index}).WithFooter();
    return file;
}

// Puts each word low byte first, as the file stores it: 0x7C00 becomes 00 7C.
Bytes Words(std::initializer_list<std::uint16_t> words) {
    Bytes bytes;
    for (std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

TEST(ImportColorMapped, SixteenBitWordsGiveFiveBitsPerComponent) {
    struct Case {
        std::uint16_t word;
        Bytes rgb;
    };
    // Bits 10 to 14 are red, 5 to 9 green and 0 to 4 blue. Each is shifted up by three with the
    // low bits left zero, so 31 gives 0xF8 and 1 gives 0x08. The top bit has no effect: 0x8000 is
    // black and 0xFFFF equals 0x7FFF.
    const Case cases[] = {
        {0x7FFF, {0xF8, 0xF8, 0xF8}}, {0xFFFF, {0xF8, 0xF8, 0xF8}}, {0x8000, {0x00, 0x00, 0x00}},
        {0x7C00, {0xF8, 0x00, 0x00}}, {0x03E0, {0x00, 0xF8, 0x00}}, {0x001F, {0x00, 0x00, 0xF8}},
        {0x0421, {0x08, 0x08, 0x08}},
    };
    // A 15-bit entry takes two bytes like a 16-bit one, so both sizes share the same data and
    // answers.
    for (std::uint8_t entrySize : {std::uint8_t{15}, std::uint8_t{16}}) {
        Bytes entries;
        for (const Case& c : cases) {
            const Bytes word = Words({c.word});
            entries.insert(entries.end(), word.begin(), word.end());
        }
        RecordingImage image;
        ASSERT_EQ(
            import_test::LoadInto(MappedFile(entrySize, std::size(cases), entries).Build(), image),
            S_OK);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message()
                         << int{entrySize} << "-bit word " << std::hex << cases[i].word);
            const Bytes entry = image.PaletteEntry(static_cast<int>(i));
            EXPECT_EQ(entry[0], 0) << "byte 0 is not written";
            EXPECT_EQ(Bytes(entry.begin() + 1, entry.end()), cases[i].rgb);
        }
        // Entry 7 lies just past the seven converted ones and must still be as Create left it.
        EXPECT_EQ(image.PaletteEntry(static_cast<int>(std::size(cases))), Bytes(4, 0));
    }
}

TEST(ImportColorMapped, TwentyFourAndThirtyTwoBitEntries) {
    RecordingImage image24;
    ASSERT_EQ(import_test::LoadInto(MappedFile(24, 1, {0x11, 0x22, 0x33}).Build(), image24), S_OK);
    // The file holds blue, green, red; the palette holds them the other way round from byte 1 on.
    EXPECT_EQ(image24.PaletteEntry(0), (Bytes{0x00, 0x33, 0x22, 0x11}));

    RecordingImage image32;
    ASSERT_EQ(import_test::LoadInto(MappedFile(32, 2, {0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4}).Build(),
                                    image32),
              S_OK);
    // Byte 0 keeps the blue byte 0x11 as it was read, and the file's fourth byte, 0x44, is
    // overwritten by blue. Only bytes 1 to 3 are meaningful as colour.
    EXPECT_EQ(image32.PaletteEntry(0), (Bytes{0x11, 0x33, 0x22, 0x11}));
    EXPECT_EQ(image32.PaletteEntry(1), (Bytes{1, 3, 2, 1}));
    EXPECT_TRUE(image32.GuardsIntact());
}

TEST(ImportColorMapped, EntriesAreNotShiftedAndIndicesAreNotChecked) {
    // colorMapFirst 10: the file's first entry is still palette entry 0.
    // Index 200 in a file with 16 entries is stored as 200.
    Bytes entries(16 * 3, 0);
    entries[0] = 0x01, entries[1] = 0x02, entries[2] = 0x03;
    RecordingImage image;
    ASSERT_EQ(
        import_test::LoadInto(MappedFile(24, 16, entries, 200).ColorMapFirst(10).Build(), image),
        S_OK);
    EXPECT_EQ(image.PaletteEntry(0), (Bytes{0, 3, 2, 1}));
    EXPECT_EQ(image.Row(0), Bytes{200});
    EXPECT_EQ(image.PaletteEntry(200), Bytes(4, 0)) << "beyond the map: as Create left it";
}

TEST(ImportColorMapped, ColorMapTypeIsNotConsulted) {
    RecordingImage image;
    ASSERT_EQ(
        import_test::LoadInto(MappedFile(24, 1, {0x11, 0x22, 0x33}).ColorMapType(0).Build(), image),
        S_OK);
    EXPECT_EQ(image.PaletteEntry(0), (Bytes{0x00, 0x33, 0x22, 0x11}));
}

TEST(ImportColorMapped, NoColorMapIsReportedAndCreatesNothing) {
    for (std::uint8_t type : {std::uint8_t{1}, std::uint8_t{9}}) {
        SCOPED_TRACE(int{type});
        test::RecordingErrorSink errors;
        RecordingImage image;
        // The map type says that a map is present, but its length is 0, and the length decides.
        const Bytes file = MappedFile(24, 0, {}).ImageType(type).ColorMapType(1).Build();
        EXPECT_EQ(import_test::LoadInto(file, image), ZK_E_FILEREAD);
        EXPECT_EQ(errors.Messages(), std::vector<std::string>{"color map not present"});
        // The missing map is noticed before Create, unlike an unsupported entry size, which is
        // noticed after it.
        EXPECT_EQ(image.CreateCalls(), 0);
    }
}

TEST(ImportColorMapped, ColorMapCutShortLeavesThePaletteUnconvertedAndFails) {
    struct Case {
        std::uint8_t entrySize;
        Bytes arrived;  // the whole stream after the header and ID field
        Bytes entry0;
    };
    // The header promises four entries, so 12, 8 and 16 bytes are wanted but only 4, 3 and 5
    // arrive. The first entry is complete each time and still must not be converted.
    const Case cases[] = {
        {24, {0x11, 0x22, 0x33, 0x44}, Bytes(4, 0)},
        {16, {0xFF, 0x7F, 0x00}, Bytes(4, 0)},
        // Read straight into the palette: the bytes that arrived, unconverted.
        {32, {0x11, 0x22, 0x33, 0x44, 0x55}, {0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.entrySize});
        TgaBuilder file;
        // With the ten ID bytes even the shortest stream has 18 + 10 + 3 = 31 bytes, more than the
        // 26 of a footer.
        file.ImageType(1).PixelDepth(8).Size(1, 1).Id(Bytes(10, 0)).ColorMapEntrySize(c.entrySize);
        file.ColorMapLength(4).Data(c.arrived);
        RecordingImage image;
        EXPECT_EQ(import_test::LoadInto(file.Build(), image), ZK_E_FILEREAD);
        EXPECT_EQ(image.PaletteEntry(0), c.entry0);
        EXPECT_TRUE(image.GuardsIntact());
    }
}

TEST(ImportColorMapped, FailingColorMapReadFailsTheLoadWithoutReadingRows) {
    // A stream that fails one Read but has data after it: the rows must not be
    // taken from where the colour map stands.
    test::ScriptedStream stream(MappedFile(24, 2, Bytes(6, 0x40), 1).Build());
    stream.FailReadAt(3);  // footer, header, colour map
    RecordingImage image;
    EXPECT_EQ(import_test::LoadInto(stream, image), ZK_E_FILEREAD);
    // No Read may follow the failed one, although the stream could still deliver.
    EXPECT_EQ(stream.ReadCalls(), 3);
    EXPECT_EQ(image.PaletteEntry(0), Bytes(4, 0));
}

TEST(ImportColorMapped, UnsupportedEntrySizeFailsAfterCreateReadingNothing) {
    // The sizes lie beside the supported 15, 16, 24 and 32 or at the ends of the byte's range.
    for (int size : {0, 8, 17, 31, 255}) {
        SCOPED_TRACE(size);
        const auto entrySize = static_cast<std::uint8_t>(size);
        // Rounds up to whole bytes: 17 bits take 3 bytes, 31 take 4 and 0 take none.
        const std::size_t entryBytes = (entrySize + 7u) / 8u;
        test::ScriptedStream stream(MappedFile(entrySize, 3, Bytes(3 * entryBytes, 0x99)).Build());
        RecordingImage image;
        EXPECT_EQ(import_test::LoadInto(stream, image), ZK_E_FILEREAD);
        // The image has already been created when the entry size is refused, so the caller is left
        // with a blank one.
        EXPECT_EQ(image.Creates(), (std::vector<test::CreateCall>{{Indexed8, 1, 1}}));
        EXPECT_EQ(stream.ReadCalls(), 2) << "footer and header only";
        EXPECT_EQ(image.PaletteEntry(0), Bytes(4, 0));
    }
}

TEST(ImportColorMapped, LongColorMapIsReadWholeAndItsFirst256EntriesKept) {
    struct Case {
        std::uint8_t entrySize;
        std::size_t entryBytes;
    };
    const Case cases[] = {{15, 2}, {16, 2}, {24, 3}, {32, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.entrySize});
        const std::uint16_t length = 300;
        Bytes entries(length * c.entryBytes, 0);
        for (std::size_t i = 0; i < length; ++i) {
            // The value wraps after 255, so entry 256 holds 0 again. If only 256 entries were
            // read, the pixels would come from there as 0, 0 instead of 7, 255.
            entries[i * c.entryBytes] = static_cast<std::uint8_t>(i);  // blue, or the low byte
        }
        for (std::uint8_t type : {std::uint8_t{1}, std::uint8_t{9}}) {
            TgaBuilder file;
            file.ImageType(type).PixelDepth(8).Size(2, 1).ColorMap(c.entrySize, length, entries);
            if (type == 1) {
                file.Pixels({7, 255});
            } else {
                // The count byte holds the number of pixels less one, so 1 announces the two that
                // follow.
                file.RawPacket(1, {7, 255});
            }
            test::AllocatorHook allocations;
            RecordingImage image;
            ASSERT_EQ(import_test::LoadInto(file.WithFooter().Build(), image), S_OK);
            EXPECT_EQ(image.Row(0), (Bytes{7, 255})) << "image data begins after the whole map";
            const Bytes last = image.PaletteEntry(255);
            if (c.entryBytes == 2) {
                // The word is 0x00FF, whose low five bits are all set, so blue is 31 shifted up by
                // three, 0xF8.
                EXPECT_EQ(last[3], (255u << 3) & 0xF8);
            } else {
                EXPECT_EQ(last[3], 255);
            }
            EXPECT_TRUE(image.GuardsIntact());
            EXPECT_EQ(allocations.Leaked(), 0);
        }
    }
}

TEST(ImportColorMapped, NoTemporaryBufferIsOutOfMemoryWithNothingRead) {
    struct Case {
        std::uint8_t entrySize;
        std::uint16_t length;
        std::size_t entryBytes;
    };
    // The 32-bit case needs 300 entries: 1200 bytes do not fit the 1024 of the palette, while a
    // short map is read straight into it.
    const Case cases[] = {{15, 2, 2}, {16, 2, 2}, {24, 2, 3}, {32, 300, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.entrySize});
        test::ScriptedStream stream(
            MappedFile(c.entrySize, c.length, Bytes(c.length * c.entryBytes, 0x11)).Build());
        RecordingImage image;
        test::TgaFilter filter;
        // Installed after the stream, image and filter exist, so that the first allocation it sees
        // is made by the load.
        test::AllocatorHook allocations;
        allocations.FailNth(1);  // the recording image takes none: the first is the buffer
        EXPECT_EQ(import_test::LoadInto(*filter, stream, image), E_OUTOFMEMORY);
        EXPECT_EQ(stream.ReadCalls(), 2);
        EXPECT_EQ(image.PaletteEntry(0), Bytes(4, 0));
        EXPECT_EQ(allocations.Leaked(), 0);
    }
}

TEST(ImportColorMapped, ShortThirtyTwoBitMapNeedsNoBuffer) {
    RecordingImage image;
    test::TgaFilter filter;
    test::ScriptedStream stream(MappedFile(32, 1, {1, 2, 3, 4}).Build());
    test::AllocatorHook allocations;
    // Armed to refuse the first allocation, so the load can succeed only by making none: the four
    // bytes go straight into the palette and are reordered there.
    allocations.FailNth(1);
    EXPECT_EQ(import_test::LoadInto(*filter, stream, image), S_OK);
    EXPECT_EQ(image.PaletteEntry(0), (Bytes{1, 3, 2, 1}));
}

}  // namespace
