// The folders a batch makes for its outputs, so that a batch that fails
// leaves none of them behind empty; a folder that was there before is never
// among them.
#pragma once

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace zkimg {

class MadeFolders {
public:
    // Makes `folder` and whatever of its parents is missing.
    bool Make(const std::filesystem::path& folder, std::error_code& code);

    // Removes the folders made here that are still empty, the deepest first.
    void RemoveEmpty();

private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> made_;  // in the order made: parents first
};

}  // namespace zkimg
