/*
 * Lists the wanted files below a folder, depth first and with each folder's names sorted, so an
 * unchanged tree gives the same order again. Run resolves the root first, because link targets are
 * judged against that path; Walk then calls itself for subfolders, hands links to TakeLink and
 * sorts the rest into result_. What cannot be read becomes an entry in errors and the walk goes on
 * with the next name. Links to folders are not followed, so a cycle of links cannot make it
 * endless.
 */
#include "folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zkimg {
namespace {

struct FolderCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

// Device and inode together identify a folder whatever path leads to it, so the excluded one is
// recognised even when it is spelled differently. An inode number alone can repeat on another
// device.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// stat follows links, so a link to the output folder gives the folder's own identity. A folder
// that does not exist yet gives nullopt, and then nothing is excluded.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// The path with every link resolved; nullopt when it leads nowhere.
std::optional<std::string> Resolved(const std::string& path) {
    // Given a null buffer, realpath allocates the result, which must be released with free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// Both paths must be resolved already, as this compares text only. The slash after the prefix
// matters: for "/a/b", "/a/b/c" is inside, but "/a/bc" and "/a/b" itself are not. "/" is its own
// slash and needs a separate test.
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Good for one Run, which moves result_ out. The root and the predicate are held by reference and
// must outlive the object.
class Walker {
public:
    Walker(const std::string& root, std::optional<FileIdentity> excluded,
           const std::function<bool(const std::string&)>& wanted)
        : root_(root), excluded_(excluded), wanted_(wanted) {}

    FolderWalk Run() {
        const auto resolvedRoot = Resolved(root_);
        if (!resolvedRoot) {
            result_.errors.push_back({root_, std::strerror(errno)});
            return std::move(result_);
        }
        resolvedRoot_ = *resolvedRoot;
        Walk(root_, "");
        return std::move(result_);
    }

private:
    // The names in `folder`, sorted; false when it cannot be read.
    bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
        const std::unique_ptr<DIR, FolderCloser> directory(opendir(folder.c_str()));
        if (!directory) {
            result_.errors.push_back({folder, std::strerror(errno)});
            return false;
        }
        for (;;) {
            // readdir returns null both at the end and on an error. Only errno tells them apart,
            // so it is cleared before each call.
            errno = 0;
            const dirent* entry = readdir(directory.get());
            if (entry == nullptr) break;
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        if (errno != 0) {
            result_.errors.push_back({folder, std::strerror(errno)});
            return false;
        }
        std::sort(names.begin(), names.end());
        return true;
    }

    void Walk(const std::string& folder, const std::string& relativeFolder) {
        std::vector<std::string> names;
        if (!ListFolder(folder, names)) return;
        for (const std::string& name : names) {
            const std::string path = Join(folder, name);
            const std::string relative = Join(relativeFolder, name);
            struct stat status {};
            // lstat describes the link itself; stat would describe its target, and the link branch
            // below would never be taken.
            if (lstat(path.c_str(), &status) != 0) {
                result_.errors.push_back({path, std::strerror(errno)});
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                if (excluded_ && *excluded_ == FileIdentity{status.st_dev, status.st_ino}) {
                    result_.passedOver.push_back({path, "the output folder", true});
                    continue;
                }
                Walk(path, relative);
            } else if (S_ISLNK(status.st_mode)) {
                TakeLink(path, relative);
            } else if (wanted_(path)) {
                if (S_ISREG(status.st_mode)) {
                    result_.files.push_back({path, relative});
                } else {
                    result_.passedOver.push_back({path, "not a regular file"});
                }
            }
        }
    }

    // Judges a link by its target but lists it under its own path. A link to a folder is noted
    // whatever its name, while broken links and links to files are mentioned only if wanted.
    void TakeLink(const std::string& path, const std::string& relative) {
        const auto target = Resolved(path);
        struct stat status {};
        if (!target || stat(target->c_str(), &status) != 0) {
            if (wanted_(path)) result_.passedOver.push_back({path, "a broken symbolic link"});
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            result_.passedOver.push_back({path, "a symbolic link to a folder", true});
            return;
        }
        if (!wanted_(path)) return;
        if (!IsInside(*target, resolvedRoot_)) {
            result_.passedOver.push_back({path, "a symbolic link out of the folder"});
        } else if (!S_ISREG(status.st_mode)) {
            result_.passedOver.push_back({path, "not a regular file"});
        } else {
            result_.files.push_back({path, relative});
        }
    }

    const std::string& root_;
    const std::optional<FileIdentity> excluded_;
    const std::function<bool(const std::string&)>& wanted_;
    std::string resolvedRoot_;
    FolderWalk result_;
};

}  // namespace

FolderWalk WalkFolder(const std::string& root, const std::optional<std::string>& excluded,
                      const std::function<bool(const std::string&)>& wanted) {
    const std::optional<FileIdentity> excludedIdentity =
        excluded ? IdentityOf(*excluded) : std::nullopt;
    return Walker(root, excludedIdentity, wanted).Run();
}

}  // namespace zkimg
