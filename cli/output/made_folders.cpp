/*
 * Creates a path's missing folders from the outermost inwards and records only those it made
 * itself, so that RemoveEmpty can walk the record backwards, children before parents; the mutex
 * guards that record between workers.
 */
#include "output/made_folders.h"

namespace zkimg {

bool MadeFolders::Make(const std::filesystem::path& folder, std::error_code& code) {
    std::filesystem::path at = folder.lexically_normal();
    // "out/a/" has no filename after normalizing; its parent_path is "out/a", the same folder
    // without the separator.
    if (!at.has_filename()) at = at.parent_path();
    std::vector<std::filesystem::path> missing;
    for (; !at.empty() && !std::filesystem::exists(std::filesystem::symlink_status(at, code));
         at = at.parent_path()) {
        missing.push_back(at);
        // The parent of a root is the root itself, so without this the walk would not end.
        if (at == at.parent_path()) break;
    }
    code.clear();
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
        // Another worker may make the same folder meanwhile: that is no failure.
        if (!std::filesystem::create_directory(*part, code)) {
            if (code) return false;
            continue;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        made_.push_back(*part);
    }
    return true;
}

void MadeFolders::RemoveEmpty() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
        std::error_code code;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(*folder, code)) &&
            std::filesystem::is_empty(*folder, code) && !code)
            std::filesystem::remove(*folder, code);
    }
    made_.clear();
}

}  // namespace zkimg
