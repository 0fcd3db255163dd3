// The command line of zkimg, parsed into a job and its settings, and its help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zkimg {

enum class Job { None, Help, Version, Modules, Info, Convert };

struct Arguments {
    Job job = Job::None;
    bool json = false;
    std::optional<std::string> moduleDir;
    std::optional<std::uint64_t> maxImageBytes;
    // convert: without outputDir exactly an input and an output; with it,
    // every file is an input and `toExtension` names the output format.
    std::optional<std::string> outputDir;
    std::optional<std::string> toExtension;
    unsigned jobs = 1;
    std::vector<std::string> files;
};

// The most worker threads -j accepts.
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
