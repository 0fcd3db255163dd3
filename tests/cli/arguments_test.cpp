// The command line: what each command accepts, and every form of usage error.
#include "options/arguments.h"

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace {

using zkimg::Command;
using zkimg::ParseArguments;

// Builds the argument list without a program name, so the first word may already be the job. The
// same helper writes the expected file lists.
std::vector<std::string> Words(std::initializer_list<const char*> words) {
    return {words.begin(), words.end()};
}

TEST(Arguments, SingleConversionTakesInputAndOutput) {
    const auto parsed = ParseArguments(Words({"convert", "in.tga", "out.png"}));
    ASSERT_EQ(parsed.usageError, "");
    EXPECT_EQ(parsed.arguments.command, Command::Convert);
    EXPECT_EQ(parsed.arguments.files, Words({"in.tga", "out.png"}));
    // An unset output folder is what marks the two files as one input and one output; with -o,
    // every file is an input.
    EXPECT_FALSE(parsed.arguments.outputDir);
}

TEST(Arguments, BatchConversionTakesFolderFormatThreadsAndInputs) {
    const auto parsed =
        ParseArguments(Words({"convert", "-o", "out", "--to", ".PNG", "-j4", "a.tga", "b.tga"}));
    // Ends the test before the optionals below are dereferenced, since after a usage error they
    // may hold nothing.
    ASSERT_EQ(parsed.usageError, "");
    EXPECT_EQ(*parsed.arguments.outputDir, "out");
    // The leading dot of ".PNG" is dropped and the letter case is kept.
    EXPECT_EQ(*parsed.arguments.toExtension, "PNG");
    EXPECT_EQ(parsed.arguments.jobs, 4u);
    EXPECT_EQ(parsed.arguments.files, Words({"a.tga", "b.tga"}));
}

// Without -j the run takes every core it may use; the job finds how many.
TEST(Arguments, ThreadsDefaultToTheCoresAndPngLevelToSix) {
    // The 0 means that no count was given. It cannot be confused with a user's choice, because "-j
    // 0" is a usage error; Resolve later puts the number of cores in its place.
    const auto plain = ParseArguments(Words({"convert", "a.tga", "b.png"}));
    EXPECT_EQ(plain.arguments.jobs, 0u);
    EXPECT_EQ(plain.arguments.pngLevel, 6);
    // Both values are the highest accepted: UsageErrors shows level 10 and 129 threads refused.
    // The words also cover a value joined with "=" and one given as the next word.
    const auto given =
        ParseArguments(Words({"convert", "--png-level=9", "-j", "128", "a.tga", "b.png"}));
    ASSERT_EQ(given.usageError, "");
    EXPECT_EQ(given.arguments.pngLevel, 9);
    EXPECT_EQ(given.arguments.jobs, 128u);
}

TEST(Arguments, GlobalOptionsGoBeforeOrAfterTheJob) {
    // The two lists say the same thing, once with the options first and separate values, once with
    // the options last and joined values, and must parse alike.
    for (const auto& words :
         {Words({"--max-image-bytes", "64M", "--module-dir", "m", "info", "a.tga"}),
          Words({"info", "a.tga", "--max-image-bytes=64M", "--module-dir=m"})}) {
        const auto parsed = ParseArguments(words);
        ASSERT_EQ(parsed.usageError, "");
        // M counts in units of 1024 x 1024, so 64M is 67108864 bytes.
        EXPECT_EQ(*parsed.arguments.maxImageBytes, 64u << 20);
        EXPECT_EQ(*parsed.arguments.moduleDir, "m");
        EXPECT_EQ(parsed.arguments.files, Words({"a.tga"}));
    }
}

TEST(Arguments, DoubleDashEndsOptions) {
    // Without the "--" the file name would be read as options because of its leading dash. The
    // "--" itself does not end up among the files.
    const auto parsed = ParseArguments(Words({"info", "--", "-odd.tga"}));
    ASSERT_EQ(parsed.usageError, "");
    EXPECT_EQ(parsed.arguments.files, Words({"-odd.tga"}));
}

TEST(Arguments, FlagsAloneOrTogetherAndTheLaterOfNoClobberAndInteractive) {
    using zkimg::ExistingOutput;
    using zkimg::Verbosity;
    // The rows cover short flags packed into one word (-rvn is -r, -v and -n) and pairs that
    // contradict each other, where the later one wins: -n then -i gives Ask, --quiet then
    // --verbose gives Verbose. The last row also shows that existing files are replaced unless a
    // flag says otherwise.
    const struct {
        std::vector<std::string> words;
        bool recursive;
        Verbosity verbosity;
        ExistingOutput existing;
    } cases[] = {
        {Words({"convert", "-rvn", "-o", "o", "--to", "png", "d"}), true, Verbosity::Verbose,
         ExistingOutput::Keep},
        {Words({"convert", "-n", "-i", "-q", "a.tga", "b.png"}), false, Verbosity::Quiet,
         ExistingOutput::Ask},
        {Words({"convert", "--interactive", "--no-clobber", "a.tga", "b.png"}), false,
         Verbosity::Normal, ExistingOutput::Keep},
        {Words({"info", "--recursive", "--quiet", "--verbose", "d"}), true, Verbosity::Verbose,
         ExistingOutput::Replace},
    };
    for (const auto& c : cases) {
        // Adds the words of the row to every failure below, which would otherwise not tell which
        // row it came from.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const auto parsed = ParseArguments(c.words);
        ASSERT_EQ(parsed.usageError, "");
        EXPECT_EQ(parsed.arguments.recursive, c.recursive);
        EXPECT_EQ(parsed.arguments.verbosity, c.verbosity);
        EXPECT_EQ(parsed.arguments.existing, c.existing);
    }
    // Standard input and output, with --to naming the format of "-".
    const auto piped = ParseArguments(Words({"convert", "-", "--to", "png", "-"}));
    ASSERT_EQ(piped.usageError, "");
    // The parser keeps "-" as an ordinary entry, here in both places; its position tells input
    // from output.
    EXPECT_EQ(piped.arguments.files, Words({"-", "-"}));
    EXPECT_EQ(*piped.arguments.toExtension, "png");
}

TEST(Arguments, HelpAndVersionNeedNoJob) {
    EXPECT_EQ(ParseArguments(Words({"--help"})).arguments.command, Command::Help);
    // Help wins over the missing files: "convert" without any would otherwise be a usage error.
    EXPECT_EQ(ParseArguments(Words({"convert", "-h"})).arguments.command, Command::Help);
    EXPECT_EQ(ParseArguments(Words({"--version"})).arguments.command, Command::Version);
}

// Each row holds one command line that must be refused. Some rows depend on the order of checks:
// 99999999999999999999 is too large, but with an "x" behind it the complaint is that it is no byte
// count, so the form is judged before the size. Likewise "-rx" is not read as two flags, since x
// is not one, but as -r with a value it does not take.
TEST(Arguments, UsageErrors) {
    const struct {
        std::vector<std::string> words;
        const char* complaint;  // a part of the message
    } cases[] = {
        {Words({}), "no job"},
        {Words({"resize", "a.tga"}), "unknown job 'resize'"},
        {Words({"info", "--frobnicate", "a.tga"}), "unknown option '--frobnicate'"},
        {Words({"info"}), "at least one file"},
        {Words({"modules", "a.tga"}), "modules takes no files"},
        {Words({"convert", "a.tga"}), "an input and an output"},
        {Words({"convert", "a.tga", "b.png", "c.png"}), "an input and an output"},
        {Words({"convert", "-o", "out", "a.tga"}), "needs --to"},
        {Words({"convert", "--to", "png", "a.tga"}), "an input and an output"},
        {Words({"convert", "--to", "png", "a.tga", "b.png"}),
         "names the format of standard output"},
        {Words({"convert", "a.tga", "-"}), "name the format of standard output with --to"},
        {Words({"convert", "-r", "dir", "out"}), "convert -r needs -o DIR"},
        {Words({"convert", "-o", "out", "--to", "png", "a.tga", "-"}),
         "cannot be one of the inputs"},
        {Words({"convert", "-i", "-", "out.png"}), "-i reads its answers from standard input"},
        {Words({"info", "-", "-"}), "read only once"},
        {Words({"info", "-n", "a.tga"}), "belong to the convert job"},
        {Words({"convert", "--decode", "a.tga", "b.png"}), "--decode belongs to the info job"},
        {Words({"modules", "-r"}), "-r belongs to the info and convert jobs"},
        {Words({"info", "-rx", "dir"}), "option -r takes no value"},
        {Words({"convert", "-o", "out", "--to", "png"}), "at least one input"},
        {Words({"convert", "-o"}), "-o needs a value"},
        {Words({"convert", "-o", "out", "--to", "png", "-j", "0", "a.tga"}), "thread count"},
        {Words({"convert", "-o", "out", "--to", "png", "-j", "many", "a.tga"}), "thread count"},
        {Words({"convert", "-o", "out", "--to", "png", "-j", "129", "a.tga"}), "thread count"},
        {Words({"info", "-j", "2", "a.tga"}), "belong to the convert job"},
        {Words({"convert", "--png-level", "10", "a.tga", "b.png"}), "level from 0 to 9"},
        {Words({"convert", "--png-level=", "a.tga", "b.png"}), "level from 0 to 9"},
        {Words({"convert", "--png-level", "-1", "a.tga", "b.png"}), "level from 0 to 9"},
        {Words({"info", "--png-level", "9", "a.tga"}), "belong to the convert job"},
        {Words({"convert", "--json", "a.tga", "b.png"}), "--json"},
        {Words({"info", "--max-image-bytes", "lots", "a.tga"}), "not a byte count"},
        {Words({"info", "--max-image-bytes", "99999999999G", "a.tga"}),
         "'99999999999G' is too large (more than 16 EiB)"},
        {Words({"info", "--max-image-bytes", "99999999999999999999", "a.tga"}), "is too large"},
        {Words({"info", "--max-image-bytes", "99999999999999999999x", "a.tga"}),
         "not a byte count"},
        {Words({"info", "--max-image-bytes"}), "needs a value"},
        {Words({"info", "--json=yes", "a.tga"}), "takes no value"},
        {Words({"info", "--max-memory", "4G", "a.tga"}), "belong to the convert job"},
        {Words({"convert", "--max-memory", "much", "a.tga", "b.png"}), "not a byte count"},
        // Below the default image byte limit of 1 GiB, or the one given.
        {Words({"convert", "--max-memory", "512M", "a.tga", "b.png"}),
         "--max-memory: 536870912 bytes is less than the image byte limit of 1073741824 bytes "
         "(--max-image-bytes, by default), which one image may take; lower --max-image-bytes "
         "too"},
        {Words({"convert", "--max-memory=2G", "--max-image-bytes=3G", "a.tga", "b.png"}),
         "less than the image byte limit of 3221225472 bytes (--max-image-bytes)"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseArguments(c.words);
        // A message that contains the expected part passes, so wording around it may change. A
        // line wrongly accepted leaves the error empty, which contains none of the parts and
        // fails. Being an EXPECT, it lets the remaining rows run.
        EXPECT_NE(parsed.usageError.find(c.complaint), std::string::npos)
            << "words: " << ::testing::PrintToString(c.words) << "\nerror: " << parsed.usageError;
    }
}

// The whole message for each group of options given to a command that does
// not take them, and which of several mistakes is told.
TEST(Arguments, OptionsOfAnotherCommandAreNamedWithTheirGroup) {
    // The last rows break several rules at once and fix which is told. For "modules --decode -n
    // --jobs 2" it is the group of --jobs; without --jobs it is the group of -n, ahead of
    // --decode. Repeated standard input comes after the -n group but before --json. Reordering the
    // parser's checks changes these answers.
    const struct {
        std::vector<std::string> words;
        const char* error;
    } cases[] = {
        {Words({"info", "--to=png", "a.tga"}),
         "-o, --to, -j, --png-level and --max-memory belong to the convert job"},
        {Words({"info", "--force", "a.tga"}), "-n, -i and --force belong to the convert job"},
        {Words({"modules", "--decode"}), "--decode belongs to the info job"},
        {Words({"modules", "--recursive"}), "-r belongs to the info and convert jobs"},
        {Words({"convert", "--json", "a.tga", "b.png"}),
         "--json belongs to the modules and info jobs"},
        {Words({"modules", "--decode", "-n", "--jobs", "2"}),
         "-o, --to, -j, --png-level and --max-memory belong to the convert job"},
        {Words({"modules", "--decode", "-n"}), "-n, -i and --force belong to the convert job"},
        {Words({"convert", "--json", "-", "-", "-"}), "standard input (-) can be read only once"},
        {Words({"info", "-n", "-", "-"}), "-n, -i and --force belong to the convert job"},
    };
    for (const auto& c : cases) {
        // Compared whole, because the message has to list the entire group and not just the option
        // that was typed.
        EXPECT_EQ(ParseArguments(c.words).usageError, c.error) << ::testing::PrintToString(c.words);
    }
}

// The budget is what --max-memory says, or 2 GiB, never below the image
// byte limit.
TEST(Settings, MemoryBudget) {
    // In the second row no budget is given, and the 3 GiB image limit lifts the 2 GiB default to 3
    // GiB. In the third the budget equals the image limit, the lowest value allowed, and is taken
    // although it lies under the default.
    const struct {
        std::vector<std::string> words;
        std::uint64_t bytes;
    } cases[] = {
        {Words({"convert", "a.tga", "b.png"}), std::uint64_t{2} << 30},
        {Words({"convert", "--max-image-bytes", "3G", "a.tga", "b.png"}), std::uint64_t{3} << 30},
        {Words({"convert", "--max-image-bytes", "64M", "--max-memory", "64M", "a.tga", "b.png"}),
         std::uint64_t{64} << 20},
        {Words({"convert", "--max-memory=5G", "a.tga", "b.png"}), std::uint64_t{5} << 30},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseArguments(c.words);
        ASSERT_EQ(parsed.usageError, "") << ::testing::PrintToString(c.words);
        // The core count is a fixed 4, since the test looks at the memory budget alone.
        EXPECT_EQ(zkimg::Resolve(parsed.arguments, 4).memoryBytes, c.bytes)
            << ::testing::PrintToString(c.words);
    }
}

// -j given is taken as it is; without it, every core the process may use,
// within the most -j accepts.
TEST(Settings, ThreadsComeFromTheCoresUnlessGiven) {
    // The core count is part of each row and handed to Resolve, so the result does not depend on
    // the machine running the test. The limit applies to the default, where 1000 cores give
    // kMaxJobs, while 12 threads asked for on 2 cores stay 12.
    const struct {
        std::vector<std::string> words;
        unsigned cores;
        unsigned threads;
    } cases[] = {
        {Words({"convert", "a.tga", "b.png"}), 6, 6},
        {Words({"convert", "a.tga", "b.png"}), 1000, zkimg::kMaxJobs},
        {Words({"convert", "-j", "3", "a.tga", "b.png"}), 6, 3},
        {Words({"convert", "-j", "12", "a.tga", "b.png"}), 2, 12},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseArguments(c.words);
        ASSERT_EQ(parsed.usageError, "") << ::testing::PrintToString(c.words);
        EXPECT_EQ(zkimg::Resolve(parsed.arguments, c.cores).threads, c.threads)
            << ::testing::PrintToString(c.words) << " on " << c.cores << " cores";
    }
}

// The edge is 2 to the power of 64. 18446744073709551615 is the last number that fits and the next
// one is refused. In 17179869184G the digits fit by themselves, but times 2 to the power of 30
// they make exactly 2 to the power of 64, so the overflow has to be noticed in the multiplication.
TEST(Arguments, ByteCounts) {
    const struct {
        const char* text;
        // Empty stands for malformed and for too large alike, while 0 is a valid count and must
        // stay distinct from it. The separate messages for the two cases are seen in UsageErrors.
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"0", 0},
        {"1073741824", std::uint64_t{1} << 30},
        {"512k", 512u << 10},
        {"64M", 64u << 20},
        {"2G", std::uint64_t{2} << 30},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"17179869184G", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"-1", std::nullopt},
        {"12MB", std::nullopt},
        {"1.5G", std::nullopt},
    };
    // Comparing the optionals themselves covers both kinds of row: an empty one equals
    // std::nullopt, and a filled one must hold the same number.
    for (const auto& c : cases) EXPECT_EQ(zkimg::ParseByteCount(c.text), c.bytes) << c.text;
}

}  // namespace
