// A batch judged by the files its names lead to: an output that reaches
// another output's file or an input of the batch, through a link, a hard
// link or a linked folder, is refused before anything is written; a link to
// a file no input names is written through.
#include <gtest/gtest.h>

#include <map>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

namespace fs = std::filesystem;
using zkimg_test::ErrorLines;
using zkimg_test::ReadFileBytes;
using zkimg_test::RunShell;
using zkimg_test::RunZkimg;

// Both pixels have the same value, so inputs made with different values differ in their own bytes
// and in their PNGs. That is how the test tells whose picture a file holds.
test::Bytes Grey(std::uint8_t value) {
    return test::TgaBuilder()
        .ImageType(3)
        .Size(2, 1)
        .PixelDepth(8)
        .Pixels({value, value})
        .WithFooter()
        .Build();
}

// Every refusal ends in this text; the test adds it to each line of `refused`, so the cases leave
// it out.
const char kRefusal[] = " (E_INVALIDARG 0x80070057)";

// Paths in a case are relative to the scratch folder, because both the setup and the conversion
// run there through a shell.
struct TargetCase {
    const char* name;
    // Shell lines run in the scratch folder first, beside a.tga and b.tga
    // (t/s1/a.tga and t/s2/a.tga hold the same pictures).
    const char* setup;
    const char* arguments;  // after "convert"
    // One refused output makes this 1 even when the other outputs of the batch are written.
    int exitCode;
    // Compared as a whole list: a missing line, an extra one or another order fails the case.
    std::vector<std::string> refused;  // the refusal lines, without the code
    // What each file holds afterwards: "a" or "b" for that input's PNG,
    // "a.tga" or "b.tga" for the input as it was, "old" for "old\n".
    std::map<std::string, std::string> holds;
};

// GoogleTest finds this function by the type of its argument and shows the case's name; without it
// a failure would print the raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// Where two outputs meet, the earlier one is written and the later one refused: in the first case
// a's picture goes through o/a.png into o/x.png, and o/b.png is turned down. Where an output meets
// an input, the output is refused and the input keeps its bytes. With -n both links lead to a file
// that exists, so nothing is written and nothing refused.
const TargetCase kCases[] = {
    {"TwoOutputsLinkedToOneFile",
     "mkdir o && echo old > o/x.png && ln -s x.png o/a.png && ln -s x.png o/b.png",
     "-j 4 -o o --to png a.tga b.tga",
     1,
     {"zkimg: o/b.png: refused: it leads to the same file as o/a.png (o/x.png), the output of "
      "a.tga; one file cannot hold both pictures"},
     {{"o/x.png", "a"}}},
    {"OutputLinkedToALaterInput",
     "mkdir o && ln -s ../b.tga o/a.png",
     "-j 4 -o o --to png a.tga b.tga",
     1,
     {"zkimg: o/a.png: refused: it leads to the input b.tga, which this batch also reads; writing "
      "it would replace that input's picture"},
     {{"b.tga", "b.tga"}, {"o/b.png", "b"}}},
    {"OutputHardLinkedToAnInput",
     "mkdir o && ln a.tga o/b.png",
     "-o o --to png a.tga b.tga",
     1,
     {"zkimg: o/b.png: refused: it leads to the input a.tga, which this batch also reads; writing "
      "it would replace that input's picture"},
     {{"a.tga", "a.tga"}, {"o/a.png", "a"}}},
    {"LinkToNothingYetThatAnotherOutputMakes",
     "mkdir o && ln -s a.png o/b.png",
     "-o o --to png a.tga b.tga",
     1,
     {"zkimg: o/b.png: refused: it leads to the same file as o/a.png, the output of a.tga; one "
      "file cannot hold both pictures"},
     {{"o/a.png", "a"}}},
    {"LinkedFolderMakesTwoNewOutputsMeet",
     "mkdir -p o/s1 && ln -s s1 o/s2",
     "-r -j 4 -o o --to png t",
     1,
     {"zkimg: o/s2/a.png: refused: it leads to the same file as o/s1/a.png, the output of "
      "t/s1/a.tga; one file cannot hold both pictures"},
     {{"o/s1/a.png", "a"}}},
    {"LinkedFolderMeetsBelowFoldersStillToBeMade",
     "mkdir -p t/s1/d t/s2/d o/s1 && mv t/s1/a.tga t/s1/d && mv t/s2/a.tga t/s2/d && "
     "ln -s s1 o/s2",
     "-r -o o --to png t",
     1,
     {"zkimg: o/s2/d/a.png: refused: it leads to the same file as o/s1/d/a.png, the output of "
      "t/s1/d/a.tga; one file cannot hold both pictures"},
     {{"o/s1/d/a.png", "a"}}},
    {"LinkToAFileNoInputNamesIsWrittenThrough",
     "mkdir o && echo old > outside.png && ln -s ../outside.png o/a.png",
     "-j 4 -o o --to png a.tga b.tga",
     0,
     {},
     {{"outside.png", "a"}, {"o/b.png", "b"}}},
    {"NoClobberKeepsLinkedOutputsUnjudged",
     "mkdir o && echo old > o/x.png && ln -s x.png o/a.png && ln -s x.png o/b.png",
     "-n -o o --to png a.tga b.tga",
     0,
     {},
     {{"o/x.png", "old"}}},
};

class ZkimgOutputTargets : public ::testing::TestWithParam<TargetCase> {
protected:
    // Makes the two inputs and converts each one alone into ref, a folder no case touches. The
    // bytes of those PNGs are what the batch outputs are later compared with, so this relies on a
    // picture giving the same PNG with or without -j.
    void SetUp() override {
        fs::create_directories(folder_ / "t" / "s1");
        fs::create_directories(folder_ / "t" / "s2");
        fs::create_directories(folder_ / "ref");
        for (const auto& [name, value] : {std::pair{"a", std::uint8_t{40}}, {"b", 200}}) {
            zkimg_test::WriteFileBytes(folder_ / (std::string(name) + ".tga"), Grey(value));
            // The key with the extension stands for the input's own bytes; the bare name, filled
            // in below, stands for its PNG.
            held_[std::string(name) + ".tga"] = Grey(value);
            const std::string png = folder_.File("ref/" + std::string(name) + ".png");
            // A fatal failure in SetUp keeps GoogleTest from running the test body, so no case is
            // judged without its reference pictures.
            ASSERT_EQ(RunZkimg({"convert", folder_.File(std::string(name) + ".tga"), png}).exitCode,
                      0);
            held_[name] = ReadFileBytes(png);
        }
        fs::copy_file(folder_ / "a.tga", folder_ / "t" / "s1" / "a.tga");
        // The copy of b is named a.tga too. The outputs o/s1/a.png and o/s2/a.png thus have
        // different paths and different pictures, and meet only when o/s2 is a link to o/s1.
        fs::copy_file(folder_ / "b.tga", folder_ / "t" / "s2" / "a.tga");
        held_["old"] = {'o', 'l', 'd', '\n'};
    }
    // The quotes keep a folder path with spaces in one piece, and && stops the line from running
    // elsewhere if the folder cannot be entered.
    zkimg_test::ProcessResult InFolder(const std::string& line) const {
        return RunShell("cd '" + folder_.Path().string() + "' && " + line);
    }
    zkimg_test::ScratchFolder folder_;
    std::map<std::string, test::Bytes> held_;
};

TEST_P(ZkimgOutputTargets, RefusesWhatWouldReplaceAnotherFileOfTheBatch) {
    const TargetCase& c = GetParam();
    const auto setup = InFolder(c.setup);
    // A system that cannot make the links cannot show this behaviour, so the case is skipped and
    // not failed.
    if (setup.exitCode != 0)
        GTEST_SKIP() << "cannot make the links (" << c.setup << "): " << setup.err;
    // The links stay links: what they lead to is what is replaced.
    std::vector<std::string> links;
    for (const char* name : {"o/a.png", "o/b.png", "o/s2"}) {
        // symlink_status looks at the link itself, where status would follow it to its target.
        // Names a case does not use, and the hard link, are no symbolic links and are left out.
        if (fs::is_symlink(fs::symlink_status(folder_ / name))) links.push_back(name);
    }
    const auto result = InFolder(std::string("\"$ZKIMG\" convert ") + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    std::vector<std::string> refused;
    for (const std::string& line : ErrorLines(result.err)) {
        // Other error lines of the run are passed over; only refusals are compared.
        if (line.find(": refused: ") != std::string::npos) refused.push_back(line);
    }
    std::vector<std::string> expected;
    for (const std::string& line : c.refused) expected.push_back(line + kRefusal);
    EXPECT_EQ(refused, expected) << result.err;
    for (const auto& [file, what] : c.holds) {
        // Reading follows links, so a case may name the file a link leads to. A word in `holds`
        // that SetUp did not store makes at() throw, which fails the test.
        EXPECT_EQ(ReadFileBytes(folder_ / file), held_.at(what)) << file << " should hold " << what;
    }
    for (const std::string& link : links) {
        // Renaming a finished file over the link would turn it into a plain file and leave the old
        // target as it was, so the contents and this check belong together.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / link)))
            << link << " should still be a link";
    }
}

// The case's name becomes the end of the test's name, which is why the names hold letters only:
// GoogleTest takes no spaces or dashes there.
INSTANTIATE_TEST_SUITE_P(Batches, ZkimgOutputTargets, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
