// zkimg convert through the built binary and module: pictures that arrive
// intact, the error lines a user sees, atomic output, batches.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../samples/gradient_sample.h"
#include "png_files.h"
#include "refused_tga_files.h"
#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using test::ReadFileBytes;
using zkimg_test::ErrorLines;
using zkimg_test::RunZkimg;
using Bytes = std::vector<unsigned char>;

// The pixel bytes of a PAM file and its header.
struct Pam {
    // Text up to and including the ENDHDR line with its line feed; empty when the file has no such
    // line.
    std::string header;
    // The bytes after that line, unchanged. They are empty too when the marker is missing, so a
    // test that expects pixels fails on a plain comparison.
    Bytes pixels;
};

// Splits the file at the first ENDHDR line. The marker is seven characters long with its line
// feed, so if it starts at offset 60 the pixels start at 67. The first match is the header's own
// even if pixel bytes happen to spell the same text. Building the string from a range keeps zero
// bytes, so offsets in text and bytes agree.
Pam ReadPam(const std::filesystem::path& path) {
    const Bytes bytes = ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const auto end = text.find("ENDHDR\n");
    if (end == std::string::npos) return {};
    return {text.substr(0, end + 7),
            Bytes(bytes.begin() + static_cast<long>(end + 7), bytes.end())};
}

// GoogleTest builds a new fixture object for each test, so each has a folder_ object of its own.
// The checks that list its entries rely on finding just what the test itself put there.
class ZkimgConvert : public ::testing::Test {
protected:
    test::ScratchFolder folder_;
};

// Converts one sample to both formats and compares each result with pixels computed from
// GradientPixel, so the outputs are held against the formula and not against each other.
TEST_F(ZkimgConvert, SampleArrivesIntactAsPamAndPng) {
    const std::string sample = ZK_TEST_SOURCE_DIR "/samples/gradient_rle24.tga";
    Bytes expected;
    std::vector<Bytes> expectedRows;
    // Rows go top to bottom and pixels left to right, three bytes each in the order red, green,
    // blue. The same pixels are kept twice: as one run for the PAM, 64 x 48 x 3 = 9216 bytes, and
    // row by row for the PNG, 48 rows of 192 bytes.
    for (int y = 0; y < sample::kGradientHeight; ++y) {
        Bytes row;
        for (int x = 0; x < sample::kGradientWidth; ++x) {
            const sample::Rgb rgb = sample::GradientPixel(x, y);
            row.insert(row.end(), {rgb.red, rgb.green, rgb.blue});
        }
        expected.insert(expected.end(), row.begin(), row.end());
        expectedRows.push_back(row);
    }

    const auto toPam = RunZkimg({"convert", sample, folder_.File("gradient.pam")});
    ASSERT_EQ(toPam.exitCode, 0) << toPam.err;
    const Pam pam = ReadPam(folder_ / "gradient.pam");
    // The whole header is compared, so the order of its fields counts as much as their values.
    EXPECT_EQ(pam.header, "P7\nWIDTH 64\nHEIGHT 48\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
    EXPECT_EQ(pam.pixels, expected);

    const auto toPng = RunZkimg({"convert", sample, folder_.File("gradient.png")});
    ASSERT_EQ(toPng.exitCode, 0) << toPng.err;
    const auto png = zkimg_test::ReadRawPng(folder_ / "gradient.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png->rows, expectedRows);
    // Joining the four streams makes one check that neither run printed anything: a conversion
    // that succeeds is silent.
    EXPECT_EQ(toPam.out + toPng.out + toPam.err + toPng.err, "");
}

// Both names are upper case, so the run succeeds only if the input's and the output's extension
// are each matched without regard to case.
TEST_F(ZkimgConvert, ExtensionsAreCaseInsensitive) {
    const std::string in = folder_.Write("PIC.TGA", zkimg_test::SmallTga());
    const auto result = RunZkimg({"convert", in, folder_.File("PIC.PAM")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadPam(folder_ / "PIC.PAM").pixels, (Bytes{5, 6}));
}

// Goes through a TGA in the middle to show that alpha survives both saving and loading. All
// sixteen bytes differ and no alpha is 0 or 255, so swapped channels, flipped rows or colours
// multiplied by alpha would each show in the comparison.
TEST_F(ZkimgConvert, PngWithAlphaRoundTripsThroughTga) {
    zkimg_test::WriteRawPng(folder_ / "in.png",
                            {2,
                             2,
                             PNG_COLOR_TYPE_RGB_ALPHA,
                             8,
                             false,
                             {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}},
                             {},
                             {}});
    // The second run reads what this one writes, so the test stops here if it fails.
    ASSERT_EQ(RunZkimg({"convert", folder_.File("in.png"), folder_.File("mid.tga")}).exitCode, 0);
    const auto result = RunZkimg({"convert", folder_.File("mid.tga"), folder_.File("out.pam")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Pam pam = ReadPam(folder_ / "out.pam");
    EXPECT_NE(pam.header.find("TUPLTYPE RGB_ALPHA"), std::string::npos);
    EXPECT_EQ(pam.pixels, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

// The lines a user sees for files the module refuses, with the module's and
// the core's own words in them. Nothing is left behind.
TEST_F(ZkimgConvert, RefusedFilesGetOneClearErrorLine) {
    for (const auto& c : zkimg_test::RefusedTgaFiles()) {
        SCOPED_TRACE(c.name);
        const std::string in = folder_.Write(c.name, c.file);
        // The case's own options go first, ahead of the command word, as with --max-image-bytes in
        // the byte limit test.
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"convert", in, folder_.File("out.png")});
        const auto result = RunZkimg(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        ASSERT_EQ(ErrorLines(result.err).size(), 1u) << result.err;
        // rfind with position 0 can match only at the start, which makes this a "starts with"
        // check. The rest of the file uses the same form.
        EXPECT_EQ(result.err.rfind("zkimg: " + in + ": " + c.message, 0), 0u) << result.err;
        const std::string end = " (" + c.code + " " + c.codeValue + ")\n";
        // Compares the tail of the error text, final line feed included. The min keeps the
        // subtraction from wrapping when the text is shorter than the expected end: with 5 bytes
        // of text and an end of 21, substr starts at 0 and the comparison fails instead of substr
        // throwing.
        EXPECT_EQ(result.err.substr(result.err.size() - std::min(end.size(), result.err.size())),
                  end);
        EXPECT_FALSE(std::filesystem::exists(folder_ / "out.png"));
        // With the input gone the folder must be empty, so a temporary file left beside the output
        // would be found. It also gives the next case an empty folder.
        std::filesystem::remove(folder_ / c.name);
        EXPECT_TRUE(folder_.Entries().empty()) << ::testing::PrintToString(folder_.Entries());
    }
}

// The image needs 100 x 100 x 3 = 30000 bytes, so limits of 29999 and 30000 test both sides of the
// boundary. One run packet of 128 pixels is enough, since the limit is judged by the size the
// header claims and not by the pixels present.
TEST_F(ZkimgConvert, ImageOverTheByteLimitSaysWhichRuleRefusedIt) {
    const std::string in = folder_.Write("large.tga", test::TgaBuilder()
                                                          .ImageType(10)
                                                          .Size(100, 100)
                                                          .PixelDepth(24)
                                                          .RunPacket(128, {1, 2, 3})
                                                          .WithFooter()
                                                          .Build());
    const auto refused =
        RunZkimg({"--max-image-bytes", "29999", "convert", in, folder_.File("out.pam")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("29999"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("(E_INVALIDARG 0x80070057)"), std::string::npos) << refused.err;
    // 100 x 100 x 3 bytes exactly is allowed (the file's data then ends early).
    const auto allowed =
        RunZkimg({"--max-image-bytes", "30000", "convert", in, folder_.File("out.pam")});
    // The exit code is left unchecked because the data covers 128 of 10000 pixels. What matters is
    // that the limit is no longer the reason given.
    EXPECT_EQ(allowed.err.find("E_INVALIDARG"), std::string::npos) << allowed.err;
}

// The header claims 32767 x 32767 x 4 = 4294705156 bytes, just under 2^32, while the file is an
// 18-byte TGA header and 26 bytes of data. No limit is passed, so the refusal comes from the
// default of 1073741824 bytes, which is 1 GiB.
TEST_F(ZkimgConvert, FortyFourByteFileClaimingFourGibibytesIsRefusedByTheLimit) {
    const test::Bytes bomb = test::TgaBuilder()
                                 .ImageType(2)
                                 .Size(32767, 32767)
                                 .PixelDepth(32)
                                 .Descriptor(8)
                                 .Data(test::Bytes(26, 0))
                                 .Build();
    // Keeps the file as small as the test's name says, should the builder ever add bytes of its
    // own.
    ASSERT_EQ(bomb.size(), 44u);
    const std::string in = folder_.Write("bomb.tga", bomb);
    const auto result = RunZkimg({"convert", in, folder_.File("out.png")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("needs 4294705156 bytes, more than the image byte limit of "
                              "1073741824 bytes (E_INVALIDARG 0x80070057)"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.png"));
}

// A readable PNG under a .tga name fails to load even though zkimg reads .png files: the name
// picks the format, and the contents are not tried as another one.
TEST_F(ZkimgConvert, FileThatIsNotATgaIsRefused) {
    zkimg_test::WriteRawPng(
        folder_ / "really.png",
        {3, 3, PNG_COLOR_TYPE_RGB, 8, false, std::vector<Bytes>(3, Bytes(9, 50)), {}, {}});
    std::filesystem::rename(folder_ / "really.png", folder_ / "fake.tga");
    const auto result = RunZkimg({"convert", folder_.File("fake.tga"), folder_.File("out.png")});
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(ErrorLines(result.err).size(), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("zkimg: " + folder_.File("fake.tga") + ": cannot load: ", 0), 0u)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.png"));
}

// The width is one pixel over the TGA maximum of 32767. A single grey row takes just 32768 bytes,
// far below the byte limit, so the picture loads and the failure comes from saving, as the "cannot
// save" wording shows.
TEST_F(ZkimgConvert, ImageWiderThanATgaCanHoldIsRefusedWithTheLimit) {
    zkimg_test::WriteRawPng(
        folder_ / "wide.png",
        {32768, 1, PNG_COLOR_TYPE_GRAY, 8, false, std::vector<Bytes>(1, Bytes(32768, 7)), {}, {}});
    const auto result = RunZkimg({"convert", folder_.File("wide.png"), folder_.File("wide.tga")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot save: the image is 32768 x 1 pixels; a TGA file holds at "
                              "most 32767 x 32767 (E_FAIL 0x80004005)"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "wide.tga"));
}

// A name no format takes fails as a file does, in one line that lists the
// formats there are (the module's file masks, then zkimg's own; PAM is
// written only), with no usage line: which formats there are depends on the
// modules found. A --to no module writes is told once, whatever the inputs.
TEST_F(ZkimgConvert, NameNoFormatTakesFailsWithTheFormatsThatAre) {
    const std::string in = folder_.Write(
        "in.tga", test::TgaBuilder().ImageType(3).Size(1, 1).PixelDepth(8).Pixels({7}).Build());
    const std::string jpg = folder_.Write("in.jpg", {1, 2, 3});
    const std::string pam = folder_.Write("in.pam", {1, 2, 3});
    const std::string writes = "zkimg writes .tga, .tgap, .png and .pam";
    const std::string reads = "zkimg reads .tga, .tgap and .png";
    // Names that cannot be read and names that cannot be written end in the same code, so it is
    // added to each expected line in the loop.
    const std::string code = " (E_NOINTERFACE 0x80004002)";
    // Each case pairs a command line with its full error lines, in order. JPG is echoed as typed
    // but looked up as .jpg, while .jpg is echoed without its dot. The --to JPG case also has an
    // unreadable input, yet gets one line, because the output format is settled first. The .pam to
    // .bmp case gets two lines, input before output, since both names are at fault.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {{"convert", in, folder_.File("out.jpg")},
         {folder_.File("out.jpg") + ": no module writes .jpg files; " + writes}},
        {{"convert", in, folder_.File("out")},
         {folder_.File("out") + ": no extension to tell the output format by; " + writes}},
        {{"convert", "-o", folder_.File("out"), "--to", "JPG", in, jpg},
         {"--to JPG: no module writes .jpg files; " + writes}},
        {{"convert", in, "--to", ".jpg", "-"},
         {"--to jpg: no module writes .jpg files; " + writes}},
        {{"convert", jpg, folder_.File("out.png")},
         {jpg + ": no module reads .jpg files; " + reads}},
        {{"convert", pam, folder_.File("out.bmp")},
         {pam + ": .pam files can be written, not read; " + reads,
          folder_.File("out.bmp") + ": no module writes .bmp files; " + writes}},
        {{"info", jpg}, {jpg + ": no module reads .jpg files; " + reads}},
        {{"info", pam}, {pam + ": .pam files can be written, not read; " + reads}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto result = RunZkimg(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back("zkimg: " + line + code);
        // Comparing whole lists catches extra or reordered lines as well as wrong words.
        EXPECT_EQ(ErrorLines(result.err), expected);
        EXPECT_EQ(result.err.find("usage: "), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // The list is in name order, not in the order the files were written. It also shows that a
    // refused --to leaves no output folder behind, since "out" is not in it.
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in.jpg", "in.pam", "in.tga"}));
}

// A batch goes on past each file it cannot take: a kind no module reads, a
// name without an extension, a folder without -r. Each gets its line, the
// others convert.
TEST_F(ZkimgConvert, BatchGoesOnPastTheFilesItCannotTake) {
    const std::string bmp = folder_.Write("a.bmp", {'B', 'M'});
    const std::string tga = folder_.Write("b.tga", zkimg_test::SmallTga());
    // Holds the same valid TGA bytes as b.tga, so its refusal can come only from the missing
    // extension.
    const std::string bare = folder_.Write("c", zkimg_test::SmallTga());
    std::filesystem::create_directory(folder_ / "d");
    const std::string pam = folder_.Write("e.pam", {1});
    const auto result = RunZkimg({"convert", "-o", folder_.File("out"), "--to", "png", bmp, tga,
                                  bare, folder_.File("d"), pam});
    EXPECT_EQ(result.exitCode, 1);
    const std::string reads = "; zkimg reads .tga, .tgap and .png (E_NOINTERFACE 0x80004002)";
    // The four failures are expected in the order the inputs were given, with b.tga, which
    // converts, leaving no line between them.
    const std::vector<std::string> expected = {
        "zkimg: " + bmp + ": no module reads .bmp files" + reads,
        "zkimg: " + bare + ": no extension to tell the input format by" + reads,
        "zkimg: " + folder_.File("d") +
            ": it is a folder; -r walks folders (E_INVALIDARG 0x80070057)",
        "zkimg: " + pam + ": .pam files can be written, not read" + reads,
    };
    auto lines = ErrorLines(result.err);
    // One line more than the failures, for the summary. The assertion must come before back() and
    // pop_back(), which are undefined on an empty list.
    ASSERT_EQ(lines.size(), expected.size() + 1) << result.err;
    EXPECT_EQ(lines.back().rfind("zkimg: 1 converted, 4 failed, ", 0), 0u) << result.err;
    lines.pop_back();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result.err.find("usage: "), std::string::npos) << result.err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "out"))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"b.png"});
}

// The error must carry the system's own text for the missing file, after the input's name and
// "cannot load".
TEST_F(ZkimgConvert, MissingInputNamesTheReason) {
    const auto result = RunZkimg({"convert", folder_.File("absent.tga"), folder_.File("out.png")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("zkimg: " + folder_.File("absent.tga") + ": cannot load: ", 0), 0u)
        << result.err;
}

// The header claims 64 x 64 = 4096 pixels but the one packet holds 10, so the failure comes while
// pixels are read and not from the header. The old output must still be there, and the entry list
// shows that no temporary file stays behind.
TEST_F(ZkimgConvert, ExistingOutputSurvivesAFailedConversionByteForByte) {
    const Bytes precious = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 255};
    test::WriteFileBytes(folder_ / "out.png", precious);
    const std::string bad = folder_.Write("bad.tga", test::TgaBuilder()
                                                         .ImageType(10)
                                                         .Size(64, 64)
                                                         .PixelDepth(24)
                                                         .RunPacket(10, {1, 2, 3})
                                                         .Build());
    const auto result = RunZkimg({"convert", bad, folder_.File("out.png")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(folder_ / "out.png"), precious);
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"bad.tga", "out.png"}));
}

// The old file is 1000 bytes, much longer than the new one. If it were overwritten in place
// without being cut, the leftover x bytes would follow the single pixel and the comparison would
// fail.
TEST_F(ZkimgConvert, SuccessfulConversionReplacesAnExistingOutput) {
    test::WriteFileBytes(folder_ / "out.pam", Bytes(1000, 'x'));
    const std::string in = folder_.Write(
        "in.tga",
        test::TgaBuilder().ImageType(3).Size(1, 1).PixelDepth(8).Pixels({9}).WithFooter().Build());
    ASSERT_EQ(RunZkimg({"convert", in, folder_.File("out.pam")}).exitCode, 0);
    EXPECT_EQ(ReadPam(folder_ / "out.pam").pixels, Bytes{9});
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in.tga", "out.pam"}));
}

// Exit code 1 is what other failed files get. A single output's folder is not created for it, and
// the message speaks of a temporary file because the output is first written under another name in
// that same folder.
TEST_F(ZkimgConvert, OutputIntoAMissingFolderIsAFailureNotAUsageError) {
    const std::string in = folder_.Write(
        "in.tga",
        test::TgaBuilder().ImageType(3).Size(1, 1).PixelDepth(8).Pixels({9}).WithFooter().Build());
    const auto result = RunZkimg({"convert", in, folder_.File("absent/out.png")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("zkimg: " + folder_.File("absent/out.png") +
                                   ": cannot write: cannot create a temporary file in ",
                               0),
              0u)
        << result.err;
}

TEST_F(ZkimgConvert, BatchConvertsEveryInputAndReportsEachFailure) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(folder_.Write("in" + std::to_string(i) + ".tga",
                                       test::TgaBuilder()
                                           .ImageType(3)
                                           .Size(2, 1)
                                           .PixelDepth(8)
                                           .Pixels({static_cast<std::uint8_t>(i), 7})
                                           .WithFooter()
                                           .Build()));
    }
    // Three bytes are too few for the 18-byte TGA header, so this input fails while the other six
    // must still convert.
    inputs.push_back(folder_.Write("bad.tga", test::Bytes{1, 2, 3}));
    std::vector<std::string> arguments = {"convert", "-o", folder_.File("out"), "--to", "pam",
                                          "-j",      "3"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const auto result = RunZkimg(arguments);
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = ErrorLines(result.err);
    // One line for the failed input and one for the summary, with the failure first.
    ASSERT_EQ(lines.size(), 2u) << result.err;  // not a terminal: no progress line
    EXPECT_EQ(
        lines[0].rfind("zkimg: " + folder_.File("bad.tga") + ": cannot load: File read error", 0),
        0u)
        << lines[0];
    // The 12 B are six pictures of two grey bytes each. The count is of pixels, not file sizes,
    // and the failed input adds nothing to it.
    EXPECT_EQ(lines[1].rfind("zkimg: 6 converted, 1 failed, 12 B in ", 0), 0u) << lines[1];
    std::vector<std::string> expectedNames;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "in" + std::to_string(i) + ".pam";
        expectedNames.push_back(name);
        EXPECT_EQ(ReadPam(folder_ / "out" / name).pixels, (Bytes{static_cast<unsigned char>(i), 7}))
            << name;
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "out"))
        written.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no set order, so they are sorted first. The expected
    // names are already sorted, as in0 to in5 have one digit each.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expectedNames);
}

// A budget that holds one image at a time (four bytes per pixel until each is
// loaded): the workers take turns, and every input arrives whole, PNG or TGA,
// beside a file whose header cannot be read.
TEST_F(ZkimgConvert, BatchWithinAMemoryBudgetOfOneImageConvertsEveryInput) {
    // One image of 32 x 32 pixels at four bytes each is 4096 bytes, exactly the 4k budget, so four
    // workers cannot hold two images at once before they are loaded.
    std::vector<std::string> arguments = {
        "convert",           "-o", folder_.File("out"), "--to", "pam", "-j", "4",
        "--max-image-bytes", "4k", "--max-memory",      "4k"};
    std::vector<Bytes> pixels;
    for (int i = 0; i < 8; ++i) {
        Bytes grey(32 * 32);
        // Values wrap at 256. Each row starts 96 above the one before, so rows repeat every
        // eighth, but row y and row 31 - y always differ and a flipped picture is caught. Adding i
        // makes the eight pictures differ, so swapped outputs are caught too.
        for (std::size_t p = 0; p < grey.size(); ++p)
            grey[p] = static_cast<unsigned char>(p * 3 + static_cast<std::size_t>(i));
        pixels.push_back(grey);
        const std::string name = "in" + std::to_string(i);
        // Even numbers become TGA files and odd ones PNG files, four of each, so both readers
        // share the budget in one run.
        if (i % 2 == 0) {
            arguments.push_back(folder_.Write(
                name + ".tga",
                test::TgaBuilder().ImageType(3).Size(32, 32).PixelDepth(8).Pixels(grey).Build()));
        } else {
            zkimg_test::RawPng png{32, 32, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, {}};
            // Storing the rows from 31 down to 0 gives the PNG the same look as the TGA, so one
            // comparison serves both kinds.
            for (int y = 31; y >= 0; --y) {  // TGA rows above go bottom first
                const auto row = grey.begin() + y * 32;
                png.rows.emplace_back(row, row + 32);
            }
            zkimg_test::WriteRawPng(folder_ / (name + ".png"), png);
            arguments.push_back(folder_.File(name + ".png"));
        }
    }
    arguments.push_back(folder_.Write("bad.tga", test::Bytes{1, 2, 3}));
    const auto result = RunZkimg(arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("zkimg: 8 converted, 1 failed"), std::string::npos) << result.err;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "in" + std::to_string(i) + ".pam";
        const Bytes got = ReadPam(folder_ / "out" / name).pixels;
        // Stops before the loop, whose iterators would run past the end of a shorter result.
        ASSERT_EQ(got.size(), 32u * 32u) << name;
        // Both files hold row 0 at the top of the output.
        for (int y = 0; y < 32; ++y) {
            // Output row y must be row 31 - y of the source bytes: row 0 is compared with the 32
            // bytes from offset 992.
            EXPECT_TRUE(std::equal(got.begin() + y * 32, got.begin() + y * 32 + 32,
                                   pixels[static_cast<std::size_t>(i)].begin() + (31 - y) * 32))
                << name << " row " << y;
        }
    }
}

// Both inputs map to out/pic.pam. The pixel values 1 and 2 tell which one was written: the first
// given wins, and the second is reported as skipped. Unlike a skip under -n, this one makes the
// exit code 1.
TEST_F(ZkimgConvert, BatchSkipsASecondInputThatWouldWriteTheSameOutput) {
    std::filesystem::create_directories(folder_ / "a");
    std::filesystem::create_directories(folder_ / "b");
    const std::string first = folder_.Write(
        "a/pic.tga",
        test::TgaBuilder().ImageType(3).Size(1, 1).PixelDepth(8).Pixels({1}).WithFooter().Build());
    const std::string second = folder_.Write(
        "b/pic.tga",
        test::TgaBuilder().ImageType(3).Size(1, 1).PixelDepth(8).Pixels({2}).WithFooter().Build());
    const auto result =
        RunZkimg({"convert", "-o", folder_.File("out"), "--to", "pam", first, second});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(ReadPam(folder_ / "out" / "pic.pam").pixels, Bytes{1});
    EXPECT_EQ(result.err.rfind("zkimg: " + second + ": skipped: ", 0), 0u) << result.err;
}

}  // namespace
