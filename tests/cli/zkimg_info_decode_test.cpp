// zkimg info --decode: each file is loaded, and the image format it gives,
// or the exact refusal, is told in text and in JSON.
#include <gtest/gtest.h>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using zkimg_test::RunZkimg;

TEST(ZkimgInfoDecode, TellsTheFormatEachFileLoadsAsOrWhyItDoesNot) {
    zkimg_test::ScratchFolder folder;
    const struct {
        const char* name;
        test::Bytes file;
        const char* text;  // after "FILE: "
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
        // ReadInfo alone would answer 2x2 for this one.
        {"depth16.tga",
         test::TgaBuilder()
             .ImageType(2)
             .Size(2, 2)
             .PixelDepth(16)
             .Pixels(test::Bytes(8, 0))
             .Build(),
         nullptr,
         "\"error\": \"cannot load: the filter does not decode this kind of image (E_NOTIMPL "
         "0x80004001)\"}"},
    };
    std::vector<std::string> files;
    std::string expectedOut;
    std::string expectedErr;
    std::string expectedJson = "[";
    for (const auto& c : cases) {
        const std::string path = (folder / c.name).string();
        zkimg_test::WriteFileBytes(folder / c.name, c.file);
        files.push_back(path);
        if (c.text != nullptr) {
            expectedOut += path + ": " + c.text + "\n";
        } else {
            expectedErr += "zkimg: " + path +
                           ": cannot load: the filter does not decode this kind of image "
                           "(E_NOTIMPL 0x80004001)\n";
        }
        expectedJson += std::string(expectedJson.size() == 1 ? "\n  " : ",\n  ") + "{\"file\": \"" +
                        path + "\", " + c.json;
    }
    std::vector<std::string> text = {"info", "--decode"};
    text.insert(text.end(), files.begin(), files.end());
    const auto asText = RunZkimg(text);
    EXPECT_EQ(asText.exitCode, 1);
    EXPECT_EQ(asText.out, expectedOut);
    EXPECT_EQ(asText.err, expectedErr);
    text.insert(text.begin() + 1, "--json");
    const auto asJson = RunZkimg(text);
    EXPECT_EQ(asJson.exitCode, 1);
    EXPECT_EQ(asJson.out, expectedJson + "\n]\n");
}

}  // namespace
