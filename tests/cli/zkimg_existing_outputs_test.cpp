// Outputs that exist before the run: kept with -n, replaced after a yes
// with -i, and never the input itself unless --force says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

namespace fs = std::filesystem;
using zkimg_test::ReadFileBytes;
using zkimg_test::RunZkimg;
using Bytes = std::vector<unsigned char>;

// Each test starts with a valid input, in.tga, and an output, out.pam, that already exists.
// Comparing a file with old_ or input_ afterwards tells whether the run touched it.
class ZkimgExistingOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = test::TgaBuilder()
                     .ImageType(3)
                     .Size(2, 1)
                     .PixelDepth(8)
                     .Pixels({1, 2})
                     .WithExtension()  // what a conversion of the file onto itself drops
                     .WithFooter()
                     .Build();
        zkimg_test::WriteFileBytes(folder_ / "in.tga", input_);
        zkimg_test::WriteFileBytes(folder_ / "out.pam", old_);
    }
    // Options for a run that finds the given text on its standard input; an empty string stands
    // for a user who gives no answer.
    zkimg_test::RunOptions Answering(const std::string& answer) const {
        zkimg_test::RunOptions options;
        options.standardInput = answer;
        return options;
    }
    // Not a PAM file, so whatever a real conversion writes differs from it.
    const Bytes old_ = {'o', 'l', 'd'};
    // The exact bytes of in.tga, kept to show that a refused run left it alone and that a forced
    // one made it smaller.
    test::Bytes input_;
    zkimg_test::ScratchFolder folder_;
};

// A skip asked for with -n is no failure, so the exit code stays 0. The whole error text is
// compared, which rules out any further line. Adding q to the same option group drops the message
// but not the skip.
TEST_F(ZkimgExistingOutputs, NoClobberKeepsTheOutputAndSaysSo) {
    const auto result =
        RunZkimg({"convert", "-n", folder_.File("in.tga"), folder_.File("out.pam")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "zkimg: " + folder_.File("out.pam") + ": skipped: it exists\n");
    EXPECT_EQ(ReadFileBytes(folder_ / "out.pam"), old_);
    const auto quiet =
        RunZkimg({"convert", "-nq", folder_.File("in.tga"), folder_.File("out.pam")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    // A new output is written as ever.
    EXPECT_EQ(RunZkimg({"convert", "-n", folder_.File("in.tga"), folder_.File("new.pam")}).exitCode,
              0);
    EXPECT_TRUE(fs::exists(folder_ / "new.pam"));
}

TEST_F(ZkimgExistingOutputs, InteractiveAsksAndFollowsTheAnswer) {
    // Only the yes replaces the file. An empty input and a line that merely begins with "no" both
    // count as a refusal, and a refusal still exits with 0.
    const struct {
        const char* answer;
        bool replaced;
    } cases[] = {{"n\n", false}, {"", false}, {"no way\n", false}, {"yes\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Puts the old bytes back, so that no case depends on what the one before it did.
        zkimg_test::WriteFileBytes(folder_ / "out.pam", old_);
        const auto result =
            RunZkimg({"convert", "-i", folder_.File("in.tga"), folder_.File("out.pam")},
                     Answering(c.answer));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err.rfind("zkimg: replace '" + folder_.File("out.pam") + "'? ", 0), 0u)
            << result.err;
        // The comparison gives true when the file changed, which must match the case's replaced
        // flag.
        EXPECT_EQ(ReadFileBytes(folder_ / "out.pam") != old_, c.replaced);
    }
    // Nothing to ask about for a new output.
    const auto fresh =
        RunZkimg({"convert", "-i", folder_.File("in.tga"), folder_.File("new.pam")}, Answering(""));
    EXPECT_EQ(fresh.exitCode, 0);
    EXPECT_EQ(fresh.err, "");
}

// The two answers are used up one line per question, in input order: y replaces in.pam and n keeps
// second.pam. If the questions came in another order, or one read took both lines, the two checks
// on the files would fail.
TEST_F(ZkimgExistingOutputs, InteractiveBatchAsksForEachExistingOutput) {
    fs::create_directories(folder_ / "out");
    zkimg_test::WriteFileBytes(folder_ / "second.tga", input_);
    zkimg_test::WriteFileBytes(folder_ / "out" / "in.pam", old_);
    zkimg_test::WriteFileBytes(folder_ / "out" / "second.pam", old_);
    const auto result = RunZkimg({"convert", "-i", "-o", folder_.File("out"), "--to", "pam",
                                  folder_.File("in.tga"), folder_.File("second.tga")},
                                 Answering("y\nn\n"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(ReadFileBytes(folder_ / "out" / "in.pam"), old_);
    EXPECT_EQ(ReadFileBytes(folder_ / "out" / "second.pam"), old_);
    EXPECT_NE(result.err.find("zkimg: 1 converted, 0 failed, 1 skipped"), std::string::npos)
        << result.err;
}

// The input itself, by another name, through a link (to it or to its
// folder) or as a hard link of it.
TEST_F(ZkimgExistingOutputs, ConversionOntoTheInputItselfIsRefusedUnlessForced) {
    fs::create_hard_link(folder_ / "in.tga", folder_ / "hard.tga");
    // A relative link target is resolved from the link's own folder, so this points to the in.tga
    // beside it. The folder link below leads back to the same folder, which makes here/soft.tga a
    // path through two links.
    fs::create_symlink("in.tga", folder_ / "soft.tga");
    fs::create_directory_symlink(".", folder_ / "here");
    for (const std::string& output :
         {folder_.File("in.tga"), (folder_ / "." / "in.tga").string(), folder_.File("hard.tga"),
          folder_.File("soft.tga"), (folder_ / "here" / "soft.tga").string()}) {
        SCOPED_TRACE(output);
        const auto result = RunZkimg({"convert", folder_.File("in.tga"), output});
        EXPECT_EQ(result.exitCode, 1);
        // The message gives both names as they were typed, not as resolved, so the output differs
        // from case to case while the input stays the same.
        EXPECT_EQ(result.err, "zkimg: " + output + ": refused: it is the input " +
                                  folder_.File("in.tga") +
                                  " itself; a conversion in place loses what the format does not "
                                  "keep (--force to do it anyway) (E_INVALIDARG 0x80070057)\n");
        EXPECT_EQ(ReadFileBytes(folder_ / "in.tga"), input_);
    }
    // Runs last because it rewrites in.tga, which the refused cases need unchanged.
    const auto forced =
        RunZkimg({"convert", "--force", folder_.File("in.tga"), folder_.File("in.tga")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // The module writes no extension area: the rewritten file is smaller.
    EXPECT_LT(ReadFileBytes(folder_ / "in.tga").size(), input_.size());
}

// Standard input redirected from the output file, by any of its names, is
// the input itself too; another file of the same bytes is not.
TEST_F(ZkimgExistingOutputs, StandardInputThatIsTheOutputIsRefusedUnlessForced) {
    fs::create_hard_link(folder_ / "in.tga", folder_ / "hard.tga");
    fs::create_symlink("in.tga", folder_ / "soft.tga");
    zkimg_test::WriteFileBytes(folder_ / "copy.tga", input_);
    // The shell changes into the folder first, so the commands and the expected messages use bare
    // file names. Output and source are put in unquoted and must hold no spaces.
    const auto convert = [&](const std::string& options, const std::string& output,
                             const std::string& from) {
        return zkimg_test::RunShell("cd '" + folder_.Path().string() + "' && \"$ZKIMG\" convert " +
                                    options + " - " + output + " < " + from);
    };
    // The shell opens the source, so zkimg is given an open file and no name for it. The pairs
    // cover the same name, a symbolic link against a hard link, and the plain name against a
    // symbolic link.
    const struct {
        const char* output;
        const char* from;
    } refused[] = {{"in.tga", "in.tga"}, {"soft.tga", "hard.tga"}, {"in.tga", "soft.tga"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.output) + " < " + c.from);
        const auto result = convert("", c.output, c.from);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "zkimg: " + std::string(c.output) +
                                  ": refused: it is the input - (standard input) itself; a "
                                  "conversion in place loses what the format does not keep "
                                  "(--force to do it anyway) (E_INVALIDARG 0x80070057)\n");
        EXPECT_EQ(ReadFileBytes(folder_ / "in.tga"), input_);
    }
    // Equal contents are not enough for a refusal. The copy started out as input_, so its smaller
    // size proves that it was rewritten.
    const auto other = convert("", "copy.tga", "in.tga");
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_LT(ReadFileBytes(folder_ / "copy.tga").size(), input_.size());
    // Input and output are one file here, so success also shows that the input is read before the
    // new file takes its place.
    const auto forced = convert("--force", "in.tga", "in.tga");
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_LT(ReadFileBytes(folder_ / "in.tga").size(), input_.size());
}

}  // namespace
