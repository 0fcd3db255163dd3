/*
 * Walks a folder tree through open descriptors and sorts what it meets into files taken, entries
 * passed over with a reason, and errors. WalkFolder turns the excluded path into a device and
 * inode pair and hands over to Walker, whose Run opens and resolves the root before the recursive
 * Walk starts. Walk lists one folder, then examines its names relative to that folder's
 * descriptor; symbolic links go to TakeLink, which checks their target against the resolved root.
 * The results gather in one FolderWalk that Run moves out, so a Walker serves a single run.
 */
#include "walk/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/files.h"

namespace zkimg {
namespace {

// closedir also closes the descriptor that fdopendir took over.
struct FolderCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using OpenFolder = std::unique_ptr<DIR, FolderCloser>;

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    // A copy would close the same number twice, and by then it may belong to a file opened since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return descriptor_; }
    // The argument is evaluated before the old descriptor closes, so a new folder can be opened
    // relative to the one it replaces, as RegularFileBelowRoot does.
    void Reset(int descriptor) {
        if (descriptor_ >= 0) close(descriptor_);
        descriptor_ = descriptor;
    }
    // Hands the descriptor on; this one no longer closes it.
    int Release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

zk::FileIdentity IdentityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<zk::FileIdentity> IdentityOf(const std::string& path) {
    zk::FileIdentity identity;
    if (!sys::FileIdentityOf(path, identity.device, identity.file)) return std::nullopt;
    return identity;
}

// Opens the folder `name` of the open folder `parent`, never through a link.
int OpenFolderIn(int parent, const char* name) {
    // O_NOFOLLOW guards only the last component of a path, so `name` must be a single name without
    // a slash.
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The path with every link resolved; nullopt when it leads nowhere.
std::optional<std::string> Resolved(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// A text comparison, so both paths must be resolved already. The slash test keeps "/a/bc" out of
// "/a/b", and a folder is not inside itself. "/" is handled apart because it already ends in the
// slash looked for.
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// An empty folder yields the bare name, which is how relative paths begin: "" and "a" give "a",
// then "a/b".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
public:
    Walker(const std::string& root, std::optional<zk::FileIdentity> excluded,
           const FileRefusal& refusal)
        : root_(root), excluded_(excluded), refusal_(refusal) {}

    FolderWalk Run() {
        // The root is taken as the user names it, links and all.
        rootFolder_.Reset(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Skipped when the open failed, so that errno still holds the reason reported below.
        const auto resolvedRoot = rootFolder_.Get() >= 0 ? Resolved(root_) : std::nullopt;
        if (!resolvedRoot) {
            result_.errors.push_back({root_, std::strerror(errno)});
            return std::move(result_);
        }
        resolvedRoot_ = *resolvedRoot;
        // Walk gives its descriptor up to a DIR that closes it, while rootFolder_ must stay open
        // for RegularFileBelowRoot; hence a duplicate.
        Descriptor walked(dup(rootFolder_.Get()));
        if (walked.Get() < 0) {
            result_.errors.push_back({root_, std::strerror(errno)});
            return std::move(result_);
        }
        Walk(walked, root_, "");
        return std::move(result_);
    }

private:
    // The names in `folder`, sorted; null when it cannot be read. The folder
    // takes over `descriptor`.
    OpenFolder ListFolder(Descriptor& descriptor, const std::string& folder,
                          std::vector<std::string>& names) {
        OpenFolder directory(fdopendir(descriptor.Get()));
        if (!directory) {
            result_.errors.push_back({folder, std::strerror(errno)});
            return nullptr;
        }
        // The DIR owns the descriptor from here on, and without this it would be closed twice. On
        // the failure above, the Descriptor still closes it.
        descriptor.Release();
        for (;;) {
            // readdir returns null both at the end and on failure, and only errno tells them
            // apart. It is cleared before each call because the work in the loop may change it.
            errno = 0;
            const dirent* entry = readdir(directory.get());
            if (entry == nullptr) break;
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        if (errno != 0) {
            result_.errors.push_back({folder, std::strerror(errno)});
            return nullptr;
        }
        // readdir promises no order. This one goes by bytes: "B" before "a", "a10" before "a9".
        std::sort(names.begin(), names.end());
        return directory;
    }

    // The DIR stays open until the subfolders are done, since their names are opened relative to
    // it; the walk therefore holds one descriptor for each level of depth. A folder that cannot be
    // listed ends only its own branch.
    void Walk(Descriptor& descriptor, const std::string& folder,
              const std::string& relativeFolder) {
        std::vector<std::string> names;
        const OpenFolder directory = ListFolder(descriptor, folder, names);
        if (!directory) return;
        const int parent = dirfd(directory.get());
        for (const std::string& name : names) {
            const std::string path = Join(folder, name);
            const std::string relative = Join(relativeFolder, name);
            struct stat status {};
            if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                result_.errors.push_back({path, std::strerror(errno)});
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                // What is opened is looked at again: the name may be a link by now.
                Descriptor below(OpenFolderIn(parent, name.c_str()));
                // fstat overwrites the earlier status, so the exclusion test below judges the
                // folder really opened.
                if (below.Get() < 0 || fstat(below.Get(), &status) != 0) {
                    result_.errors.push_back({path, std::strerror(errno)});
                    continue;
                }
                // Compared by identity, so the output folder is recognised however its path was
                // spelt.
                if (excluded_ && *excluded_ == IdentityOf(status)) {
                    result_.passedOver.push_back({path, "the output folder", true});
                    continue;
                }
                Walk(below, path, relative);
            } else if (S_ISLNK(status.st_mode)) {
                TakeLink(path, relative);
            } else if (PassedOverUnwanted(path)) {
                // The condition has already recorded the entry. The caller is asked before the
                // file type is looked at, so an unwanted name gets the caller's reason even on a
                // device or a pipe.
                continue;
            } else if (S_ISREG(status.st_mode)) {
                result_.files.push_back({path, relative, IdentityOf(status)});
            } else {
                result_.passedOver.push_back({path, "not a regular file"});
            }
        }
    }

    // The regular file at `inside`, a path below the root without links,
    // reached from the root's open folder through no link: nullopt when it is
    // not there so (the tree changed since the path was resolved).
    std::optional<zk::FileIdentity> RegularFileBelowRoot(const std::string& inside) {
        Descriptor folder(dup(rootFolder_.Get()));
        std::size_t start = 0;
        // Opens one folder per component. For "b/c/d.png" it opens "b", then "c", and leaves
        // `start` at 4, where "d.png" begins. Without a slash the loop does not run and the name
        // is looked up in the root. A failed open leaves -1, which ends the loop.
        for (std::size_t slash = inside.find('/'); slash != std::string::npos && folder.Get() >= 0;
             slash = inside.find('/', start)) {
            const std::string name = inside.substr(start, slash - start);
            start = slash + 1;
            folder.Reset(OpenFolderIn(folder.Get(), name.c_str()));
        }
        struct stat status {};
        if (folder.Get() < 0 ||
            fstatat(folder.Get(), inside.c_str() + start, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            return std::nullopt;
        return IdentityOf(status);
    }

    // Whether the caller refuses the file at `path`, which is then passed
    // over with the caller's reason.
    bool PassedOverUnwanted(const std::string& path) {
        auto refused = refusal_(path);
        if (!refused) return false;
        // `true` sets notWanted, which ListInputs files under notes instead of skipped.
        result_.passedOver.push_back({path, std::move(*refused), true});
        return true;
    }

    void TakeLink(const std::string& path, const std::string& relative) {
        const auto target = Resolved(path);
        struct stat status {};
        if (!target || stat(target->c_str(), &status) != 0) {
            if (!PassedOverUnwanted(path))
                result_.passedOver.push_back({path, "a broken symbolic link"});
            return;
        }
        // Tested before the caller is asked, as a refusal is about files; it also covers links to
        // folders outside the root.
        if (S_ISDIR(status.st_mode)) {
            result_.passedOver.push_back({path, "a symbolic link to a folder", true});
            return;
        }
        // The link's own name is judged, not its target's: "a.png" leading to "data.bin" is asked
        // about as "a.png".
        if (PassedOverUnwanted(path)) return;
        // Both sides are resolved; a root named through a link would otherwise never match its own
        // contents.
        if (!IsInside(*target, resolvedRoot_)) {
            result_.passedOver.push_back({path, "a symbolic link out of the folder"});
        } else if (!S_ISREG(status.st_mode)) {
            result_.passedOver.push_back({path, "not a regular file"});
        } else {
            // The target's path was resolved through the names of the moment;
            // the file taken is the one reached from the root without a link.
            const std::size_t rootLength = resolvedRoot_ == "/" ? 1 : resolvedRoot_.size() + 1;
            // With the root "/a", rootLength is 3, so "/a/b/c.png" becomes "b/c.png".
            const auto identity = RegularFileBelowRoot(target->substr(rootLength));
            if (identity) {
                // The path stays the link's, while the identity is its target's.
                result_.files.push_back({path, relative, identity});
            } else {
                result_.passedOver.push_back({path, "the folder changed while it was walked"});
            }
        }
    }

    // The references point at the arguments of WalkFolder, so a Walker must not outlive that call.
    const std::string& root_;
    const std::optional<zk::FileIdentity> excluded_;
    const FileRefusal& refusal_;
    Descriptor rootFolder_;
    std::string resolvedRoot_;
    FolderWalk result_;
};

}  // namespace

FolderWalk WalkFolder(const std::string& root, const std::optional<std::string>& excluded,
                      const FileRefusal& refusal) {
    // An excluded path whose identity cannot be had, such as a folder not yet made, excludes
    // nothing.
    const std::optional<zk::FileIdentity> excludedIdentity =
        excluded ? IdentityOf(*excluded) : std::nullopt;
    return Walker(root, excludedIdentity, refusal).Run();
}

}  // namespace zkimg
