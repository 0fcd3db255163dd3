// zk::FindModules: the module files in a list of folders.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "zkcore/module_loader.h"

namespace zk {

std::vector<std::string> FindModules(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;  // "a::b" in a search path names no folder
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) continue;  // a missing folder simply offers nothing
        std::vector<fs::path> inFolder;
        // Stepped with an error code: an unreadable entry ends the folder, never throws.
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const fs::directory_entry& entry = *entries;
            const fs::path& path = entry.path();
            if (path.extension() != ".zkm") continue;
            std::error_code kindError;
            if (!entry.is_regular_file(kindError)) continue;
            inFolder.push_back(path);
        }
        std::sort(inFolder.begin(), inFolder.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
        for (const fs::path& path : inFolder) found.push_back(path.string());
    }
    return found;
}

}  // namespace zk
