// The documents made from the option table match it, and the completions
// complete what zkimg takes.
#include "options/option_docs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <utility>

#include "formats/registry.h"
#include "modules/module_catalog.h"
#include "options/options.h"
#include "run_zkimg.h"

namespace {

using zkimg_test::RunShell;

const std::filesystem::path kSource = ZK_TEST_SOURCE_DIR;
constexpr const char* kRegenerate =
    "\nThe file differs from the option table: run "
    "`cmake --build --preset release --target update_zkimg_docs` and commit the result.";

std::vector<std::string> BuiltFormats() {
    zkimg::ModuleCatalog catalog;
    catalog.Load({std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string()});
    return zkimg::OutputExtensions(catalog);
}

TEST(OptionDocs, CheckedInFilesMatchTheTable) {
    const auto formats = BuiltFormats();
    EXPECT_EQ(test::ReadTextFile(kSource / "cli/completions/zkimg.bash"),
              zkimg::BashCompletion(formats))
        << kRegenerate;
    EXPECT_EQ(test::ReadTextFile(kSource / "cli/completions/_zkimg"), zkimg::ZshCompletion(formats))
        << kRegenerate;
    const auto manOptions = zkimg::TextBetween(test::ReadTextFile(kSource / "cli/zkimg.1.in"),
                                               zkimg::kManOptionsBegin, zkimg::kManOptionsEnd);
    ASSERT_TRUE(manOptions) << "cli/zkimg.1.in lacks the marks around its option list";
    EXPECT_EQ(*manOptions, zkimg::ManPageOptions()) << kRegenerate;
}

// How a hand-written Markdown option table differs from the option table:
// the rows whose first cell begins with "`-" must name every option, and no
// spelling the table lacks, with the table's value name where one is shown
// ("`-o DIR`"). Empty when they agree.
std::vector<std::string> HandTableDrift(const std::string& document) {
    std::map<std::string, std::string> known;  // spelling -> value name
    for (const zkimg::OptionSpec& option : zkimg::Options()) {
        const std::string value = option.value ? option.value : "";
        known[option.name] = value;
        if (option.letter != 0) known[std::string("-") + option.letter] = value;
    }
    std::set<std::string> named;
    std::vector<std::string> drift;
    std::istringstream lines(document);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `-", 0) != 0) continue;
        const std::string cell = line.substr(2, line.find(" |", 2) - 2);
        for (auto open = cell.find('`'); open != std::string::npos;
             open = cell.find('`', cell.find('`', open + 1) + 1)) {
            const auto close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string code = cell.substr(open + 1, close - open - 1);  // "-o DIR"
            const std::string spelling = code.substr(0, code.find(' '));
            const std::string value =
                code.find(' ') == std::string::npos ? "" : code.substr(code.find(' ') + 1);
            const auto entry = known.find(spelling);
            if (entry == known.end()) {
                drift.push_back("names " + spelling + ", which zkimg does not take");
            } else if (!value.empty() && entry->second != value) {
                drift.push_back("gives " + spelling + " the value '" + value + "', not '" +
                                entry->second + "'");
            }
            named.insert(spelling);
        }
    }
    for (const auto& [spelling, value] : known) {
        if (named.count(spelling) == 0) drift.push_back("does not name " + spelling);
    }
    return drift;
}

TEST(OptionDocs, HandTableDriftIsFound) {
    std::string table = "| Option | What it does |\n|---|---|\n";
    for (const zkimg::OptionSpec& option : zkimg::Options()) {
        std::string cell;
        if (option.letter != 0) cell += std::string("`-") + option.letter + "`, ";
        cell += std::string("`") + option.name +
                (option.value ? std::string(" ") + option.value : "") + "`";
        table += "| " + cell + " | text |\n";
    }
    EXPECT_EQ(HandTableDrift(table), std::vector<std::string>{});
    EXPECT_EQ(HandTableDrift(table + "| `--frobnicate` | gone |\n"),
              std::vector<std::string>{"names --frobnicate, which zkimg does not take"});
    EXPECT_EQ(HandTableDrift(table + "| `--to FORMAT` | renamed |\n"),
              std::vector<std::string>{"gives --to the value 'FORMAT', not 'EXT'"});
    const std::string withoutForce = std::regex_replace(table, std::regex(".*`--force`.*\n"), "");
    EXPECT_EQ(HandTableDrift(withoutForce), std::vector<std::string>{"does not name --force"});
}

// docs/zkimg.md holds the option table made from the table between its
// marks, or one of its own that names the same options.
TEST(OptionDocs, DocumentOptionTableMatchesTheTable) {
    const auto path = kSource / "docs/zkimg.md";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no docs/zkimg.md";
    const std::string document = test::ReadTextFile(path);
    const auto table =
        zkimg::TextBetween(document, zkimg::kMarkdownOptionsBegin, zkimg::kMarkdownOptionsEnd);
    if (table) {
        EXPECT_EQ(*table, zkimg::MarkdownOptions()) << kRegenerate;
    } else {
        EXPECT_EQ(HandTableDrift(document), std::vector<std::string>{})
            << "docs/zkimg.md's option table differs from zkimg's";
    }
}

// Rows added to the table must keep the parser and the messages sound.
TEST(OptionDocs, TableIsConsistent) {
    std::set<std::string> spellings;
    for (const zkimg::OptionSpec& option : zkimg::Options()) {
        SCOPED_TRACE(option.name);
        EXPECT_TRUE(spellings.insert(option.name).second) << "spelled twice";
        if (option.letter != 0) {
            EXPECT_TRUE(spellings.insert(std::string("-") + option.letter).second);
        }
        EXPECT_EQ(option.value != nullptr, option.valueKind != zkimg::ValueKind::None);
        EXPECT_NE(option.commands & zkimg::kEveryCommand, 0u);
        // The options of a group are told together, so they belong to the
        // same commands.
        for (const zkimg::OptionSpec& other : zkimg::Options()) {
            if (other.group == option.group) {
                EXPECT_EQ(other.commands, option.commands) << other.name;
            }
        }
    }
}

// What bash offers for a command line, from the checked-in script; the
// last word is the one being completed, split as bash splits it.
std::string BashCompletes(const std::filesystem::path& folder,
                          const std::vector<std::string>& words) {
    std::string script = "source '" + (kSource / "cli/completions/zkimg.bash").string() +
                         "' || exit 3\n"
                         "[[ $(complete -p zkimg) == 'complete -F _zkimg zkimg' ]] || exit 4\n"
                         "COMP_WORDS=(";
    for (const std::string& word : words) script += " '" + word + "'";
    script +=
        " )\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_zkimg\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd ' '\n";
    test::ProcessOptions options;
    options.workDir = folder;
    const auto result = RunShell(script, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out.empty() ? "" : result.out.substr(0, result.out.size() - 1);
}

TEST(OptionDocs, BashCompletesCommandsOptionsFormatsAndFiles) {
    test::ScratchFolder folder;
    for (const char* name : {"a.tga", "b.png", "--dash.tga"})
        test::WriteFileBytes(folder / name, {});
    std::filesystem::create_directory(folder / "sub");
    const struct {
        std::vector<std::string> words;
        const char* offered;
    } cases[] = {
        {{"zkimg", ""}, "convert info modules"},
        {{"zkimg", "c"}, "convert"},
        // Options and their values before the command are passed over.
        {{"zkimg", "-v", "--module-dir", "m", "--to", "=", "png", "i"}, "info"},
        {{"zkimg", "convert", "--to", ""}, "pam png tga tgap"},
        {{"zkimg", "convert", "--to", "=", "p"}, "pam png"},
        {{"zkimg", "convert", "--to", "="}, "pam png tga tgap"},
        {{"zkimg", "convert", "-j", ""}, ""},
        {{"zkimg", "convert", "-o", ""}, "sub"},
        // Only the options the command takes.
        {{"zkimg", "info", "--d"}, "--decode"},
        {{"zkimg", "modules", "--d"}, ""},
        {{"zkimg", "--d"}, "--decode"},
        {{"zkimg", "convert", "a.tga", "--no"}, "--no-clobber"},
        {{"zkimg", "info", "-r", "a"}, "a.tga"},
        {{"zkimg", "modules", ""}, ""},
        // After --, a word that begins with - is a file.
        {{"zkimg", "info", "--", "--d"}, "--dash.tga"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(BashCompletes(folder.Path(), c.words), c.offered);
    }
}

TEST(OptionDocs, ZshCompletionParses) {
    if (RunShell("command -v zsh").exitCode != 0) GTEST_SKIP() << "no zsh";
    const auto result = RunShell("zsh -n '" + (kSource / "cli/completions/_zkimg").string() + "'");
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace
