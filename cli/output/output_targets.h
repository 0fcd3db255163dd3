// The files a batch's names lead to, told before anything is written, so
// that no output of a batch replaces another of its outputs or one of its
// inputs: two names, through links, a hard link or a linked folder, can
// reach one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "basics/failure.h"
#include "zkcore/file_stream.h"

namespace zkimg {

// The file a write to an output would replace: an existing file by its
// device and file number; a file still to be made by the folder it goes
// into (the nearest one that exists, links followed) and the rest of its
// path below that folder.
struct TargetFile {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::string rest;  // "" for an existing file

    friend bool operator<(const TargetFile& a, const TargetFile& b) {
        return std::tie(a.device, a.file, a.rest) < std::tie(b.device, b.file, b.rest);
    }
    friend bool operator==(const TargetFile& a, const TargetFile& b) {
        return a.device == b.device && a.file == b.file && a.rest == b.rest;
    }
};

// An output name and where it leads.
struct OutputTarget {
    std::string output;
    // Null when it cannot be told (a folder on the way that cannot be
    // reached): the write then fails on its own.
    std::optional<TargetFile> file;
    // The path its links lead to, as the links spell it.
    std::string reached;
};

class OutputTargets {
public:
    // Each input of the batch, in order, by the file it is: `identity` when
    // known already (a walk found the file), else where its path leads now.
    void AddInput(const std::string& path, const std::optional<zk::FileIdentity>& identity);

    // Where `output` leads, through its links, now.
    static OutputTarget Resolve(const std::string& output);

    // Why `target`, the output of input number `input`, must not be
    // written: it leads to another input of the batch, or to the file of an
    // output claimed before. nullopt when nothing stands in its way. Its own
    // input is left to the check for a conversion in place.
    std::optional<Failure> Refusal(const OutputTarget& target, std::size_t input) const;

    // Takes the file `target` leads to for the output of input number `input`.
    void Claim(OutputTarget target, std::size_t input);

private:
    struct Claimed {
        std::string output;
        std::size_t input = 0;
    };
    // By input number; null for an input whose file cannot be told.
    std::vector<std::optional<TargetFile>> inputFiles_;
    std::vector<std::string> inputPaths_;
    std::map<TargetFile, std::size_t> inputsByFile_;  // the first input of each file
    std::map<TargetFile, Claimed> claimed_;
};

}  // namespace zkimg
