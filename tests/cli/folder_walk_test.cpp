// A file found by a folder walk is read only while its path still leads to
// the file the walk found: a folder of the tree replaced in the meantime
// (by one from elsewhere, a link or a junction) leads nowhere.
#include "walk/folder_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "codecs/codec_files.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderWalk, AFileIsReadOnlyWhileItIsTheOneTheWalkFound) {
    test::ScratchFolder folder;
    fs::create_directories(folder.Path() / "tree" / "sub");
    fs::create_directories(folder.Path() / "elsewhere");
    test::WriteFileBytes(folder.Path() / "tree" / "sub" / "a.bin", {1});
    test::WriteFileBytes(folder.Path() / "elsewhere" / "a.bin", {2});
    const zkimg::FolderWalk walk = zkimg::WalkFolder(
        folder.File("tree"), std::nullopt, [](const std::string&) { return std::nullopt; });
    ASSERT_EQ(walk.files.size(), 1u);
    const zkimg::FoundFile& found = walk.files.front();
    ASSERT_TRUE(found.identity);

    zkimg::Failure failure;
    EXPECT_TRUE(zkimg::OpenFileStream(found.path, zk::FileStream::Mode::Read, "cannot load",
                                      failure, &*found.identity));

    fs::rename(folder.Path() / "tree" / "sub", folder.Path() / "tree" / "was-sub");
    fs::rename(folder.Path() / "elsewhere", folder.Path() / "tree" / "sub");
    EXPECT_FALSE(zkimg::OpenFileStream(found.path, zk::FileStream::Mode::Read, "cannot load",
                                       failure, &*found.identity));
    EXPECT_EQ(failure.what, "cannot load");
    ASSERT_EQ(failure.messages.size(), 1u);
    EXPECT_NE(failure.messages[0].find("not the file found when its folder was walked"),
              std::string::npos)
        << failure.messages[0];
    // Without an identity to check, whatever the path leads to is opened.
    EXPECT_TRUE(
        zkimg::OpenFileStream(found.path, zk::FileStream::Mode::Read, "cannot load", failure));
}

}  // namespace
