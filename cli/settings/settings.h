// What a run is to do, resolved from its command line before any work
// starts: every default worked out (the threads from the cores the process
// may use, the memory from the image byte limit), and passed down to each
// part that needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basics/run_settings.h"
#include "options/arguments.h"
#include "options/options.h"

namespace zkimg {

struct Settings {
    Command command = Command::None;
    bool json = false;
    std::optional<std::string> moduleDir;
    // The most bytes one image may take (--max-image-bytes, or the core's
    // default).
    std::uint64_t imageByteLimit = 0;
    // convert: the pixel bytes all workers may hold at once (--max-memory,
    // or kDefaultMaxMemory, or the image byte limit when that is higher,
    // since one image may need all of it).
    std::uint64_t memoryBytes = 0;
    // convert: without outputDir exactly an input and an output; with it,
    // every file is an input and `toExtension` names the output format.
    // Without outputDir, `toExtension` names the format of standard output ("-").
    std::optional<std::string> outputDir;
    std::optional<std::string> toExtension;
    // convert: the run's thread budget, files and PNG bands together (-j,
    // or every core the process may use, at most kMaxJobs).
    unsigned threads = 1;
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

// The settings `arguments` ask for. `availableCores` stands in for every
// core (sys::AvailableCores()) when -j is not given.
Settings Resolve(const Arguments& arguments, unsigned availableCores);

// --max-memory without a value given: 2 GiB, or the image byte limit when
// that is higher.
inline constexpr std::uint64_t kDefaultMaxMemory = std::uint64_t{2} << 30;

}  // namespace zkimg
