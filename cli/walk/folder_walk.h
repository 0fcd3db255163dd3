// Finding the files under a folder, for the recursive jobs: every regular
// file the caller wants, in name order, with relative paths kept.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zkcore/file_stream.h"

namespace zkimg {

struct FoundFile {
    std::string path;      // the root joined with `relative`
    std::string relative;  // below the root, '/'-separated
    // The file the walk found (a link's target for a link), which is the one
    // to read: the tree may change before it is opened, and its path may then
    // lead elsewhere. Unset where the system gives no identity to check.
    std::optional<zk::FileIdentity> identity;
};

// An entry left alone, and why ("a symbolic link out of the folder").
struct PassedOver {
    std::string path;
    std::string reason;
    // A folder or a link to one, or a file of a kind the caller does not
    // take: not a file the caller wanted and had to leave out.
    bool notWanted = false;
};

// A folder that could not be read.
struct WalkError {
    std::string path;
    std::string reason;
};

struct FolderWalk {
    std::vector<FoundFile> files;
    std::vector<PassedOver> passedOver;
    std::vector<WalkError> errors;
};

// Why the caller does not want the file at `path` ("no module reads .txt
// files"); nullopt when it does.
using FileRefusal = std::function<std::optional<std::string>(const std::string& path)>;

// Walks `root` and every folder below it, in name order, and keeps the
// regular files whose path `refusal` accepts; each file it refuses is passed
// over with its reason, unopened. A symbolic link is taken only
// when it leads to a regular file inside `root`; links to folders are not
// walked (what they lead to inside the tree is walked where it is), links out
// of the tree are passed over. A folder that is `excluded` (the output folder
// of the same run, say) is not walked into, unless it is `root` itself.
// Folders are entered through the walk's own open folders, never through a
// link, so a folder replaced by a link while the walk runs leads nowhere.
FolderWalk WalkFolder(const std::string& root, const std::optional<std::string>& excluded,
                      const FileRefusal& refusal);

}  // namespace zkimg
