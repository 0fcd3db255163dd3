// zkimg's platform layer: how paths split, how the module search path
// separates folders, and atomic output through a second handle, on the
// system the suite runs on (POSIX rules, or Windows' drive letters and
// backslashes).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "basics/paths.h"
#include "modules/module_catalog.h"
#include "output/output_files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "report/errors.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct PathCase {
    const char* path;
    const char* folder;
    const char* lastComponent;
};

#if defined(_WIN32)
constexpr PathCase kPathCases[] = {
    {"a/b.png", "a", "b.png"},      {"b.png", ".", "b.png"},
    {"/b.png", "/", "b.png"},       {"dir\\sub\\b.png", "dir\\sub", "b.png"},
    {"a/b\\c.png", "a/b", "c.png"}, {"C:\\work\\b.png", "C:\\work", "b.png"},
    {"C:\\b.png", "C:\\", "b.png"}, {"C:b.png", "C:", "C:b.png"},
    {"\\b.png", "\\", "b.png"},
};
#else
constexpr PathCase kPathCases[] = {
    {"a/b.png", "a", "b.png"},
    {"b.png", ".", "b.png"},
    {"/b.png", "/", "b.png"},
    {"dir\\sub\\b.png", ".", "dir\\sub\\b.png"},  // a backslash is part of a name
    {"a/b\\c.png", "a", "b\\c.png"},
};
#endif

TEST(SystemPaths, FolderAndLastComponentFollowTheSystemsSeparators) {
    for (const PathCase& c : kPathCases) {
        EXPECT_EQ(zkimg::sys::FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(zkimg::LastPathComponent(c.path), c.lastComponent) << c.path;
    }
}

// The path helpers keep their own list of separators, so that they need
// nothing else of zkimg; it must stay the system's.
TEST(SystemPaths, LastComponentEndsAtExactlyTheSystemsSeparators) {
    for (int value = 1; value < 256; ++value) {
        const char c = static_cast<char>(value);
        const std::string path = std::string("a") + c + "b";
        EXPECT_EQ(zkimg::LastPathComponent(path), zkimg::sys::IsPathSeparator(c) ? "b" : path)
            << "byte " << value;
    }
}

TEST(SystemPaths, ModulePathFoldersAreSeparatedAsOnTheSystem) {
    const char separator = zkimg::sys::kSearchPathSeparator;
#if defined(_WIN32)
    EXPECT_EQ(separator, ';');
    // A drive letter's colon is no separator here.
    const std::string list = "C:\\zk\\modules;;D:\\more";
    const std::vector<std::string> expected = {"C:\\zk\\modules", "D:\\more"};
#else
    EXPECT_EQ(separator, ':');
    const std::string list = "/opt/zk/modules::/more";
    const std::vector<std::string> expected = {"/opt/zk/modules", "/more"};
#endif
    EXPECT_EQ(zkimg::ModuleSearchFolders(list.c_str(), std::nullopt, "", nullptr), expected);
}

// The folder beside the program's own when its path is known; the folders it
// was installed with in its place when it is not (no /proc).
TEST(SystemPaths, InstalledModuleFoldersStandInForTheProgramsOwn) {
    const std::string separator(1, zkimg::sys::kSearchPathSeparator);
    const std::string installed = "inst1" + separator + "inst2";
    const fs::path program = fs::path("opt") / "zk" / "bin" / "zkimg";
    const std::string beside =
        (program.parent_path() / ".." / "lib" / "zk" / "modules").lexically_normal().string();
    EXPECT_EQ(zkimg::ModuleSearchFolders(nullptr, "first", program.string(), installed.c_str()),
              (std::vector<std::string>{"first", beside}));
    EXPECT_EQ(zkimg::ModuleSearchFolders(nullptr, "first", "", installed.c_str()),
              (std::vector<std::string>{"first", "inst1", "inst2"}));
    // The build's own: the module folder under the install prefix.
    const std::string built = zkimg::InstalledModuleFolders();
    EXPECT_NE(built.find("/lib/zk/modules"), std::string::npos) << built;
}

// The writer's own handle is closed before the commit, as every writer does;
// the output's handle is the one Windows must close before it renames.
bool WriteThroughOwnHandle(const std::string& path, const char* text) {
    std::FILE* file = zkimg::sys::OpenFile(path, "wb");
    if (file == nullptr) return false;
    const bool whole = std::fputs(text, file) >= 0;
    return std::fclose(file) == 0 && whole;
}

TEST(SystemAtomicOutput, CommitReplacesTheTargetAndDiscardLeavesNothing) {
    const test::ScratchFolder folder;
    const std::string target = folder.File("größe.png");
    ASSERT_TRUE(WriteThroughOwnHandle(target, "old"));

    zkimg::Failure failure;
    {
        auto output = zkimg::AtomicOutput::Begin(target, failure);
        ASSERT_NE(output, nullptr) << zkimg::DescribeFailure(failure);
        ASSERT_TRUE(WriteThroughOwnHandle(output->TemporaryPath(), "new"));
        ASSERT_TRUE(output->Commit(failure)) << zkimg::DescribeFailure(failure);
    }
    EXPECT_EQ(folder.Read("größe.png"), "new");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"größe.png"});

    {
        auto output = zkimg::AtomicOutput::Begin(target, failure);
        ASSERT_NE(output, nullptr) << zkimg::DescribeFailure(failure);
        ASSERT_TRUE(WriteThroughOwnHandle(output->TemporaryPath(), "half"));
    }  // ended without a commit: the temporary file goes, the target stays
    EXPECT_EQ(folder.Read("größe.png"), "new");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"größe.png"});

    bool existed = false;
    auto output = zkimg::AtomicOutput::Begin(target, failure);
    ASSERT_NE(output, nullptr) << zkimg::DescribeFailure(failure);
    EXPECT_FALSE(output->Commit(failure, &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(folder.Read("größe.png"), "new");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"größe.png"});
}

}  // namespace
