// Parses zkimg's command line. Only the form is checked here; whether the
// files and extensions make sense is the commands' business.
#include "options/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>

#include "basics/text.h"
#include "zkcore/image.h"

namespace zkimg {
namespace {

// Turns the words of the command line into an Arguments value or one usage error, and reads byte
// counts such as "64M". Parser::Run walks the words once and takes each as the end marker, a
// bundle of flags, an option, the command or a file. Options are looked up in the Options() table,
// and the row's take function is handed the value together with the arguments and the error text.
// Rules that need the whole line wait for CheckCommand, which runs after the walk and only when it
// met no error. The steps share index_, which moves on when an option uses up the next word, and
// error_, which stops the walk.
struct OptionWord {
    std::string name;                  // "--to", "-j"
    std::optional<std::string> value;  // given as "--to=png" or "-j4"
};

OptionWord SplitOption(const std::string& word) {
    if (word.rfind("--", 0) == 0) {
        // Only the first "=" splits, so "--to=a=b" has the value "a=b". "--to=" has an empty
        // value, which is not the same as none: ValueOf then does not read the next word.
        const auto equals = word.find('=');
        if (equals != std::string::npos) return {word.substr(0, equals), word.substr(equals + 1)};
        return {word, std::nullopt};
    }
    // An "=" after a single letter is not a separator: "-j=4" becomes "-j" with the value "=4".
    if (word.size() > 2) return {word.substr(0, 2), word.substr(2)};  // -j4, -oDIR
    return {word, std::nullopt};
}

std::optional<Command> CommandNamed(const std::string& name) {
    for (const CommandSpec& spec : Commands()) {
        if (name == spec.name) return spec.command;
    }
    return std::nullopt;
}

// The pointer leads into the table and is kept in given_ until the line is checked, so Options()
// must hand out storage that outlives the parser. A letter of 0 marks an option that has only its
// long name.
const OptionSpec* OptionNamed(const std::string& name) {
    for (const OptionSpec& option : Options()) {
        if (name == option.name) return &option;
        if (option.letter != 0 && name.size() == 2 && name[0] == '-' && name[1] == option.letter)
            return &option;
    }
    return nullptr;
}

// Single-letter flags that may be written together: -rv, -nq. -h answers
// on its own and stays out.
bool IsFlagBundle(const std::string& word) {
    if (word.size() < 3 || word[0] != '-' || word[1] == '-') return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
        const OptionSpec* option = OptionNamed(std::string("-") + word[i]);
        // One letter that is unknown, takes a value or stands alone makes the whole word no
        // bundle, and Run then gives it to SplitOption. That keeps "-j4" one option with a value.
        // "-rj4" becomes "-r" with the value "j4", which TakeOption refuses because -r takes none.
        if (!option || option->value || option->group == OptionGroup::Standalone) return false;
    }
    return true;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& words) : words_(words) {}

    ParseResult Run() {
        bool optionsEnded = false;
        // index_ is a member because ValueOf moves it past a value. The test of error_ ends the
        // walk at the first problem, so a later one cannot replace its message.
        for (index_ = 0; index_ < words_.size() && error_.empty(); ++index_) {
            const std::string& word = words_[index_];
            // Only the first "--" is dropped. After it a word is the command if none was named
            // yet, otherwise a file, even when it begins with a dash.
            if (!optionsEnded && word == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && IsFlagBundle(word)) {
                for (std::size_t i = 1; i < word.size() && error_.empty(); ++i)
                    TakeOption({std::string("-") + word[i], std::nullopt});
            } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
                TakeOption(SplitOption(word));
            } else if (!commandNamed_) {
                TakeCommand(word);
            } else {
                result_.arguments.files.push_back(word);
            }
        }
        if (error_.empty()) CheckCommand();
        // On an error the arguments still hold what was read before it, so callers must look at
        // usageError first.
        result_.usageError = error_;
        return result_;
    }

private:
    void TakeCommand(const std::string& word) {
        // Set even for an unknown word, and kept apart from arguments.command, which an option may
        // have filled in already.
        commandNamed_ = true;
        const auto command = CommandNamed(word);
        if (!command) {
            error_ = "unknown job '" + word + "'";
            return;
        }
        // At this point the command can differ from None only through an option's take function.
        // That choice stands, and the word is merely checked to be a known command.
        if (result_.arguments.command == Command::None) result_.arguments.command = *command;
    }

    // The value of an option that needs one: attached, or the next word.
    std::optional<std::string> ValueOf(const OptionWord& option) {
        if (option.value) return option.value;
        // The next word is taken whatever it looks like: in "-o --json" the folder is "--json".
        // Moving index_ keeps Run from reading the word a second time.
        if (index_ + 1 < words_.size()) return words_[++index_];
        error_ = "option " + option.name + " needs a value";
        return std::nullopt;
    }

    void TakeOption(const OptionWord& word) {
        const OptionSpec* option = OptionNamed(word.name);
        if (!option) {
            error_ = "unknown option '" + word.name + "'";
            return;
        }
        if (!option->value && word.value) {
            error_ = "option " + word.name + " takes no value";
            return;
        }
        std::string value;
        if (option->value) {
            const auto given = ValueOf(word);
            if (!given) return;
            value = *given;
        }
        // Recorded once for each use, before the value is judged; CheckOptionsBelong later
        // compares these rows with the command, which may come after the option on the line.
        given_.push_back(option);
        // The name goes along as it was typed, so that a message can say "-o" or "--output-dir" as
        // the user did.
        OptionUse use{result_.arguments, word.name, value, error_};
        option->take(use);
    }

    // The options of the groups from `first` to `last` given to a command
    // that does not take them, told a group at a time: "-n, -i and --force belong
    // to the convert job".
    bool CheckOptionsBelong(OptionGroup first, OptionGroup last) {
        const Arguments& a = result_.arguments;
        // Stays 0 for a command that has no row in Commands(); every given option in the range
        // then counts as misplaced.
        unsigned taker = 0;
        for (const CommandSpec& spec : Commands()) {
            if (spec.command == a.command) taker = spec.bit;
        }
        const OptionGroup* misplaced = nullptr;
        for (const OptionSpec* option : given_) {
            if (option->group < first || option->group > last) continue;
            // Keeps the misplaced option of the lowest group, whatever the order on the line, so
            // the same mistakes give the same message.
            if ((option->commands & taker) == 0 && (!misplaced || option->group < *misplaced))
                misplaced = &option->group;
        }
        if (!misplaced) return true;
        std::vector<std::string> names;
        unsigned commands = 0;
        // Names the whole group, not just the options that were given. The mask comes from the
        // last row seen, so the options of one group must share the same commands.
        for (const OptionSpec& option : Options()) {
            if (option.group != *misplaced) continue;
            names.push_back(option.letter ? std::string("-") + option.letter : option.name);
            commands = option.commands;
        }
        error_ += JoinWithAnd(names);
        error_ += names.size() == 1 ? " belongs to the " : " belong to the ";
        error_ += CommandList(commands);
        // Clearing the lowest set bit leaves 0 when there was just one: 0b010 & 0b001 is 0, so
        // "job", while 0b110 & 0b101 is 0b100, so "jobs".
        error_ += (commands & (commands - 1)) == 0 ? " job" : " jobs";
        return false;
    }

    // What each command accepts, once the whole line is read.
    void CheckCommand() {
        Arguments& a = result_.arguments;
        // Help and version accept any files and options beside them, so none of the checks below
        // apply.
        if (a.command == Command::Help || a.command == Command::Version) return;
        if (a.command == Command::None) {
            error_ = "no job given";
            return;
        }
        // The groups from --json on are told after a second standard input.
        if (!CheckOptionsBelong(OptionGroup::Batch, OptionGroup::Walk)) return;
        // A budget below the image byte limit could not hold the largest
        // image it lets through; raising it quietly would break the bound
        // the user asked for.
        const std::uint64_t imageBytes = a.maxImageBytes.value_or(zk::kDefaultImageByteLimit);
        // Equal values pass: the budget then holds exactly one image of the largest size.
        if (a.maxMemory && *a.maxMemory < imageBytes) {
            error_ = "--max-memory: " + std::to_string(*a.maxMemory) +
                     " bytes is less than the image byte limit of " + std::to_string(imageBytes) +
                     " bytes (--max-image-bytes" + (a.maxImageBytes ? "" : ", by default") +
                     "), which one image may take; lower --max-image-bytes too";
            return;
        }
        // convert may have "-" twice, as in "convert - -", where the first is standard input and
        // the second standard output. With -o both would be inputs; CheckConvert refuses that.
        if (std::count(a.files.begin(), a.files.end(), "-") >
            (a.command == Command::Convert ? 2 : 1)) {
            error_ = "standard input (-) can be read only once";
            return;
        }
        if (!CheckOptionsBelong(OptionGroup::Json, OptionGroup::Standalone)) return;
        switch (a.command) {
        case Command::Modules:
            if (!a.files.empty()) error_ = "modules takes no files";
            break;
        case Command::Info:
            if (a.files.empty()) error_ = "info needs at least one file";
            break;
        case Command::Convert: CheckConvert(); break;
        default: break;
        }
    }

    // The conditions form one chain, so the first that holds gives the message, and later ones may
    // rely on the earlier ones having failed.
    void CheckConvert() {
        Arguments& a = result_.arguments;
        // With -o every file is an input, so any "-" counts; without it only the first file does,
        // and "convert a.tga -" reads no standard input. front() is reached only after find met a
        // "-", so the list is not empty there.
        const bool readsStandardInput =
            std::find(a.files.begin(), a.files.end(), "-") != a.files.end() &&
            (a.outputDir || a.files.front() == "-");
        if (a.outputDir && !a.toExtension) {
            error_ = "convert -o DIR needs --to EXTENSION";
        } else if (a.outputDir && a.files.empty()) {
            error_ = "convert -o DIR --to EXTENSION needs at least one input";
        } else if (a.outputDir && readsStandardInput) {
            error_ =
                "standard input (-) cannot be one of the inputs of -o DIR; convert - OUT reads it";
        } else if (!a.outputDir && a.recursive) {
            error_ = "convert -r needs -o DIR --to EXTENSION";
        } else if (!a.outputDir && a.files.size() != 2) {
            error_ = "convert needs an input and an output (or -o DIR --to EXTENSION INPUT...)";
        } else if (!a.outputDir && a.files[1] == "-" && !a.toExtension) {
            error_ = "convert IN -: name the format of standard output with --to EXTENSION";
        } else if (!a.outputDir && a.toExtension && a.files[1] != "-") {
            error_ =
                "convert --to names the format of standard output (-) or of the files in -o "
                "DIR; OUT's extension names its own";
        } else if (a.existing == ExistingOutput::Ask && readsStandardInput) {
            error_ = "-i reads its answers from standard input, which holds the image here";
        }
    }

    const std::vector<std::string>& words_;
    std::size_t index_ = 0;
    bool commandNamed_ = false;
    // Each option as it was given, for CheckOptionsBelong.
    std::vector<const OptionSpec*> given_;
    std::string error_;
    ParseResult result_;
};

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& words) { return Parser(words).Run(); }

namespace {

enum class ByteCountForm { Sound, Malformed, TooLarge };

// Reads digits with an optional k, m or g in either case: "64M" gives 64 << 20, or 67108864.
// `bytes` is written only when the result is Sound.
ByteCountForm ReadByteCount(const std::string& text, std::uint64_t& bytes) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    bool tooLarge = false;  // kept on reading, so "99999999999999999999x" is malformed
    std::size_t i = 0;
    // isdigit is undefined for negative values other than EOF, which a plain char above 127 may
    // be; hence the cast.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying whether value * 10 + digit still fits. At 1844674407370955161 a
        // further 5 gives exactly the maximum and passes, while a 6 is too large. The value may
        // wrap afterwards, which is defined for unsigned numbers, and is then not used.
        if (value > (kMax - digit) / 10) tooLarge = true;
        value = value * 10 + digit;
    }
    // No digit at all: an empty text, a bare "M", or a sign or blank in front.
    if (i == 0) return ByteCountForm::Malformed;
    unsigned shift = 0;
    // Exactly one character may follow the digits, so "64MB" is malformed.
    if (i + 1 == text.size()) {
        switch (text[i]) {
        case 'k':
        case 'K': shift = 10; break;
        case 'm':
        case 'M': shift = 20; break;
        case 'g':
        case 'G': shift = 30; break;
        default: return ByteCountForm::Malformed;
        }
    } else if (i != text.size()) {
        return ByteCountForm::Malformed;
    }
    // Compares before shifting, since a shift would drop high bits silently. For G the limit is
    // 17179869183; one more would be 2^64.
    if (tooLarge || (shift != 0 && value > (kMax >> shift))) return ByteCountForm::TooLarge;
    bytes = value << shift;
    return ByteCountForm::Sound;
}

}  // namespace

// "0" is a sound count and gives 0, so callers must test the optional and not the number.
std::optional<std::uint64_t> ParseByteCount(const std::string& text) {
    std::uint64_t bytes = 0;
    if (ReadByteCount(text, bytes) != ByteCountForm::Sound) return std::nullopt;
    return bytes;
}

std::string ByteCountProblem(const std::string& text) {
    std::uint64_t bytes = 0;
    switch (ReadByteCount(text, bytes)) {
    case ByteCountForm::Sound: return "";
    case ByteCountForm::TooLarge: return "is too large (more than 16 EiB)";
    case ByteCountForm::Malformed: break;
    }
    return "is not a byte count";
}

// Only the option list comes from the table. The jobs and examples are written out here and have
// to be kept in step with Commands() by hand.
std::string UsageText() {
    return "usage: zkimg [OPTIONS] JOB [ARGS...]\n"
           "\n"
           "Jobs:\n"
           "  modules [--json]                  the modules found, their classes, masks and flags\n"
           "  info [--json] [--decode] [-r] FILE...\n"
           "                                    FILE: WIDTHxHEIGHT, one line a file;\n"
           "                                    --decode loads each and adds its format\n"
           "  convert IN OUT                    convert one file; the extensions (.tga, .png,\n"
           "                                    .pam for output) choose the formats\n"
           "  convert -o DIR --to EXT [-j N] [-r] IN...\n"
           "                                    convert many files into DIR, N at a time;\n"
           "                                    with -r, folders among IN are walked and\n"
           "                                    their relative paths kept under DIR\n"
           "\n"
           "A FILE, IN or OUT of - is standard input or output. Input is read whole\n"
           "and told by its content; the format of an output - is named with --to.\n"
           "\n"
           "Options:\n" +
           OptionsHelp() +
           "\n"
           "Flags combine (-rv), values may be attached (-j8, --to=png), and -- ends\n"
           "the options.\n"
           "\n"
           "Examples:\n"
           "  zkimg convert -r -j 8 -o png/ --to png textures/   a tree, 8 files at a time\n"
           "  zkimg info -r --json textures/                     sizes of a whole tree\n"
           "  zkimg info --decode a.tga                          a.tga: 640x480 Bgr24\n"
           "  zkimg convert in.tga --to png - > in.png           to standard output\n"
           "  cat in.tga | zkimg convert - out.png               from standard input\n"
           "  zkimg convert -n -o png/ --to png *.tga            keep what is there\n"
           "\n"
           "A batch ends with a summary line on standard error, and shows a progress line\n"
           "there while it runs when standard error is a terminal.\n"
           "Modules are looked for in $ZK_MODULE_PATH (colon-separated), then --module-dir,\n"
           "then <folder of zkimg>/../lib/zk/modules.\n"
           "Exit status: 0 success, 1 when any file failed, 2 on a usage error.\n";
}

std::string UsageHint() { return "usage: zkimg [OPTIONS] JOB [ARGS...]; zkimg --help for more\n"; }

}  // namespace zkimg
