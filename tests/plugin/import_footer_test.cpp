// ProbeFooter and ReadInfo: the footer at the end of the stream, the
// extension area it may point to, and the width and height in the header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "support/recording_error_sink.h"

namespace {

using import_test::Bytes;
using import_test::PropertySet;
using test::ScriptedStream;
using test::SeekCall;
using test::TgaBuilder;

// Runs the footer probe and the property reader on scripted streams and checks the result, the
// error messages and the exact Seek and Read calls. SmallFile gives the base file, which the cases
// extend with a trailer, an extension or a footer, and Probe gathers what can be observed of one
// tga::ProbeFooter call. A seek is listed as offset and origin, so {-26, 2} is 26 bytes back from
// the end and {24, 0} is byte 24 from the start. ReadInfo probes the footer first and then reads
// the 18-byte header. Reads that a script makes fail are numbered from 1.
const std::vector<std::string> kFileReadError{"File read error"};

// A 24-bit 2 x 1 file, uncompressed.
TgaBuilder SmallFile() {
    return TgaBuilder().ImageType(2).PixelDepth(24).Size(2, 1).Pixels({1, 2, 3, 4, 5, 6});
}

// Leaves the first two bytes of the default area alone and gives the rest values that depend on
// their index: index 2 holds 14, index 37 holds 259 - 256 = 3. Since 7 is odd, a value returns
// only after 256 bytes, so a copy that is shifted or cut short does not compare equal.
Bytes MarkedExtension() {
    Bytes area = TgaBuilder::DefaultExtension();
    for (std::size_t i = 2; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(i * 7);
    return area;
}

// Probe fills this by position, so the order of the fields has to match its return statement.
struct ProbeOutcome {
    bool result;
    std::vector<std::string> messages;
    std::vector<SeekCall> seeks;
    std::vector<std::uint32_t> readSizes;
};

// The sink has to exist before ProbeFooter runs, or its messages would not be recorded. The state
// belongs to the caller, so a test can still look at the footer and extension bytes in it
// afterwards.
ProbeOutcome Probe(ScriptedStream& stream, tga::ReadingState& state) {
    test::RecordingErrorSink errors;
    state.stream = &stream;
    const bool result = tga::ProbeFooter(state);
    return {result, errors.Messages(), stream.Seeks(), stream.ReadSizes()};
}

TEST(ImportFooter, FileWithoutFooterKeepsItsLastBytesAndReadsNoMore) {
    // 18 header bytes, 6 pixel bytes and 30 trailer bytes: the last 26 all come from the trailer,
    // so no signature can match.
    const Bytes file = SmallFile().Trailer(Bytes(30, 0x55)).Build();
    ScriptedStream stream(file);
    tga::ReadingState state;
    const ProbeOutcome outcome = Probe(stream, state);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(outcome.seeks, (std::vector<SeekCall>{{-26, 2}}));
    EXPECT_EQ(outcome.readSizes, std::vector<std::uint32_t>{26});
    // The footer is compared as raw memory, which holds only while the structure is laid out as 26
    // bytes without padding, just as in the file.
    const auto& footer = state.footer;
    EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&footer),
                    reinterpret_cast<const std::uint8_t*>(&footer) + 26),
              Bytes(file.end() - 26, file.end()));
}

TEST(ImportFooter, SignedFooterWithoutExtensionReadsNoExtension) {
    ScriptedStream stream(SmallFile().WithFooter().Build());
    tga::ReadingState state;
    // A matching signature does not by itself cause a second seek. This file has no extension, so
    // the probe stops after the 26 footer bytes.
    const ProbeOutcome outcome = Probe(stream, state);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.seeks, (std::vector<SeekCall>{{-26, 2}}));
    EXPECT_EQ(outcome.readSizes, std::vector<std::uint32_t>{26});
}

TEST(ImportFooter, SignedFooterWithExtensionReadsTheExtensionWhole) {
    const TgaBuilder builder = SmallFile().WithExtension(MarkedExtension()).WithFooter();
    // The 18 header bytes and two pixels of 3 bytes come before the extension, which therefore
    // starts at byte 24.
    const std::int32_t extensionAt = 18 + 6;
    ScriptedStream stream(builder.Build());
    tga::ReadingState state;
    const ProbeOutcome outcome = Probe(stream, state);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(outcome.seeks, (std::vector<SeekCall>{{-26, 2}, {extensionAt, 0}}));
    EXPECT_EQ(outcome.readSizes, (std::vector<std::uint32_t>{26, 495}));
    // Comparing all 495 bytes also covers the tail of the area, which a read size alone would not
    // prove to be stored in the right place.
    const auto& extension = state.extension;
    EXPECT_EQ(Bytes(extension.bytes, extension.bytes + 495), MarkedExtension());
}

TEST(ImportFooter, OnlyTheFirstSixteenSignatureCharactersCount) {
    // Index 16 and 17 keep the '?' after the copy below, while the 16 characters before them
    // match.
    Bytes loose(18, '?');
    const std::string first16 = "TRUEVISION-XFILE";
    std::copy(first16.begin(), first16.end(), loose.begin());
    Bytes wrongSixteenth = loose;
    // Index 15 is the last character that counts. Changing only its case also shows that the
    // comparison is case-sensitive.
    wrongSixteenth[15] = 'e';

    struct Case {
        const char* what;
        Bytes signature;
        bool extensionRead;
    };
    const Case cases[] = {{"17th and 18th bytes free", loose, true},
                          {"16th character differs", wrongSixteenth, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStream stream(
            SmallFile().WithExtension().WithFooter().Signature(c.signature).Build());
        tga::ReadingState state;
        const ProbeOutcome outcome = Probe(stream, state);
        EXPECT_TRUE(outcome.result);
        // Two reads are footer and extension; one read means the signature was not accepted and
        // the probe still succeeded.
        EXPECT_EQ(outcome.readSizes.size(), c.extensionRead ? 2u : 1u);
    }
}

TEST(ImportFooter, FailsWithFileReadErrorWhenFooterOrExtensionCannotBeRead) {
    // The script is a plain function pointer, so the lambdas in the table must not capture
    // anything.
    struct Case {
        const char* what;
        Bytes file;
        void (*script)(ScriptedStream&);
    };
    // The file is 18 + 6 + 495 + 26 = 545 bytes long. Its first 25 bytes make a stream one byte
    // too short for a footer.
    const Bytes signedFile = SmallFile().WithExtension().WithFooter().Build();
    // The offset cases use a 50-byte file. Offset 10 leaves 40 bytes where 495 are needed, 100000
    // lies past the end, and 0x80000010 is negative once it is passed as the signed 32-bit seek
    // offset. Whether the seek or the read fails, the outcome is the same false result and the
    // same single message.
    const Case cases[] = {
        {"stream of 25 bytes", Bytes(signedFile.begin(), signedFile.begin() + 25),
         [](ScriptedStream&) {}},
        {"stream of a header only", SmallFile().Header(), [](ScriptedStream&) {}},
        {"empty stream", {}, [](ScriptedStream&) {}},
        {"footer Read fails", signedFile, [](ScriptedStream& s) { s.FailReadAt(1); }},
        {"footer Read short", signedFile, [](ScriptedStream& s) { s.ShortReadAt(1, 25); }},
        {"extension Read fails", signedFile, [](ScriptedStream& s) { s.FailReadAt(2); }},
        {"extension runs past the end", SmallFile().WithFooter().ExtensionOffset(10).Build(),
         [](ScriptedStream&) {}},
        {"extension offset beyond the end",
         SmallFile().WithFooter().ExtensionOffset(100000).Build(), [](ScriptedStream&) {}},
        {"extension offset above 2^31",
         SmallFile().WithFooter().ExtensionOffset(0x80000010u).Build(), [](ScriptedStream&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStream stream(c.file);
        // The script has to be in place before Probe makes the first Read.
        c.script(stream);
        tga::ReadingState state;
        const ProbeOutcome outcome = Probe(stream, state);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.messages, kFileReadError);
    }
}

TEST(ImportReadInfo, ReportsWidthAndHeightSignExtended) {
    struct Case {
        std::uint16_t width, height;
        std::uint32_t reportedWidth, reportedHeight;
    };
    // The header fields are 16 bits wide and are widened as signed numbers: 0xFFFF is -1 and is
    // reported as 0xFFFFFFFF, 0x8000 is -32768 and is reported as 0xFFFF8000, and 640 stays 640.
    const Case cases[] = {
        {640, 480, 640, 480}, {0xFFFF, 0x8000, 0xFFFFFFFF, 0xFFFF8000}, {0, 1, 0, 1}};
    for (const Case& c : cases) {
        // The second Size call replaces the 2 x 1 of SmallFile but the six pixel bytes stay, so
        // the size does not match the data. ReadInfo does not notice, as it never gets to the
        // pixels.
        ScriptedStream stream(SmallFile().Size(c.width, c.height).WithFooter().Build());
        test::TgaFilter filter;
        PropertySet properties;
        EXPECT_EQ(filter->ReadInfo(&stream, &properties, 0), S_OK);
        EXPECT_EQ(properties.Number(PROP_WIDTH), c.reportedWidth);
        EXPECT_EQ(properties.Number(PROP_HEIGHT), c.reportedHeight);
        // Probing leaves the stream near its end, so the header needs an absolute seek back to 0.
        EXPECT_EQ(stream.Seeks(), (std::vector<SeekCall>{{-26, 2}, {0, 0}}));
        EXPECT_EQ(stream.ReadSizes(), (std::vector<std::uint32_t>{26, 18}));
    }
}

TEST(ImportReadInfo, ValidatesNothingInTheHeader) {
    // 16-bit pixels, an unknown type and interleaving: still a size.
    ScriptedStream stream(TgaBuilder()
                              .ImageType(77)
                              .PixelDepth(16)
                              .Descriptor(0xC0)
                              .Size(3, 4)
                              .Data(Bytes(40, 0))
                              .Build());
    test::TgaFilter filter;
    PropertySet properties;
    // The other filter calls here pass 0 as the last argument; 123 gives the same success.
    EXPECT_EQ(filter->ReadInfo(&stream, &properties, 123), S_OK);
    EXPECT_EQ(properties.Number(PROP_WIDTH), 3u);
    EXPECT_EQ(properties.Number(PROP_HEIGHT), 4u);
}

TEST(ImportReadInfo, FailsWithoutSettingAPropertyWhenFooterOrHeaderCannotBeRead) {
    // A failRead of 0 scripts no failure. The expected messages differ by stage: the footer probe
    // reports one, a failing header Read reports none, and both return ZK_E_FILEREAD.
    struct Case {
        const char* what;
        Bytes file;
        int failRead;
        std::vector<std::string> messages;
    };
    const Bytes header = SmallFile().Header();
    // In the second case the footer has no extension, so Read 1 is the footer and Read 2 is the
    // header.
    const Case cases[] = {
        {"18-byte header, shorter than 26", header, 0, kFileReadError},
        {"header Read fails", SmallFile().WithFooter().Build(), 2, {}},
        {"extension cannot be read", SmallFile().WithFooter().ExtensionOffset(9999).Build(), 0,
         kFileReadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStream stream(c.file);
        if (c.failRead != 0) stream.FailReadAt(c.failRead);
        test::TgaFilter filter;
        PropertySet properties;
        test::RecordingErrorSink errors;
        EXPECT_EQ(filter->ReadInfo(&stream, &properties, 0), ZK_E_FILEREAD);
        // Both properties are checked so that a width stored before the failure would show up as
        // well.
        EXPECT_FALSE(properties.Has(PROP_WIDTH));
        EXPECT_FALSE(properties.Has(PROP_HEIGHT));
        EXPECT_EQ(errors.Messages(), c.messages);
    }
}

TEST(ImportReadInfo, LaterCallsReadTheirOwnStream) {
    // The 8 trailer bytes bring this file to 32 bytes, enough for the 26 that the probe reads.
    ScriptedStream first(SmallFile().Size(5, 6).Trailer(Bytes(8, 0)).Build());
    ScriptedStream second(SmallFile().Size(7, 8).WithExtension().WithFooter().Build());
    tga::ReadingState state;
    // The state and the property set are shared by both calls, so the second size has to replace
    // the first one, 5 x 6, everywhere.
    PropertySet properties;
    ASSERT_EQ(tga::ReadInfo(state, &first, properties), S_OK);
    ASSERT_EQ(tga::ReadInfo(state, &second, properties), S_OK);
    EXPECT_EQ(properties.Number(PROP_WIDTH), 7u);
    EXPECT_EQ(properties.Number(PROP_HEIGHT), 8u);
    EXPECT_EQ(state.stream, &second);
    EXPECT_EQ(second.ReadSizes(), (std::vector<std::uint32_t>{26, 495, 18}));
}

}  // namespace
