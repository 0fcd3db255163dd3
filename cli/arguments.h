// The command line of zkimg, parsed into a job and its settings, and its help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zkimg {

enum class Job { None, Help, Version, Modules, Info, Convert };

// -q: errors only; -v: a line for every file too.
enum class Verbosity { Quiet, Normal, Verbose };

// What convert does to an output that exists: replace it, keep it (-n), or
// ask (-i).
enum class ExistingOutput { Replace, Keep, Ask };

struct Arguments {
    Job job = Job::None;
    bool json = false;
    std::optional<std::string> moduleDir;
    std::optional<std::uint64_t> maxImageBytes;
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

// The most threads -j accepts.
inline constexpr unsigned kMaxJobs = 128;

struct ParseResult {
    Arguments arguments;
    // Empty when the command line is sound; otherwise what is wrong with it.
    std::string usageError;
};

// Options may come before or after the job; "--" ends them.
ParseResult ParseArguments(const std::vector<std::string>& words);

// "1073741824", "64M", "1G", "512k" (powers of 1024); nullopt when malformed
// or too large.
std::optional<std::uint64_t> ParseByteCount(const std::string& text);

// The full help, for --help.
std::string UsageText();
// The short reminder printed after a usage error.
std::string UsageHint();

}  // namespace zkimg
