// zk::FindModules: the module files in a list of folders.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "zkcore/module_loader.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Paths cross the interface in UTF-8; on Windows a narrow path would be read
// in the code page instead.
fs::path PathFromUtf8(const char* text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text)));
}
std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The *.zkm files of one folder, sorted by name.
std::vector<fs::path> ModulesIn(const char* folder) {
    std::vector<fs::path> inFolder;
    std::error_code error;
    fs::directory_iterator entries(PathFromUtf8(folder), error);
    if (error) return inFolder;  // a missing folder simply offers nothing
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
    return inFolder;
}

}  // namespace

HRESULT FindModules(const char* const* folders, std::size_t folderCount, ModuleFileFound found,
                    void* context) {
    if (found == nullptr || (folders == nullptr && folderCount != 0)) return E_POINTER;
    for (std::size_t i = 0; i < folderCount; ++i) {
        const char* folder = folders[i];
        // "a::b" in a search path names no folder
        if (folder == nullptr || folder[0] == '\0') continue;
        try {
            for (const fs::path& path : ModulesIn(folder))
                found(Utf8FromPath(path).c_str(), context);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;  // nothing may leave the library as an exception
        }
    }
    return S_OK;
}

}  // namespace zk
