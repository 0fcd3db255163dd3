// zkimg in a pipe: "-" as standard input and output, through a shell as a
// user types it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using zkimg_test::ReadFileBytes;
using zkimg_test::RunShell;
using zkimg_test::RunZkimg;

// A picture whose PNG is far larger than a pipe holds (64 KiB), so that a
// reader who stops early finds zkimg still writing.
test::Bytes NoisyTga(std::uint16_t side) {
    std::mt19937 random(7);
    test::Bytes pixels(static_cast<std::size_t>(side) * side * 3);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
    return test::TgaBuilder()
        .ImageType(10)
        .Size(side, side)
        .PixelDepth(24)
        .RleRows(pixels, 3, side)
        .WithFooter()
        .Build();
}

class ZkimgPipes : public ::testing::Test {
protected:
    zkimg_test::RunOptions InFolder() const {
        zkimg_test::RunOptions options;
        options.workDir = folder_.Path();
        return options;
    }
    zkimg_test::ScratchFolder folder_;
};

// The files span three of the 1 MiB chunks standard input is read into, so
// the reads and the seeks to the footer cross from one chunk to the next.
TEST_F(ZkimgPipes, StandardInputAndOutputGiveTheBytesOfAFileConversion) {
    zkimg_test::WriteFileBytes(folder_ / "in.tga", NoisyTga(900));
    ASSERT_EQ(RunZkimg({"convert", folder_.File("in.tga"), folder_.File("file.png")}).exitCode, 0);
    const auto pipeline = RunShell(
        "set -o pipefail; cat in.tga | \"$ZKIMG\" convert - --to png - | "
        "cmp - <(\"$ZKIMG\" convert in.tga --to png -) && \"$ZKIMG\" convert - piped.png < in.tga",
        InFolder());
    EXPECT_EQ(pipeline.exitCode, 0) << pipeline.err;
    EXPECT_EQ(pipeline.out + pipeline.err, "");
    EXPECT_EQ(ReadFileBytes(folder_ / "piped.png"), ReadFileBytes(folder_ / "file.png"));
    // Back again: a PNG on standard input is told by its signature.
    const auto back = RunShell(
        "\"$ZKIMG\" convert - --to tga - < file.png | \"$ZKIMG\" info --decode -", InFolder());
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.out, "-: 900x900 Bgr24\n");
}

// A reader that stops early makes the write fail, an ordinary failure
// whether SIGPIPE is ignored or not: one line, exit 1, nothing left behind.
TEST_F(ZkimgPipes, PipeThatClosesEarlyEndsTheRunCleanly) {
    zkimg_test::WriteFileBytes(folder_ / "in.tga", NoisyTga(512));
    for (const char* trap : {"", "trap '' PIPE; "}) {
        SCOPED_TRACE(trap);
        const auto closed = RunShell(std::string(trap) +
                                         "\"$ZKIMG\" convert in.tga --to png - | head -c 100 "
                                         ">/dev/null; echo ${PIPESTATUS[0]}",
                                     InFolder());
        EXPECT_EQ(closed.out, "1\n");
        EXPECT_EQ(closed.err,
                  "zkimg: -: cannot write: cannot write standard output: Broken pipe (E_FAIL "
                  "0x80004005)\n");
    }
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"in.tga"});
}

TEST_F(ZkimgPipes, StandardInputThatCannotBeUsedIsNamedAsDash) {
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        std::string expected;  // after "zkimg: -: "
    } cases[] = {
        {"empty", "", {}, "cannot load: standard input is empty (ZK_E_FILEREAD 0x8006000E)"},
        {"not a picture", "five!", {}, "cannot load: File read error (ZK_E_FILEREAD 0x8006000E)"},
        // The limit is the image byte limit and 1 MiB for what is not pixels.
        {"over the limit",
         std::string((1 << 20) + 1001, '\0'),
         {"--max-image-bytes", "1000"},
         "cannot load: standard input holds more than 1049576 bytes, the most read from it "
         "(raise --max-image-bytes for more) (ZK_E_FILEREAD 0x8006000E)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"convert", "-", folder_.File("out.png")});
        zkimg_test::RunOptions options = InFolder();
        options.standardInput = c.input;
        const auto result = RunZkimg(arguments, options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "zkimg: -: " + c.expected + "\n");
        EXPECT_TRUE(folder_.Entries().empty());
    }
}

}  // namespace
