// zkimg's commands and options, each spelled once: the parser, --help, the
// man page's option list and the shell completions are all made from these
// tables.
#pragma once

#include <span>
#include <string>

namespace zkimg {

enum class Command { None, Help, Version, Modules, Info, Convert };

// The commands an option belongs to, as bits.
enum CommandSet : unsigned {
    kModules = 1u << 0,
    kInfo = 1u << 1,
    kConvert = 1u << 2,
    kEveryCommand = kModules | kInfo | kConvert,
};

struct CommandSpec {
    const char* name;  // "convert"
    Command command;
    CommandSet bit;
    bool takesFiles;
    const char* summary;  // one line, for the completions
};

// Options told together when they are given to a command that does not take
// them ("-n, -i and --force belong to the convert job"). Mistakes are told in
// this order, those from Json on after a second standard input.
enum class OptionGroup {
    Batch,       // -o, --to, -j
    Existing,    // -n, -i, --force
    Decode,      // --decode
    Walk,        // -r
    Json,        // --json
    Reporting,   // -v, -q: every command
    Host,        // --module-dir, --max-image-bytes: every command
    Standalone,  // --help, --version: answered without a command; stays last
};

// What completes an option's value.
enum class ValueKind { None, Folder, Format, Number, ByteCount };

struct Arguments;

// The parse so far, as an option's handler sees it.
struct OptionUse {
    Arguments& arguments;
    const std::string& spelled;  // "-j" or "--jobs", as written
    const std::string& value;    // "" for a flag
    std::string& error;          // set to refuse the option
};

struct OptionSpec {
    const char* name;   // "--output-dir"
    char letter;        // 'o' for -o; 0 when there is none
    const char* value;  // "DIR"; null for a flag
    ValueKind valueKind;
    unsigned commands;  // CommandSet bits of the commands that take it
    OptionGroup group;
    // --help's text beside the option, '\n' between its lines.
    const char* help;
    // The man page's paragraph (roff) under the option.
    const char* manual;
    void (*take)(OptionUse& use);
};

std::span<const CommandSpec> Commands();
std::span<const OptionSpec> Options();

// "-o, --output-dir" or "--to": the option's names as --help lists them.
std::string OptionNames(const OptionSpec& option);

// "convert", "info and convert", "modules, info and convert".
std::string CommandList(unsigned commands);

// The Options part of --help: a line or more for each option.
std::string OptionsHelp();

}  // namespace zkimg
