// The input list hands each input on with the format that reads it, or with
// the failure that names why none does, and keeps the folders that failed
// and the files left out apart, for report/ to word.
#include "walk/input_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modules/module_catalog.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(InputList, NamedInputsCarryTheirFormatOrWhyThereIsNone) {
    test::ScratchFolder folder;
    fs::create_directories(folder.Path() / "pictures");
    const zkimg::ModuleCatalog catalog;  // no modules: zkimg's own PNG alone
    const zkimg::InputList list = zkimg::ListInputs(
        {folder.Write("a.png", {1}), folder.File("b.txt"), folder.File("pictures"), "-"}, false,
        std::nullopt, catalog);
    ASSERT_EQ(list.files.size(), 4u);
    ASSERT_TRUE(list.files[0].format);
    EXPECT_NE(list.files[0].format->builtIn, nullptr);

    EXPECT_FALSE(list.files[1].format);
    EXPECT_EQ(list.files[1].refusal.code, zkimg::kNoFormatForName);
    ASSERT_FALSE(list.files[1].refusal.messages.empty());
    EXPECT_NE(list.files[1].refusal.messages.front().find(".txt"), std::string::npos);

    // A folder named without -r is told as one.
    EXPECT_FALSE(list.files[2].format);
    EXPECT_EQ(list.files[2].refusal.messages,
              std::vector<std::string>{"it is a folder; -r walks folders"});

    // Standard input's format is in its bytes, read later.
    EXPECT_FALSE(list.files[3].format);
    EXPECT_TRUE(list.failed.empty());
    EXPECT_TRUE(list.skipped.empty());
}

TEST(InputList, AWalkKeepsTheFormatItFoundAndSaysWhatItLeftOut) {
    test::ScratchFolder folder;
    fs::create_directories(folder.Path() / "tree" / "sub");
    folder.Write("tree/sub/a.png", {1});
    folder.Write("tree/notes.txt", {1});
    const zkimg::ModuleCatalog catalog;
    const zkimg::InputList list = zkimg::ListInputs({folder.File("tree"), folder.File("absent")},
                                                    true, std::nullopt, catalog);
    ASSERT_EQ(list.files.size(), 1u);
    EXPECT_EQ(list.files[0].relative, "sub/a.png");
    ASSERT_TRUE(list.files[0].format);
    EXPECT_NE(list.files[0].format->builtIn, nullptr);

    // Not wanted: a note for -v, with the reason alone.
    ASSERT_EQ(list.notes.size(), 1u);
    EXPECT_NE(list.notes[0].path.find("notes.txt"), std::string::npos);
    EXPECT_EQ(list.notes[0].reason.find("no module reads .txt files"), 0u);

    // A name that is nothing, meant as a folder: a failure, not yet a line.
    ASSERT_EQ(list.failed.size(), 1u);
    EXPECT_EQ(list.failed[0].path, folder.File("absent"));
    EXPECT_EQ(list.failed[0].failure.what, "cannot read the folder");
}

}  // namespace
