// zkimg info through the built binary and module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using zkimg_test::RunZkimg;

// GoogleTest makes a new fixture object for each test, so each one has a folder of its own and the
// same file name can be used in several tests.
class ZkimgInfo : public ::testing::Test {
protected:
    // Write returns the path of the new file as a string, which the tests use both as an argument
    // and in the output they expect.
    test::ScratchFolder folder_;
};

TEST_F(ZkimgInfo, OneLineAFileWithSignedSizes) {
    // No pixels are given to the builder, though 640x480 at 24 bits would need 921600 bytes of
    // them. The size can therefore be told only if nothing asks for the pixels.
    const std::string big = folder_.Write(
        "big.tga",
        test::TgaBuilder().ImageType(2).Size(640, 480).PixelDepth(24).WithFooter().Build());
    // ReadInfo reads the header only: a depth Load refuses still has a size,
    // and 0xFFFF is -1.
    const std::string odd = folder_.Write("odd.TGA", test::TgaBuilder()
                                                         .ImageType(2)
                                                         .Size(0xFFFF, 5)
                                                         .PixelDepth(16)
                                                         .Trailer(test::Bytes(26, 0))
                                                         .Build());
    const auto result = RunZkimg({"info", big, odd});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // As a signed 16-bit number 0xFFFF is 65535 - 65536 = -1, while 5 stays 5. The lines come in
    // the order of the arguments.
    EXPECT_EQ(result.out, big + ": 640x480\n" + odd + ": -1x5\n");
    EXPECT_EQ(result.err, "");
}

// The failing file is named first, so the line for the good one shows that the run went on after
// the failure. One failure is enough to make the exit code 1.
TEST_F(ZkimgInfo, FailedFileGetsAnErrorLineAndTheOthersStillPrint) {
    const std::string good = folder_.Write(
        "good.tga",
        test::TgaBuilder().ImageType(10).Size(3, 2).PixelDepth(24).WithFooter().Build());
    // Only the 18-byte header is written, with neither pixels nor footer. That is less than the 26
    // bytes a TGA footer alone takes, and the expected answer is a read error even though the
    // header states a size.
    const std::string shortFile = folder_.Write(
        "short.tga", test::TgaBuilder().ImageType(2).Size(1, 1).PixelDepth(24).Build());
    const auto result = RunZkimg({"info", shortFile, good});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, good + ": 3x2\n");
    EXPECT_EQ(
        result.err,
        "zkimg: " + shortFile +
            ": cannot read the image information: File read error (ZK_E_FILEREAD 0x8006000E)\n");
}

// A failure is its code's name and value and its words, keys of their own;
// a name no format reads is such a failure, and the files after it are read.
TEST_F(ZkimgInfo, JsonHasSizesAndFailures) {
    const std::string good = folder_.Write(
        "good.tga",
        test::TgaBuilder().ImageType(10).Size(3, 2).PixelDepth(24).WithFooter().Build());
    const std::string missing = (folder_ / "missing.tga").string();
    // The refusal expected below speaks of the .bmp extension and not of the content, so two bytes
    // are enough here.
    const std::string bmp = folder_.Write("a.bmp", {'B', 'M'});
    // Both failures stand before the good file. Sizes and failures share one array in the order of
    // the arguments, which the exact comparison below holds fast.
    const auto result = RunZkimg({"info", "--json", missing, bmp, good});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "[\n  {\"file\": \"" + missing +
                              "\", \"code\": \"ZK_E_FILEREAD\", \"codeValue\": \"0x8006000E\", "
                              "\"message\": \"cannot read the image information: cannot open " +
                              missing + ": No such file or directory\"},\n  {\"file\": \"" + bmp +
                              "\", \"code\": \"E_NOINTERFACE\", \"codeValue\": \"0x80004002\", "
                              "\"message\": \"no module reads .bmp files; zkimg reads .tga, .tgap "
                              "and .png\"},\n  {\"file\": \"" +
                              good + "\", \"width\": 3, \"height\": 2}\n]\n");
    // With --json the failures are still told on standard error as well, one line for each of the
    // two.
    EXPECT_EQ(zkimg_test::ErrorLines(result.err).size(), 2u) << result.err;
}

TEST_F(ZkimgInfo, PngSizesComeFromItsHeader) {
    // Two pixels by three rows at three bytes each make the 18 bytes of pixels. Unlike info,
    // convert needs them.
    const std::string tga = folder_.Write("pic.tga", test::TgaBuilder()
                                                         .ImageType(2)
                                                         .Size(2, 3)
                                                         .PixelDepth(24)
                                                         .Pixels(test::Bytes(18, 7))
                                                         .Build());
    const std::string png = (folder_ / "pic.png").string();
    // The PNG is made by zkimg itself. Without it the info run would only report a missing file,
    // so a failed conversion ends the test here.
    ASSERT_EQ(RunZkimg({"convert", tga, png}).exitCode, 0);
    const auto result = RunZkimg({"info", png});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, png + ": 2x3\n");
}

}  // namespace
