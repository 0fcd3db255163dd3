// Parses zkimg's command line. Only the form is checked here; whether the
// files and extensions make sense is the jobs' business.
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

namespace zkimg {
namespace {

// One option word taken apart. No value means nothing was attached; "--to=" carries an empty
// string, which counts as given.
struct OptionWord {
    std::string name;                  // "--to", "-j"
    std::optional<std::string> value;  // given as "--to=png" or "-j4"
};

OptionWord SplitOption(const std::string& word) {
    if (word.rfind("--", 0) == 0) {
        const auto equals = word.find('=');
        // Only the first equals sign splits, so "--output-dir=a=b" names the folder "a=b".
        if (equals != std::string::npos) return {word.substr(0, equals), word.substr(equals + 1)};
        return {word, std::nullopt};
    }
    // Whatever follows the letter is its value. Bundles such as -rv do not arrive here, because
    // Run tests for them first.
    if (word.size() > 2) return {word.substr(0, 2), word.substr(2)};  // -j4, -oDIR
    return {word, std::nullopt};
}

std::optional<Job> JobNamed(const std::string& name) {
    if (name == "modules") return Job::Modules;
    if (name == "info") return Job::Info;
    if (name == "convert") return Job::Convert;
    // Help and Version have no word of their own; they are set by options only.
    return std::nullopt;
}

std::optional<unsigned> ParseJobCount(const std::string& text) {
    // Four digits at most keep the sum below 10000, so it cannot overflow before the range check.
    // "0008" is read as 8, "00008" is refused.
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned count = 0;
    for (const char c : text) {
        // Signs and spaces fail as well. The cast is needed because isdigit is undefined for
        // negative char values.
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    if (count == 0 || count > kMaxJobs) return std::nullopt;
    return count;
}

// Single-letter flags that may be written together: -rv, -nq.
bool IsFlagBundle(const std::string& word) {
    // A lone flag such as -v is left to SplitOption, which handles it just as well.
    if (word.size() < 3 || word[0] != '-' || word[1] == '-') return false;
    // One letter outside the set makes the whole word no bundle: "-rj4" is then split into -r with
    // the value "j4" and refused, since -r takes none.
    return word.find_first_not_of("rvqni", 1) == std::string::npos;
}

// Reads the line in one pass and then applies the rules that need all of it, because options may
// stand before the job or after its files. An object serves one Run: the result and the error
// build up in its members. The first error stops the reading and is the one reported.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& words) : words_(words) {}

    ParseResult Run() {
        bool optionsEnded = false;
        // index_ is a member so that ValueOf can consume the following word. For "-o out a.tga",
        // ValueOf moves it from 0 to 1 and the loop goes on at 2.
        for (index_ = 0; index_ < words_.size() && error_.empty(); ++index_) {
            const std::string& word = words_[index_];
            if (!optionsEnded && word == "--") {
                // Only the first "--" is dropped; a later one is taken as a job or file name.
                optionsEnded = true;
            } else if (!optionsEnded && IsFlagBundle(word)) {
                // Each letter is handled as if written alone, in order, so "-ni" ends as -i does.
                for (std::size_t i = 1; i < word.size() && error_.empty(); ++i)
                    TakeOption({std::string("-") + word[i], std::nullopt});
            } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
                // A lone "-" is too short for this branch and falls through to the file names,
                // where it stands for a standard stream.
                TakeOption(SplitOption(word));
            } else if (!jobNamed_) {
                TakeJob(word);
            } else {
                result_.arguments.files.push_back(word);
            }
        }
        // Skipped after an error, so that the message about the faulty word is not replaced by one
        // about the job.
        if (error_.empty()) CheckJob();
        result_.usageError = error_;
        return result_;
    }

private:
    void TakeJob(const std::string& word) {
        // Kept apart from the job itself, which --help or --version may have set already: the
        // first plain word is still the job's name and not a file.
        jobNamed_ = true;
        const auto job = JobNamed(word);
        if (!job) {
            error_ = "unknown job '" + word + "'";
            return;
        }
        // An earlier --help or --version wins, so "--help convert" stays Help. The word has been
        // checked all the same: "--help foo" is an unknown job.
        if (result_.arguments.job == Job::None) result_.arguments.job = *job;
    }

    // The value of an option that needs one: attached, or the next word.
    std::optional<std::string> ValueOf(const OptionWord& option) {
        if (option.value) return option.value;
        // The next word is taken whatever it looks like: "-o -r" names a folder "-r". When no word
        // is left, error_ is set, so callers need only skip an absent value.
        if (index_ + 1 < words_.size()) return words_[++index_];
        error_ = "option " + option.name + " needs a value";
        return std::nullopt;
    }

    void TakeOption(const OptionWord& option) {
        Arguments& a = result_.arguments;
        const std::string& name = option.name;
        // The options that take no value. A flag added to the chain below belongs here too, or a
        // value attached to it, as in "--json=x", would be ignored in silence.
        static const char* const kFlags[] = {"--help",    "-h",
                                             "--version", "--json",
                                             "-r",        "--recursive",
                                             "-v",        "--verbose",
                                             "-q",        "--quiet",
                                             "-n",        "--no-clobber",
                                             "-i",        "--interactive",
                                             "--force",   "--decode"};
        const bool isFlag =
            std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags);
        if (isFlag && option.value) {
            error_ = "option " + name + " takes no value";
            return;
        }
        if (name == "-r" || name == "--recursive") {
            a.recursive = true;
        } else if (name == "-v" || name == "--verbose") {
            // -v and -q write the same field, so the later one holds.
            a.verbosity = Verbosity::Verbose;
        } else if (name == "-q" || name == "--quiet") {
            a.verbosity = Verbosity::Quiet;
        } else if (name == "-n" || name == "--no-clobber") {
            // The later of -n and -i holds, as with mv.
            a.existing = ExistingOutput::Keep;
        } else if (name == "-i" || name == "--interactive") {
            a.existing = ExistingOutput::Ask;
        } else if (name == "--force") {
            a.force = true;
        } else if (name == "--decode") {
            a.decode = true;
        } else if (name == "--help" || name == "-h") {
            // Replaces a job already named, so "convert --help" shows the help.
            a.job = Job::Help;
        } else if (name == "--version") {
            // Help outranks Version in either order.
            if (a.job != Job::Help) a.job = Job::Version;
        } else if (name == "--json") {
            a.json = true;
            jsonGiven_ = true;
        } else if (name == "--module-dir") {
            // When the option is repeated, the last value holds.
            if (const auto value = ValueOf(option)) a.moduleDir = *value;
        } else if (name == "--max-image-bytes") {
            if (const auto value = ValueOf(option)) {
                a.maxImageBytes = ParseByteCount(*value);
                if (!a.maxImageBytes)
                    error_ = "--max-image-bytes: '" + *value + "' is not a byte count";
            }
        } else if (name == "-o" || name == "--output-dir") {
            if (const auto value = ValueOf(option)) a.outputDir = *value;
        } else if (name == "--to") {
            if (const auto value = ValueOf(option)) {
                std::string extension = *value;
                // One leading dot is dropped, so ".png" and "png" mean the same; a lone "."
                // becomes empty and is refused.
                if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
                if (extension.empty()) error_ = "--to needs an extension, such as png";
                a.toExtension = extension;
            }
        } else if (name == "-j" || name == "--jobs") {
            if (const auto value = ValueOf(option)) {
                const auto count = ParseJobCount(*value);
                if (!count) {
                    error_ = name + ": '" + *value + "' is not a thread count from 1 to " +
                             std::to_string(kMaxJobs);
                } else {
                    a.jobs = *count;
                    // Notes that the option was used, whatever its number, so that CheckJob can
                    // refuse it for other jobs.
                    jobsGiven_ = true;
                }
            }
        } else if (name == "--png-level") {
            if (const auto value = ValueOf(option)) {
                // Exactly one digit: "10" and "06" are both refused.
                if (value->size() == 1 && (*value)[0] >= '0' && (*value)[0] <= '9') {
                    a.pngLevel = (*value)[0] - '0';
                    pngLevelGiven_ = true;
                } else {
                    error_ = "--png-level: '" + *value + "' is not a level from 0 to 9";
                }
            }
        } else {
            error_ = "unknown option '" + name + "'";
        }
    }

    // What each job accepts, once the whole line is read.
    void CheckJob() {
        Arguments& a = result_.arguments;
        // Neither needs files or matching options, so the rules below are passed over.
        if (a.job == Job::Help || a.job == Job::Version) return;
        if (a.job == Job::None) {
            error_ = "no job given";
            return;
        }
        // The two optionals count as soon as they hold a value, even an empty one.
        const bool convertOptions = a.outputDir || a.toExtension || jobsGiven_ || pngLevelGiven_;
        if (a.job != Job::Convert && convertOptions) {
            error_ = "-o, --to, -j and --png-level belong to the convert job";
            return;
        }
        // Neither -n nor -i sets Replace, so another value shows that one of them was given.
        if (a.job != Job::Convert && (a.existing != ExistingOutput::Replace || a.force)) {
            error_ = "-n, -i and --force belong to the convert job";
            return;
        }
        if (a.job != Job::Info && a.decode) {
            error_ = "--decode belongs to the info job";
            return;
        }
        if (a.job == Job::Modules && a.recursive) {
            error_ = "-r belongs to the info and convert jobs";
            return;
        }
        // For convert the second "-" may be the output, as in "convert - -". With -o DIR even one
        // is refused later, in CheckConvert.
        if (std::count(a.files.begin(), a.files.end(), "-") > (a.job == Job::Convert ? 2 : 1)) {
            error_ = "standard input (-) can be read only once";
            return;
        }
        switch (a.job) {
        case Job::Modules:
            if (!a.files.empty()) error_ = "modules takes no files";
            break;
        case Job::Info:
            if (a.files.empty()) error_ = "info needs at least one file";
            break;
        case Job::Convert: CheckConvert(); break;
        // Help, Version and None have returned above.
        default: break;
        }
    }

    // Two forms are accepted: IN OUT, or -o DIR with --to and one or more inputs. The order of the
    // tests matters: the first that applies gives the message, and files[1] is read only after the
    // count has been found to be 2.
    void CheckConvert() {
        Arguments& a = result_.arguments;
        // With -o DIR all files are inputs, so a "-" anywhere counts; otherwise only the first
        // file is one. front() is reached only once find has met a "-", so the list is not empty
        // then.
        const bool readsStandardInput =
            std::find(a.files.begin(), a.files.end(), "-") != a.files.end() &&
            (a.outputDir || a.files.front() == "-");
        if (jsonGiven_) {
            error_ = "--json belongs to the modules and info jobs";
        } else if (a.outputDir && !a.toExtension) {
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
            // A "-" has no extension from which the format could be told.
            error_ = "convert IN -: name the format of standard output with --to EXTENSION";
        } else if (!a.outputDir && a.toExtension && a.files[1] != "-") {
            error_ =
                "convert --to names the format of standard output (-) or of the files in -o "
                "DIR; OUT's extension names its own";
        } else if (a.existing == ExistingOutput::Ask && readsStandardInput) {
            // Only "convert - OUT" gets this far, as "-" among the inputs of -o DIR was refused
            // above.
            error_ = "-i reads its answers from standard input, which holds the image here";
        }
    }

    // A reference, not a copy: the caller's vector must outlive the parser.
    const std::vector<std::string>& words_;
    std::size_t index_ = 0;
    bool jobNamed_ = false;
    bool jsonGiven_ = false;
    bool jobsGiven_ = false;
    bool pngLevelGiven_ = false;
    // Empty while all is well; the loops in Run stop once it is set.
    std::string error_;
    ParseResult result_;
};

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& words) { return Parser(words).Run(); }

std::optional<std::uint64_t> ParseByteCount(const std::string& text) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, so value * 10 + digit cannot wrap. The largest number,
        // 18446744073709551615, passes; with a final 6 the bound drops to 1844674407370955160, one
        // less than the value so far, and it is refused.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // No leading digit: an empty text, "k" and "-5" all end here. "0" is a valid count and gives
    // 0.
    if (i == 0) return std::nullopt;
    unsigned shift = 0;
    // Just one character may follow the digits, so "64k" gives 64 << 10 = 65536, while "64kB" is
    // refused.
    if (i + 1 == text.size()) {
        switch (text[i]) {
        case 'k':
        case 'K': shift = 10; break;
        case 'm':
        case 'M': shift = 20; break;
        case 'g':
        case 'G': shift = 30; break;
        default: return std::nullopt;
        }
    } else if (i != text.size()) {
        return std::nullopt;
    }
    // Refuses values whose top bits the shift would push out: 17179869183G still fits,
    // 17179869184G does not.
    if (shift != 0 && value > (kMax >> shift)) return std::nullopt;
    return value << shift;
}

std::string UsageText() {
    // The names and limits in this text are plain literals. A change to kMaxJobs, to the options
    // in TakeOption or to the suffixes in ParseByteCount has to be repeated here by hand.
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
           "Options:\n"
           "  -o, --output-dir DIR              convert: write the outputs into DIR\n"
           "  --to EXT                          convert: the format of the outputs in DIR,\n"
           "                                    or of an output -\n"
           "  -j, --jobs N                      convert: N threads in all, for files at a\n"
           "                                    time and the bands of a large PNG (1 to\n"
           "                                    128; default every core the run may use)\n"
           "  --png-level L                     convert: zlib level of PNG output, 0 to 9\n"
           "                                    (default 6)\n"
           "  --json                            modules and info: print JSON\n"
           "  --decode                          info: load each file and tell its format\n"
           "  -r, --recursive                   walk the folders among the files\n"
           "  -n, --no-clobber                  keep existing outputs (reported as skipped)\n"
           "  -i, --interactive                 ask before replacing an output (answers on\n"
           "                                    standard input)\n"
           "  --force                           convert onto the input itself (lossy: what\n"
           "                                    the output format does not keep is lost)\n"
           "  -v, --verbose                     a line for every file of a batch\n"
           "  -q, --quiet                       errors only: no progress, summary or notes\n"
           "  --module-dir DIR                  also look for modules in DIR\n"
           "  --max-image-bytes N               refuse images of more than N bytes of pixels\n"
           "                                    (suffixes k, M, G; default 1G)\n"
           "  -h, --help                        show this help\n"
           "  --version                         show the version\n"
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

// Ends with a newline, as UsageText does, so it can be printed as it is.
std::string UsageHint() { return "usage: zkimg [OPTIONS] JOB [ARGS...]; zkimg --help for more\n"; }

}  // namespace zkimg
