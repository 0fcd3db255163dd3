// zkimg -r over a folder tree: relative paths kept under the output folder,
// the walk kept inside the tree and out of the output folder, the same bytes
// as one conversion at a time, and a summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

namespace fs = std::filesystem;
using zkimg_test::ErrorLines;
using zkimg_test::ReadFileBytes;
using zkimg_test::RunZkimg;

test::Bytes Grey(std::uint16_t width, std::uint8_t value) {
    return test::TgaBuilder()
        .ImageType(3)
        .Size(width, 1)
        .PixelDepth(8)
        .Pixels(test::Bytes(width, value))
        .WithFooter()
        .Build();
}

// Every file below `root`, relative, '/'-separated.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).generic_string());
    }
    return files;
}

class ZkimgFolders : public ::testing::Test {
protected:
    // tree/                        outside.tga (a good file out of the tree)
    //   top.tga  a/mid.tga  a/b/deep.tga  a/b/pic.png  good
    //   a/broken.tga                                   corrupt
    //   a/notes.txt                                    no module reads it
    //   a/inside.tga -> ../top.tga                     a link inside the tree
    //   a/outside.tga -> ../../outside.tga             a link out of it
    //   a/loop -> ..                                   a link to a folder
    //   a/pipe.tga                                     a FIFO: never opened
    //   out/stale.tga                                  the output folder, already there
    void SetUp() override {
        fs::create_directories(Tree() / "a" / "b");
        fs::create_directories(Tree() / "out");
        folder_.Write("outside.tga", Grey(4, 1));
        folder_.Write("tree/top.tga", Grey(2, 2));
        folder_.Write("tree/a/mid.tga", Grey(3, 3));
        folder_.Write("tree/a/b/deep.tga", Grey(5, 4));
        folder_.Write("tree/a/broken.tga", {1, 2, 3});
        folder_.Write("tree/a/notes.txt", {'h', 'i'});
        folder_.Write("tree/out/stale.tga", Grey(6, 5));
        ASSERT_EQ(
            RunZkimg({"convert", folder_.File("tree/top.tga"), folder_.File("tree/a/b/pic.png")})
                .exitCode,
            0);
        fs::create_symlink("../top.tga", Tree() / "a" / "inside.tga");
        fs::create_symlink("../../outside.tga", Tree() / "a" / "outside.tga");
        fs::create_directory_symlink("..", Tree() / "a" / "loop");
        ASSERT_EQ(mkfifo((Tree() / "a" / "pipe.tga").c_str(), 0600), 0);
    }
    fs::path Tree() const { return folder_ / "tree"; }
    zkimg_test::ScratchFolder folder_;
};

TEST_F(ZkimgFolders, TreeConvertsIntoTheSameRelativePathsAndStaysInsideIt) {
    const auto result = RunZkimg({"convert", "-r", "-j", "4", "-o", folder_.File("tree/out"),
                                  "--to", "pam", folder_.File("tree")});
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = ErrorLines(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0].rfind("zkimg: " + folder_.File("tree/a/broken.tga") + ": cannot load: ", 0),
              0u);
    // 2 + 3 + 5 + 2 (the PNG of top.tga) + 2 (top.tga through the link) bytes of grey.
    EXPECT_EQ(lines[1].rfind("zkimg: 5 converted, 1 failed, 2 skipped, 14 B in ", 0), 0u)
        << lines[1];
    const std::set<std::string> expected = {"a/b/deep.pam", "a/b/pic.pam", "a/inside.pam",
                                            "a/mid.pam",    "stale.tga",   "top.pam"};
    EXPECT_EQ(FilesBelow(Tree() / "out"), expected);
    for (const auto& [input, output] :
         std::vector<std::pair<std::string, std::string>>{{"top.tga", "top.pam"},
                                                          {"a/mid.tga", "a/mid.pam"},
                                                          {"a/b/deep.tga", "a/b/deep.pam"},
                                                          {"a/b/pic.png", "a/b/pic.pam"},
                                                          {"a/inside.tga", "a/inside.pam"}}) {
        SCOPED_TRACE(input);
        const std::string single = folder_.File("single.pam");
        ASSERT_EQ(RunZkimg({"convert", (Tree() / input).string(), single}).exitCode, 0);
        EXPECT_EQ(ReadFileBytes(Tree() / "out" / output), ReadFileBytes(single));
    }
}

// With -v each file left alone is named with the reason, and those of a kind
// no module reads are not counted among the skipped; -n keeps every output
// the first run made.
TEST_F(ZkimgFolders, VerboseRunNamesWhatItLeavesAloneAndNoClobberKeepsOutputs) {
    folder_.Write("tree/a/README", {'h', 'i'});
    folder_.Write("tree/a/b/old.pam", {'P', '7'});
    fs::create_symlink("../../outside.tga", Tree() / "a" / "outside.txt");
    const std::vector<std::string> run = {
        "convert", "-r", "-o", folder_.File("tree/out"), "--to", "pam", folder_.File("tree")};
    ASSERT_EQ(RunZkimg(run).exitCode, 1);
    std::vector<std::string> again = run;
    again.insert(again.begin() + 1, {"-v", "-n"});
    const auto result = RunZkimg(again);
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = ErrorLines(result.err);
    const std::set<std::string> lineSet(lines.begin(), lines.end());
    for (const std::string& line :
         {"zkimg: " + folder_.File("tree/out") + ": skipped: the output folder",
          "zkimg: " + folder_.File("tree/a/loop") + ": skipped: a symbolic link to a folder",
          "zkimg: " + folder_.File("tree/a/outside.tga") +
              ": skipped: a symbolic link out of the folder",
          "zkimg: " + folder_.File("tree/a/pipe.tga") + ": skipped: not a regular file",
          // Files of a kind no module reads, by their names alone: a link
          // out of the tree too.
          "zkimg: " + folder_.File("tree/a/notes.txt") + ": skipped: no module reads .txt files",
          "zkimg: " + folder_.File("tree/a/outside.txt") + ": skipped: no module reads .txt files",
          "zkimg: " + folder_.File("tree/a/README") +
              ": skipped: no extension to tell the input format by",
          "zkimg: " + folder_.File("tree/a/b/old.pam") +
              ": skipped: .pam files can be written, not read",
          "zkimg: " + folder_.File("tree/out/a/mid.pam") + ": skipped: it exists"}) {
        EXPECT_EQ(lineSet.count(line), 1u) << line << "\n" << result.err;
    }
    EXPECT_EQ(lines.back().rfind("zkimg: 0 converted, 1 failed, 7 skipped, 0 B in ", 0), 0u)
        << result.err;
}

// The walk's list is made before the first file is read. A folder of the
// tree replaced by a link to one outside it in the meantime leads nowhere:
// the file it now leads to is neither read nor converted.
TEST_F(ZkimgFolders, FolderReplacedByALinkAfterTheWalkIsNotFollowedOut) {
    fs::create_directories(folder_ / "gate" / "sub");
    fs::create_directories(folder_ / "elsewhere");
    const std::string fifo = folder_.File("gate.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Name order: 0.stall is loaded, and holds the run, before sub/x.tga is opened.
    folder_.Write("gate/0.stall", test::Bytes(fifo.begin(), fifo.end()));
    folder_.Write("gate/sub/x.tga", Grey(2, 7));
    folder_.Write("elsewhere/x.tga", Grey(4, 9));
    zkimg_test::RunOptions options;
    options.environment = {
        {"ZK_MODULE_PATH", std::string(ZK_STALLING_MODULE_DIR) + ":" +
                               fs::path(ZK_MODULE_PATH_BUILT).parent_path().string()}};
    bool swapped = false;
    options.whileRunning = [&](int pid) {
        // The FIFO opens for writing once the run's Load has it open for reading.
        int writer = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (writer < 0) {
            kill(pid, SIGKILL);
            return;
        }
        fs::rename(folder_ / "gate" / "sub", folder_ / "gate" / "was-sub");
        fs::create_directory_symlink(folder_ / "elsewhere", folder_ / "gate" / "sub");
        swapped = true;
        close(writer);
    };
    const auto result = RunZkimg({"convert", "-r", "-j", "1", "-o", folder_.File("out"), "--to",
                                  "pam", folder_.File("gate")},
                                 options);
    ASSERT_TRUE(swapped) << result.err;
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = ErrorLines(result.err);
    const std::string refused = "zkimg: " + folder_.File("gate/sub/x.tga") +
                                ": cannot load: it is not the file found when its folder was "
                                "walked (the folder changed since); nothing was read";
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(refused, 0) == 0; }),
              lines.end())
        << result.err;
    EXPECT_FALSE(fs::exists(folder_ / "out" / "sub" / "x.pam")) << result.err;
}

TEST_F(ZkimgFolders, InfoListsATreeInNameOrderWithASummary) {
    const auto result = RunZkimg({"info", "-r", folder_.File("tree")});
    EXPECT_EQ(result.exitCode, 1);
    std::string expected;
    for (const char* line : {"a/b/deep.tga: 5x1", "a/b/pic.png: 2x1", "a/inside.tga: 2x1",
                             "a/mid.tga: 3x1", "out/stale.tga: 6x1", "top.tga: 2x1"}) {
        expected += folder_.File("tree/") + line + "\n";
    }
    EXPECT_EQ(result.out, expected);
    const auto lines = ErrorLines(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0].rfind("zkimg: " + folder_.File("tree/a/broken.tga") + ": cannot read ", 0),
              0u);
    EXPECT_EQ(lines[1].rfind("zkimg: 6 read, 1 failed, 2 skipped in ", 0), 0u) << lines[1];
}

// A folder named without -r fails as a file that cannot be taken, saying
// so; a folder named with -r that is not there is a failure of that name.
TEST_F(ZkimgFolders, FolderWithoutRecursiveAndMissingFolderWithItAreNamed) {
    const std::string withoutRecursive =
        "zkimg: " + folder_.File("tree") +
        ": it is a folder; -r walks folders (E_INVALIDARG 0x80070057)";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string firstLine;
    } cases[] = {
        {{"info", folder_.File("tree")}, 1, withoutRecursive},
        {{"convert", "-o", folder_.File("out"), "--to", "png", folder_.File("tree")},
         1,
         withoutRecursive},
        {{"convert", folder_.File("tree"), folder_.File("out.png")}, 1, withoutRecursive},
        {{"info", "-r", folder_.File("absent")},
         1,
         "zkimg: " + folder_.File("absent") +
             ": cannot read the folder: No such file or directory (E_FAIL 0x80004005)"},
        {{"convert", "-r", "-o", folder_.File("out"), "--to", "png", folder_.File("absent")},
         1,
         "zkimg: " + folder_.File("absent") +
             ": cannot read the folder: No such file or directory (E_FAIL 0x80004005)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto result = RunZkimg(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
    }
}

// A batch that fails takes back the folders it made and left empty; a folder
// that was there before, or that holds an output, stays.
TEST_F(ZkimgFolders, BatchThatFailsLeavesNoEmptyFolderOfItsOwnMaking) {
    fs::create_directories(folder_ / "mine");
    fs::create_directories(folder_ / "empty-tree");
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    } cases[] = {
        {{"-r", "-o", folder_.File("new/deep"), folder_.File("absent")}, 1, {"new"}, {}},
        {{"-r", "-o", folder_.File("mine/made"), folder_.File("absent")},
         1,
         {"mine/made"},
         {"mine"}},
        {{"-o", folder_.File("bad-only"), folder_.File("tree/a/broken.tga")}, 1, {"bad-only"}, {}},
        {{"-r", "-o", folder_.File("some"), folder_.File("tree/a")},
         1,
         {},
         {"some/mid.png", "some/b/deep.png"}},
        {{"-r", "-o", folder_.File("nothing/to/do"), folder_.File("empty-tree")},
         0,
         {},
         {"nothing/to/do"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::vector<std::string> arguments = {"convert", "--to", "png"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = RunZkimg(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        for (const std::string& name : c.gone) EXPECT_FALSE(fs::exists(folder_ / name)) << name;
        for (const std::string& name : c.kept) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    }
}

}  // namespace
