// Folder walks on Windows, through std::filesystem with UTF-8 paths kept as
// the user gave them. The same rules as on POSIX systems: name order,
// regular files only, links to folders not walked, links out of the tree
// passed over, the excluded folder left alone. Each file is recorded with
// its identity (volume serial number and file index), so a read refuses what
// its path leads to should a folder be replaced by a junction or a link.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "walk/folder_walk.h"

namespace zkimg {
namespace {

namespace fs = std::filesystem;

// Going through u8string makes the path read the bytes as UTF-8 and not in the system's narrow
// code page.
fs::path PathOf(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

std::optional<zk::FileIdentity> IdentityOf(const std::string& path) {
    zk::FileIdentity identity;
    if (!sys::FileIdentityOf(path, identity.device, identity.file)) return std::nullopt;
    return identity;
}

// Works on the text alone, so both paths must be canonical. Against C:\a, the path C:\a\b gives
// "b" and is inside; C:\c gives a path starting with ".." and is not. The folder itself gives ".",
// and another drive gives an empty path.
bool IsInside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Works by path: Run resolves the root, Walk recurses through the folders, and TakeLink settles
// each symbolic link. Everything lands in result_, which Run moves out, so an object serves one
// run.
class Walker {
public:
    Walker(const std::string& root, const std::optional<std::string>& excluded,
           const FileRefusal& refusal)
        : root_(root), excluded_(excluded), refusal_(refusal) {}

    FolderWalk Run() {
        std::error_code error;
        // The canonical root serves only to judge link targets. The walk itself goes by root_, so
        // reported paths keep the user's spelling.
        resolvedRoot_ = fs::canonical(PathOf(root_), error);
        if (error) {
            result_.errors.push_back({root_, error.message()});
            return std::move(result_);
        }
        Walk(root_, "");
        return std::move(result_);
    }

private:
    bool IsExcluded(const std::string& path) const {
        std::error_code error;
        // Compares the folders themselves, not their spelling. When the comparison fails, for
        // instance because the output folder does not exist, the folder counts as not excluded.
        return excluded_ && fs::equivalent(PathOf(path), PathOf(*excluded_), error) && !error;
    }

    void Walk(const std::string& folder, const std::string& relativeFolder) {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code forms keep a folder that cannot be read from throwing. A failed step may
        // also leave the iterator at its end, so `error` is what tells a full listing from a
        // broken one.
        fs::directory_iterator entries(PathOf(folder), error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error))
            names.push_back(TextOf(entries->path().filename()));
        // Names gathered before a failure are dropped: a folder is walked whole or reported.
        if (error) {
            result_.errors.push_back({folder, error.message()});
            return;
        }
        // Sorts the UTF-8 bytes, so capitals come before small letters, as in the POSIX walk.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = Join(folder, name);
            const std::string relative = Join(relativeFolder, name);
            std::error_code statusError;
            // Describes a link itself and not its target, without which no entry would reach
            // TakeLink.
            const fs::file_status status = fs::symlink_status(PathOf(path), statusError);
            if (statusError) {
                result_.errors.push_back({path, statusError.message()});
            } else if (fs::is_symlink(status)) {
                TakeLink(path, relative);
            } else if (fs::is_directory(status)) {
                // Run passes the root straight to Walk, so only folders below it are tested here.
                if (IsExcluded(path)) {
                    result_.passedOver.push_back({path, "the output folder", true});
                    continue;
                }
                Walk(path, relative);
            } else if (PassedOverUnwanted(path)) {
                continue;
            } else if (fs::is_regular_file(status)) {
                // The identity is looked up by path, after the status was taken.
                result_.files.push_back({path, relative, IdentityOf(path)});
            } else {
                result_.passedOver.push_back({path, "not a regular file"});
            }
        }
    }

    // Whether the caller refuses the file at `path`, which is then passed
    // over with the caller's reason.
    bool PassedOverUnwanted(const std::string& path) {
        auto refused = refusal_(path);
        if (!refused) return false;
        result_.passedOver.push_back({path, std::move(*refused), true});
        return true;
    }

    void TakeLink(const std::string& path, const std::string& relative) {
        std::error_code error;
        const fs::path target = fs::canonical(PathOf(path), error);
        // The empty status only fills the place when canonical failed; `error` then keeps that
        // failure, and one test below covers both calls.
        const fs::file_status status = error ? fs::file_status{} : fs::status(target, error);
        if (error) {
            // A refused name is recorded as not wanted; only a broken link the caller would have
            // taken is reported as broken.
            if (!PassedOverUnwanted(path))
                result_.passedOver.push_back({path, "a broken symbolic link"});
            return;
        }
        if (fs::is_directory(status)) {
            result_.passedOver.push_back({path, "a symbolic link to a folder", true});
            return;
        }
        // The caller judges the link's own name, whatever its target is called.
        if (PassedOverUnwanted(path)) return;
        if (!IsInside(target, resolvedRoot_)) {
            result_.passedOver.push_back({path, "a symbolic link out of the folder"});
        } else if (!fs::is_regular_file(status)) {
            result_.passedOver.push_back({path, "not a regular file"});
        } else {
            // Takes the identity through the resolved target but records the link's path, so a
            // reader can tell whether the link still leads to the same file.
            result_.files.push_back({path, relative, IdentityOf(TextOf(target))});
        }
    }

    const std::string& root_;
    // A reference to the caller's optional, valid because WalkFolder uses its Walker within one
    // expression.
    const std::optional<std::string>& excluded_;
    const FileRefusal& refusal_;
    fs::path resolvedRoot_;
    FolderWalk result_;
};

}  // namespace

FolderWalk WalkFolder(const std::string& root, const std::optional<std::string>& excluded,
                      const FileRefusal& refusal) {
    return Walker(root, excluded, refusal).Run();
}

}  // namespace zkimg
