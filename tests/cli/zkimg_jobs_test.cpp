// The built zkimg: version, help, usage errors, the modules job and the
// module search order.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "options/options.h"
#include "run_zkimg.h"

namespace {

using zkimg_test::ErrorLines;
using zkimg_test::RunZkimg;

TEST(Zkimg, VersionAndHelp) {
    const auto version = RunZkimg({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // ZKIMG_VERSION is a string literal that the compiler joins to its neighbours. The version
    // line is compared whole, while the help is only searched for two pieces and may otherwise
    // change freely.
    EXPECT_EQ(version.out, "zkimg " ZKIMG_VERSION "\n");
    const auto help = RunZkimg({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: zkimg"), std::string::npos);
    EXPECT_NE(help.out.find("convert -o DIR --to EXT"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// Whether `text` holds `word` after a space and before a space, a comma or
// the end of a line.
bool NamesWord(const std::string& text, const std::string& word) {
    // The search goes on one character past each hit, because a longer word may come first. In "
    // --json-x --json\n" the first hit for "--json" is followed by "-" and does not count; the
    // second is followed by a line end and does.
    for (auto at = text.find(" " + word); at != std::string::npos;
         at = text.find(" " + word, at + 1)) {
        // `at` is the place of the space before the word. For "-j" in "a -j N" it is 1, so end is
        // 1 + 1 + 2 = 4, the space after the word.
        const std::size_t end = at + 1 + word.size();
        // A word that ends the text with no line break after it does not count, and the size check
        // keeps the index inside the text. Other neighbours, such as "=" or "]", do not count
        // either.
        if (end < text.size() && (text[end] == ' ' || text[end] == ',' || text[end] == '\n'))
            return true;
    }
    return false;
}

// An option that works but that neither --help nor the man page names is
// one a user cannot find.
TEST(Zkimg, HelpAndManPageNameEveryOption) {
    const std::string help = RunZkimg({"--help"}).out;
    const auto page = test::ReadFileBytes(ZK_TEST_SOURCE_DIR "/cli/zkimg.1.in");
    std::string manPage;
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Only the backslash is dropped; the next turn of the loop copies the "-". So "\-\-json"
        // becomes "--json", which NamesWord can find. Other backslashes stay, so an option with a
        // font escape directly against it is not taken as a word.
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;  // "\-" is "-"
        manPage += static_cast<char>(page[i]);
    }
    std::vector<std::string> spellings;
    for (const zkimg::OptionSpec& option : zkimg::Options()) {
        // A letter of 0 means that the option has no short form. The long name already holds its
        // dashes and is added as it is.
        if (option.letter != 0) spellings.push_back(std::string("-") + option.letter);
        spellings.push_back(option.name);
    }
    for (const std::string& option : spellings) {
        SCOPED_TRACE(option);
        // The option is one the parser knows...
        const auto parsed = RunZkimg({option});
        // An option given alone may still be a usage error, for want of a value or a command, so
        // the exit code says nothing here. Only the absence of "unknown option" shows that the
        // parser knows it.
        EXPECT_EQ(parsed.err.find("unknown option"), std::string::npos) << parsed.err;
        // ...and both texts name it as a word of its own.
        EXPECT_TRUE(NamesWord(help, option));
        EXPECT_TRUE(NamesWord(manPage, option));
    }
}

TEST(Zkimg, UsageErrorsExitTwoWithAReasonAndTheUsage) {
    test::ScratchFolder folder;
    // This file is never written: each case has to be refused from its arguments alone, with exit
    // code 2 and not the 1 of a file that fails.
    const std::string in = (folder / "in.tga").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"resize", in},
        {"info", "--frobnicate", in},
        {"info"},
        {"convert", in},
        {"convert", "-o", folder.Path().string(), "--to", "png", "-j", "0", in},
        {"convert", "-o", folder.Path().string(), "--to", "", in},
    };
    // The cases are no command, an unknown command, an unknown option, no input, a conversion
    // without an output, zero jobs and an empty target extension.
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto result = RunZkimg(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        ASSERT_FALSE(ErrorLines(result.err).empty()) << result.err;
        EXPECT_NE(result.err.find("usage: zkimg"), std::string::npos) << result.err;
    }
}

TEST(Zkimg, ModulesListsEachClassWithItsMasksAndFlags) {
    const auto result = RunZkimg({"modules"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The whole listing is compared, so a second module in the search path or a new line in the
    // listing fails this test. No folder is named, so the default search has to find the built
    // module.
    const std::string expected =
        std::string(ZK_MODULE_PATH_BUILT) +
        "\n"
        "  info: 2\n"
        "  can unload: yes\n"
        "  class 0: {4E5684E0-4ECC-46F2-A120-8C4010770DCA}\n"
        "    kind: {F519AFC1-D2DD-4D69-8BA7-770F7E2BB047} (2-D image filter)\n"
        "    description: tga import filter\n"
        "    file masks: *.tga *.tgap\n"
        "    flags: 0x00000003\n"
        "    filter description: TARGA image\n";
    EXPECT_EQ(result.out, expected);
}

TEST(Zkimg, ModulesAsJson) {
    const auto result = RunZkimg({"modules", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string modulePath = "\"path\": \"" ZK_MODULE_PATH_BUILT "\"";
    EXPECT_NE(result.out.find(modulePath), std::string::npos) << result.out;
    // The pieces are looked for one by one, so the order of the keys is free. Flags are the plain
    // number 3 here, where the text form writes 0x00000003, and the list of problems has to be
    // present even when empty.
    for (const char* part : {"\"info\": 2", "\"canUnload\": true",
                             "\"classId\": \"{4E5684E0-4ECC-46F2-A120-8C4010770DCA}\"",
                             "\"fileMasks\": [\"*.tga\", \"*.tgap\"]", "\"flags\": 3",
                             "\"filterDescription\": \"TARGA image\"", "\"problems\": []"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
    }
}

// ZK_MODULE_PATH comes first, and a module name found there hides the same
// name in the folders after it.
TEST(Zkimg, ModulePathComesFirstAndHidesLaterModulesOfTheSameName) {
    test::ScratchFolder first;
    // Hiding goes by file name, so the copy has to be called tga.zkm like the module it is to
    // hide.
    std::filesystem::copy_file(ZK_MODULE_PATH_BUILT, first / "tga.zkm");
    zkimg_test::RunOptions options;
    // The variable holds folders separated by colons. The first one does not exist, and the exit
    // code 0 below shows that a missing folder is passed over without a failure.
    options.environment = {{"ZK_MODULE_PATH", "/nonexistent:" + first.Path().string()}};
    const auto result =
        RunZkimg({"modules", "--module-dir",
                  std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string()},
                 options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The output has to begin with the path of the copy, and the path of the built module must not
    // appear anywhere in it.
    EXPECT_EQ(result.out.rfind((first / "tga.zkm").string() + "\n", 0), 0u) << result.out;
    EXPECT_EQ(result.out.find(ZK_MODULE_PATH_BUILT), std::string::npos) << result.out;
}

TEST(Zkimg, BrokenModuleIsReportedAndOthersStillServe) {
    test::ScratchFolder folder;
    // The name makes the search pick the file up as a module, while its content is plain text that
    // cannot be loaded.
    test::WriteFileBytes(folder / "broken.zkm", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    zkimg_test::RunOptions options;
    options.environment = {{"ZK_MODULE_PATH", folder.Path().string()}};
    const auto result = RunZkimg({"modules"}, options);
    EXPECT_EQ(result.exitCode, 1);
    // Only the start of the warning is compared, since the reason after the path comes from the
    // system's loader. The exit code is 1 although another module is listed.
    EXPECT_EQ(
        result.err.rfind("zkimg: warning: cannot load " + (folder / "broken.zkm").string(), 0), 0u)
        << result.err;
    EXPECT_NE(result.out.find(ZK_MODULE_PATH_BUILT), std::string::npos)
        << result.out;  // found beside zkimg
    EXPECT_NE(result.out.find("*.tga"), std::string::npos);
}

}  // namespace
