// zkimg info --decode: each file is loaded, and the image format it gives,
// or the exact refusal, is told in text and in JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "refused_tga_files.h"
#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using zkimg_test::RunZkimg;

// One loop writes each file and builds the text and the JSON expected for it; zkimg then runs once
// per form over the whole list. Comparing whole outputs checks the order of the files and the
// separators between entries along with each format name.
TEST(ZkimgInfoDecode, TellsTheFormatEachFileLoadsAs) {
    zkimg_test::ScratchFolder folder;
    // The cases use TGA's own image types: 3 is grey, 1 colour-mapped, 10 run-length true colour
    // and 2 plain true colour. A descriptor of 8 declares eight alpha bits.
    const struct {
        const char* name;
        test::Bytes file;
        const char* text;  // after "FILE: "
        // Each fragment brings the brace that closes its object, so the loop adds only the opening
        // part.
        const char* json;  // after "{\"file\": \"FILE\", "
    } cases[] = {
        {"grey.tga",
         test::TgaBuilder()
             .ImageType(3)
             .Size(2, 1)
             .PixelDepth(8)
             .Pixels({1, 2})
             .WithFooter()
             .Build(),
         "2x1 Gray8", "\"width\": 2, \"height\": 1, \"format\": \"Gray8\"}"},
        {"mapped.tga",
         test::TgaBuilder()
             .ImageType(1)
             .ColorMap(24, 2, {1, 2, 3, 4, 5, 6})
             .Size(1, 2)
             .PixelDepth(8)
             .Pixels({0, 1})
             .Build(),
         "1x2 Indexed8", "\"width\": 1, \"height\": 2, \"format\": \"Indexed8\"}"},
        {"rle24.tga",
         test::TgaBuilder()
             .ImageType(10)
             .Size(3, 1)
             .PixelDepth(24)
             .RunPacket(3, {1, 2, 3})
             .WithFooter()
             .Build(),
         "3x1 Bgr24", "\"width\": 3, \"height\": 1, \"format\": \"Bgr24\"}"},
        {"alpha.tga",
         test::TgaBuilder()
             .ImageType(2)
             .Size(1, 1)
             .PixelDepth(32)
             .Descriptor(8)
             .Pixels({1, 2, 3, 4})
             .WithFooter()
             .Build(),
         "1x1 Bgra32", "\"width\": 1, \"height\": 1, \"format\": \"Bgra32\"}"},
    };
    std::vector<std::string> files;
    std::string expectedOut;
    std::string expectedJson = "[";
    for (const auto& c : cases) {
        const std::string path = (folder / c.name).string();
        zkimg_test::WriteFileBytes(folder / c.name, c.file);
        files.push_back(path);
        expectedOut += path + ": " + c.text + "\n";
        // The string has size 1 only while it is still "[", so the first entry gets a bare line
        // break and the later ones a comma before it. Two files give "[\n  {...},\n  {...}".
        expectedJson += std::string(expectedJson.size() == 1 ? "\n  " : ",\n  ") + "{\"file\": \"" +
                        path + "\", " + c.json;
    }
    std::vector<std::string> text = {"info", "--decode"};
    text.insert(text.end(), files.begin(), files.end());
    const auto asText = RunZkimg(text);
    EXPECT_EQ(asText.exitCode, 0) << asText.err;
    EXPECT_EQ(asText.out, expectedOut);
    EXPECT_EQ(asText.err, "");
    // The option goes in right after "info", so the second run is info --json --decode with the
    // same files in the same order.
    text.insert(text.begin() + 1, "--json");
    const auto asJson = RunZkimg(text);
    EXPECT_EQ(asJson.exitCode, 0) << asJson.err;
    // The loop leaves the array open, so its closing bracket and the last line break are added
    // here.
    EXPECT_EQ(asJson.out, expectedJson + "\n]\n");
}

// A file that loads no image gets the refusal convert gives, word for word,
// in text and in JSON, even where ReadInfo alone would answer a size.
TEST(ZkimgInfoDecode, RefusesWhatConvertRefusesWithTheSameWords) {
    zkimg_test::ScratchFolder folder;
    for (const auto& c : zkimg_test::RefusedTgaFiles()) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        zkimg_test::WriteFileBytes(folder / c.name, c.file);
        // The case's options stand before the command name. They are copied because the list grows
        // below, and the case itself is const.
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"info", "--decode", path});
        const auto asText = RunZkimg(arguments);
        EXPECT_EQ(asText.exitCode, 1);
        EXPECT_EQ(asText.out, "");
        // rfind with position 0 can match only at the very start, so this is a "starts with" test;
        // what follows the message on the line is left open and shown on failure.
        EXPECT_EQ(asText.err.rfind("zkimg: " + path + ": " + c.message, 0), 0u) << asText.err;
        // Here the option comes after the file name, so the run also shows that options are taken
        // in that place.
        arguments.push_back("--json");
        const auto asJson = RunZkimg(arguments);
        EXPECT_EQ(asJson.exitCode, 1);
        // The text searched for stops before the quote that would close the message, so the case
        // needs to give only the beginning of the message.
        EXPECT_NE(asJson.out.find("{\"file\": \"" + path + "\", \"code\": \"" + c.code +
                                  "\", \"codeValue\": \"" + c.codeValue + "\", \"message\": \"" +
                                  c.message),
                  std::string::npos)
            << asJson.out;
    }
}

}  // namespace
