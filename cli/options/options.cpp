// The table of zkimg's commands and options. A new option is one row here
// and the field of Arguments it sets; the parser, --help, the man page and
// the completions follow from the row.
#include "options/options.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <vector>

#include "basics/text.h"
#include "options/arguments.h"

namespace zkimg {
namespace {

// Rows are matched to options by their bit, and CommandList names commands in the order they stand
// here, so moving a row changes the wording of messages as well as the order in which callers of
// Commands() meet them.
constexpr CommandSpec kCommands[] = {
    {"modules", Command::Modules, kModules, false,
     "list the modules found, their classes, masks and flags"},
    {"info", Command::Info, kInfo, true, "print the size of each file"},
    {"convert", Command::Convert, kConvert, true, "convert images between formats"},
};

// Accepts one to four decimal digits whose value lies from 1 to kMaxJobs, and gives nullopt for
// everything else. Signs, spaces and suffixes fail the digit test, while leading zeros pass:
// "0008" is 8, but "00008" is refused for its length.
std::optional<unsigned> ParseThreadCount(const std::string& text) {
    // The length bound comes before the arithmetic: four digits make at most 9999, so the count
    // cannot overflow, however long the text given.
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned count = 0;
    for (const char c : text) {
        // The cast is needed because isdigit is undefined for negative values, which the bytes of
        // non-ASCII text are where char is signed.
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        // Each digit shifts the earlier ones up a place: "12" gives 0 * 10 + 1 = 1, then 1 * 10 +
        // 2 = 12.
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    // Zero can only be told here, after the loop, since "0" and "000" are both made of valid
    // digits.
    if (count == 0 || count > kMaxJobs) return std::nullopt;
    return count;
}

// The order of the rows is the order of --help. Each handler is a lambda without captures, so it
// converts to the plain function pointer in OptionSpec and the table can stay constexpr; whatever
// a handler needs must therefore reach it through OptionUse. A handler refuses its value by
// filling use.error and otherwise leaves that alone.
constexpr OptionSpec kOptions[] = {
    {"--output-dir", 'o', "DIR", ValueKind::Folder, kConvert, OptionGroup::Batch,
     "convert: write the outputs into DIR",
     "Converts every input into\n"
     ".I DIR\n"
     "(made when it is missing); needs\n"
     ".BR \\-\\-to .\n",
     [](OptionUse& use) { use.arguments.outputDir = use.value; }},
    {"--to", 0, "EXT", ValueKind::Format, kConvert, OptionGroup::Batch,
     "convert: the format of the outputs in DIR,\n"
     "or of an output - (.tgap files are TGA too)",
     "Names the format of the outputs in\n"
     ".IR DIR ,\n"
     "or of an output\n"
     ".BR \\- .\n"
     ".B tgap\n"
     "writes a TGA file, under the second extension the TGA module takes.\n",
     [](OptionUse& use) {
         // A copy, because use.value is const and one leading dot is dropped: "png" and ".png"
         // both store "png", while "..png" stores ".png".
         std::string extension = use.value;
         if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
         // Tested after the dot is gone, so that "." is refused just like an empty value.
         if (extension.empty()) use.error = "--to needs an extension, such as png";
         use.arguments.toExtension = extension;
     }},
    {"--jobs", 'j', "N", ValueKind::Number, kConvert, OptionGroup::Batch,
     "convert: N threads in all, for files at a\n"
     "time and the bands of a large PNG (1 to\n"
     "128; default every core the run may use)",
     "Uses at most\n"
     ".I N\n"
     "threads in all, from 1 to 128: a batch converts up to\n"
     ".I N\n"
     "files at a time, and a large PNG output is deflated in bands on the threads\n"
     "the files leave idle. The default is every core the process may run on\n"
     "(its CPU affinity). The same\n"
     ".I N\n"
     "writes the same bytes; with 1 they are the bytes libpng writes.\n",
     [](OptionUse& use) {
         // The field is assigned only when the text parses, so a refused value leaves jobs as it
         // was.
         if (const auto count = ParseThreadCount(use.value)) {
             use.arguments.jobs = *count;
         } else {
             // The message quotes the option as it was typed, so "-j 0" is told about -j and not
             // --jobs. The bound here comes from kMaxJobs, but the help and manual texts above
             // write out 128; a change of the constant has to be carried into them by hand.
             use.error = use.spelled + ": '" + use.value + "' is not a thread count from 1 to " +
                         std::to_string(kMaxJobs);
         }
     }},
    {"--png-level", 0, "L", ValueKind::Number, kConvert, OptionGroup::Batch,
     "convert: deflate level of PNG output, 0 to 9\n"
     "(default 6)",
     "The deflate level of PNG output, from 0 (stored) to 9 (smallest); the\n"
     "default is 6, as libpng's. A whole image deflated on one thread goes\n"
     "through libdeflate where zkimg was built with it, at the level of its own\n"
     "that matches (6 is its 7). On Windows the system's PNG encoder keeps its own.\n",
     [](OptionUse& use) {
         // Exactly one character is allowed, which refuses "10", "-1" and also "06".
         if (use.value.size() == 1 && use.value[0] >= '0' && use.value[0] <= '9') {
             use.arguments.pngLevel = use.value[0] - '0';
         } else {
             use.error = "--png-level: '" + use.value + "' is not a level from 0 to 9";
         }
     }},
    {"--max-memory", 0, "N", ValueKind::ByteCount, kConvert, OptionGroup::Batch,
     "convert: the pixel bytes all workers hold at\n"
     "once, waiting for room (default 2G, or\n"
     "--max-image-bytes when higher; not below it)",
     ".BR convert :\n"
     "bounds the bytes of pixels that all the workers of a run hold at once.\n"
     "A worker whose next image could pass the bound waits for room before it\n"
     "decodes that image, counting four bytes a pixel from the file's header until\n"
     "the image is loaded.\n"
     "The PNG reader's and writer's buffers count beside the pixels; a PNG whose\n"
     "pixels and row buffers alone pass the bound is refused before they are\n"
     "allocated, with what it needs.\n"
     "Same suffixes as\n"
     ".BR \\-\\-max\\-image\\-bytes .\n"
     "The default is 2G, or the image byte limit when that is higher.\n"
     "A value below the image byte limit is a usage error, since one image may\n"
     "need all of it: lower\n"
     ".B \\-\\-max\\-image\\-bytes\n"
     "too.\n",
     [](OptionUse& use) {
         // Only the text itself is judged here. Whether the bound lies below the image byte limit
         // cannot be settled yet, because --max-image-bytes may still follow on the command line.
         use.arguments.maxMemory = ParseByteCount(use.value);
         if (!use.arguments.maxMemory)
             use.error = "--max-memory: '" + use.value + "' " + ByteCountProblem(use.value);
     }},
    {"--json", 0, nullptr, ValueKind::None, kModules | kInfo, OptionGroup::Json,
     "modules and info: print JSON",
     "Prints the answer of\n"
     ".B modules\n"
     "or\n"
     ".B info\n"
     "as JSON (UTF-8, with every name escaped as the messages show it; a file\n"
     "name that is not UTF-8, or holds DEL, C1 or bidirectional controls, also\n"
     "comes as its bytes in hex, under\n"
     ".BR fileBytes ;\n"
     "a file\n"
     ".B info\n"
     "cannot read comes with\n"
     ".BR code ,\n"
     ".B codeValue\n"
     "and\n"
     ".BR message ).\n",
     [](OptionUse& use) { use.arguments.json = true; }},
    {"--decode", 0, nullptr, ValueKind::None, kInfo, OptionGroup::Decode,
     "info: load each file and tell its format",
     "Makes\n"
     ".B info\n"
     "load each file and tell the image format it gives.\n",
     [](OptionUse& use) { use.arguments.decode = true; }},
    {"--recursive", 'r', nullptr, ValueKind::None, kInfo | kConvert, OptionGroup::Walk,
     "walk the folders among the files", "Walks the folders among the files (info and convert).\n",
     [](OptionUse& use) { use.arguments.recursive = true; }},
    {"--no-clobber", 'n', nullptr, ValueKind::None, kConvert, OptionGroup::Existing,
     "keep existing outputs (reported as skipped)",
     "Keeps every output that exists, and reports it skipped.\n",
     // The later of -n and -i holds, as with mv.
     [](OptionUse& use) { use.arguments.existing = ExistingOutput::Keep; }},
    {"--interactive", 'i', nullptr, ValueKind::None, kConvert, OptionGroup::Existing,
     "ask before replacing an output (answers on\n"
     "standard input)",
     "Asks on standard error before replacing an output, and reads the answer from\n"
     "standard input; yes when it begins with y.\n"
     "The later of\n"
     ".B \\-n\n"
     "and\n"
     ".B \\-i\n"
     "holds.\n",
     [](OptionUse& use) { use.arguments.existing = ExistingOutput::Ask; }},
    {"--force", 0, nullptr, ValueKind::None, kConvert, OptionGroup::Existing,
     "convert onto the input itself (lossy: what\n"
     "the output format does not keep is lost)",
     "Converts onto the input itself (or a hard link of it, or standard input\n"
     "redirected from the output file), which is refused otherwise: the module\n"
     "drops what it does not keep (a colour map's alpha, the extension area), so\n"
     "rewriting a file in place is lossy.\n",
     [](OptionUse& use) { use.arguments.force = true; }},
    {"--verbose", 'v', nullptr, ValueKind::None, kEveryCommand, OptionGroup::Reporting,
     "a line for every file of a batch",
     "Prints a line for every file of a batch, and why a file was left out.\n",
     [](OptionUse& use) { use.arguments.verbosity = Verbosity::Verbose; }},
    {"--quiet", 'q', nullptr, ValueKind::None, kEveryCommand, OptionGroup::Reporting,
     "errors only: no progress, summary or notes",
     "Prints errors only: no progress line, summary or notes.\n",
     [](OptionUse& use) { use.arguments.verbosity = Verbosity::Quiet; }},
    {"--module-dir", 0, "DIR", ValueKind::Folder, kEveryCommand, OptionGroup::Host,
     "also look for modules in DIR",
     "Also looks for modules in\n"
     ".IR DIR .\n",
     [](OptionUse& use) { use.arguments.moduleDir = use.value; }},
    {"--max-image-bytes", 0, "N", ValueKind::ByteCount, kEveryCommand, OptionGroup::Host,
     "refuse images of more than N bytes of pixels\n"
     "(suffixes k, M, G; default 1G)",
     "Refuses images of more than\n"
     ".I N\n"
     "bytes of pixels (width \\(mu height \\(mu bytes per pixel).\n"
     "The suffixes k, M and G multiply by 1024, 1024\\(ha2 and 1024\\(ha3.\n"
     "The default is 1G; exactly the limit is allowed.\n"
     "A value past 16 EiB is refused as too large.\n",
     [](OptionUse& use) {
         // The result is stored first and then tested in place, so a refused text also overwrites
         // what an earlier --max-image-bytes had set. ByteCountProblem is given the same text to
         // word the reason.
         use.arguments.maxImageBytes = ParseByteCount(use.value);
         if (!use.arguments.maxImageBytes)
             use.error = "--max-image-bytes: '" + use.value + "' " + ByteCountProblem(use.value);
     }},
    {"--help", 'h', nullptr, ValueKind::None, kEveryCommand, OptionGroup::Standalone,
     "show this help", "Shows a summary of the usage.\n",
     [](OptionUse& use) { use.arguments.command = Command::Help; }},
    {"--version", 0, nullptr, ValueKind::None, kEveryCommand, OptionGroup::Standalone,
     "show the version", "Shows the version.\n",
     [](OptionUse& use) {
         // Help wins in either order: "--version --help" ends at Help because that handler assigns
         // without a test, and "--help --version" stays there because of this one.
         if (use.arguments.command != Command::Help) use.arguments.command = Command::Version;
     }},
};

// Where --help's option texts begin.
constexpr std::size_t kHelpColumn = 36;

}  // namespace

// The span refers to the static table and takes its length from the array, so it stays valid for
// the whole run and a new row needs no count changed.
std::span<const CommandSpec> Commands() { return kCommands; }
std::span<const OptionSpec> Options() { return kOptions; }

std::string OptionNames(const OptionSpec& option) {
    std::string names;
    // The std::string around "-" matters: adding a char to a bare literal would move the pointer
    // instead of appending the letter.
    if (option.letter != 0) names += std::string("-") + option.letter + ", ";
    return names + option.name;
}

// Walks the table and not the bits, so the names come in table order. For kInfo | kConvert, which
// is 2 | 4 = 6, modules is skipped (6 & 1 is 0) and the other two are joined.
std::string CommandList(unsigned commands) {
    std::vector<std::string> names;
    for (const CommandSpec& command : kCommands) {
        if ((commands & command.bit) != 0) names.emplace_back(command.name);
    }
    return JoinWithAnd(names);
}

// Lays the rows out in two columns: names and value indented by two spaces, help text from
// kHelpColumn on.
std::string OptionsHelp() {
    std::string text;
    for (const OptionSpec& option : kOptions) {
        std::string line = "  " + OptionNames(option);
        // A flag has a null value, from which no string may be built.
        if (option.value) line += std::string(" ") + option.value;
        // A name too long for its column puts the text on a line of its own.
        if (line.size() >= kHelpColumn) {
            // A line of exactly 36 characters counts as too long too, since the text would follow
            // it without a space between.
            text += line + "\n";
            line.clear();
        }
        // This only pads, as the line is shorter than the column by now: "  -o, --output-dir DIR"
        // has 22 characters and gets 14 spaces. A line just cleared becomes 36 spaces.
        line.resize(kHelpColumn, ' ');
        for (const char c : std::string(option.help)) {
            line += c;
            // Continuation lines are indented to the same column. A help text must not end with
            // '\n' itself, or a line of nothing but spaces would follow it; the last newline is
            // added after the loop.
            if (c == '\n') line += std::string(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace zkimg
