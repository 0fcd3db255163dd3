// The command line of zkimg, parsed into a command and what it was given
// (settings/ resolves the defaults), and its help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basics/run_settings.h"
#include "options/options.h"

namespace zkimg {

struct Arguments {
    Command command = Command::None;
    bool json = false;
    std::optional<std::string> moduleDir;
    std::optional<std::uint64_t> maxImageBytes;
    // convert: the pixel bytes all workers may hold at once (--max-memory).
    std::optional<std::uint64_t> maxMemory;
    // convert: without outputDir exactly an input and an output; with it,
    // every file is an input and `toExtension` names the output format.
    // Without outputDir, `toExtension` names the format of standard output ("-").
    std::optional<std::string> outputDir;
    std::optional<std::string> toExtension;
    // convert: the run's thread budget, files and PNG bands together; 0
    // until given, for every core the process may use.
    unsigned jobs = 0;
    // convert: the zlib level of PNG output (--png-level).
    int pngLevel = 6;
    // info and convert: folders among the files are walked (-r).
    bool recursive = false;
    Verbosity verbosity = Verbosity::Normal;
    ExistingOutput existing = ExistingOutput::Replace;
    // convert: writing over the input itself is allowed (--force).
    bool force = false;
    // info: each file is loaded too, and its image format told (--decode).
    bool decode = false;
    std::vector<std::string> files;
};

struct ParseResult {
    Arguments arguments;
    // Empty when the command line is sound; otherwise what is wrong with it.
    std::string usageError;
};

// Options may come before or after the command; "--" ends them.
ParseResult ParseArguments(const std::vector<std::string>& words);

// "1073741824", "64M", "1G", "512k" (powers of 1024); nullopt when malformed
// or too large.
std::optional<std::uint64_t> ParseByteCount(const std::string& text);
// Why `text` is no byte count, for a usage error after the quoted text: "is
// not a byte count", or "is too large (more than 16 EiB)" for one of the
// right form whose value does not fit; "" when it is one.
std::string ByteCountProblem(const std::string& text);

// The full help, for --help.
std::string UsageText();
// The short reminder printed after a usage error.
std::string UsageHint();

}  // namespace zkimg
