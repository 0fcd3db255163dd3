#include "output/output_targets.h"

#include <filesystem>
#include <utility>

#include "output/output_files.h"
#include "platform/files.h"

namespace zkimg {
namespace {

namespace fs = std::filesystem;

// Through UTF-8 both ways: on Windows a narrow path would be read in the
// code page.
fs::path AsPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

std::optional<TargetFile> ExistingFile(const std::string& path) {
    TargetFile file;
    if (!sys::FileIdentityOf(path, file.device, file.file)) return std::nullopt;
    return file;
}

// A file still to be made at `path`: the nearest folder above it that
// exists, links followed, and the names below that folder, which exist
// only once the batch makes them.
std::optional<TargetFile> NewFile(const std::string& path) {
#if defined(_WIN32)
    // Windows takes ".." by name, before any link: so do the names here.
    fs::path at = AsPath(path).lexically_normal();
#else
    // Here ".." is the parent of where a link leads: left to the system.
    fs::path at = AsPath(path);
#endif
    fs::path rest;
    for (;;) {
        rest = rest.empty() ? at.filename() : at.filename() / rest;
        const fs::path folder = at.parent_path();
        if (auto file = ExistingFile(folder.empty() ? "." : Utf8(folder.u8string()))) {
            file->rest = Utf8(rest.lexically_normal().generic_u8string());
            return file;
        }
        if (folder.empty() || folder == folder.parent_path()) return std::nullopt;
        at = folder;
    }
}

// The same path, as far as its spelling tells.
bool SamePath(const std::string& a, const std::string& b) {
    return AsPath(a).lexically_normal() == AsPath(b).lexically_normal();
}

}  // namespace

void OutputTargets::AddInput(const std::string& path,
                             const std::optional<zk::FileIdentity>& identity) {
    std::optional<TargetFile> file;
    if (identity) {
        file = TargetFile{identity->device, identity->file, ""};
    } else {
        file = ExistingFile(path);
    }
    if (file) inputsByFile_.emplace(*file, inputPaths_.size());
    inputFiles_.push_back(file);
    inputPaths_.push_back(path);
}

OutputTarget OutputTargets::Resolve(const std::string& output) {
    OutputTarget target{output, std::nullopt, output};
    // A link that leads to nothing yet is judged by where it would lead:
    // another output of the batch may make that file first.
    Failure ignored;
    FollowLinks(output, target.reached, ignored);
    target.file = ExistingFile(target.reached);
    if (!target.file && !sys::PathExists(target.reached)) target.file = NewFile(target.reached);
    return target;
}

std::optional<Failure> OutputTargets::Refusal(const OutputTarget& target, std::size_t input) const {
    if (!target.file) return std::nullopt;
    // Where the links lead, when neither name says so already.
    const auto through = [&](const std::string& other) {
        return SamePath(target.reached, target.output) || SamePath(target.reached, other)
                   ? std::string()
                   : " (" + target.reached + ")";
    };
    if (const auto found = inputsByFile_.find(*target.file); found != inputsByFile_.end()) {
        const bool ownInput = input < inputFiles_.size() && inputFiles_[input] == *target.file;
        if (!ownInput) {
            const std::string& path = inputPaths_[found->second];
            return Failure{"refused",
                           E_INVALIDARG,
                           {"it leads to the input " + path + through(path) +
                            ", which this batch also reads; writing it would replace that "
                            "input's picture"}};
        }
    }
    if (const auto found = claimed_.find(*target.file); found != claimed_.end()) {
        const Claimed& earlier = found->second;
        return Failure{"refused",
                       E_INVALIDARG,
                       {"it leads to the same file as " + earlier.output + through(earlier.output) +
                        ", the output of " + inputPaths_[earlier.input] +
                        "; one file cannot hold both pictures"}};
    }
    return std::nullopt;
}

void OutputTargets::Claim(OutputTarget target, std::size_t input) {
    if (!target.file) return;
    claimed_.emplace(*target.file, Claimed{std::move(target.output), input});
}

}  // namespace zkimg
