#include "walk/input_list.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "codecs/registry.h"
#include "pipes/standard_streams.h"
#include "platform/system.h"
#include "report/errors.h"
#include "walk/folder_walk.h"

namespace zkimg {

void ExplainUnreadableName(const std::string& path, Failure& failure) {
    if (!IsStandardStream(path) && sys::IsFolder(path))
        failure = {"", E_INVALIDARG, {"it is a folder; -r walks folders"}};
}

InputList ListInputs(const std::vector<std::string>& names, bool recursive,
                     const std::optional<std::string>& excluded, const ModuleCatalog& catalog) {
    InputList list;
    // A file no format reads is named with the reason alone: a tree may hold
    // many, and what zkimg reads instead would only repeat.
    const FileRefusal refusal = [&catalog](const std::string& path) -> std::optional<std::string> {
        Failure failure;
        if (InputFormatFor(path, catalog, failure)) return std::nullopt;
        return failure.messages.front();
    };
    for (const std::string& name : names) {
        if (recursive && !IsStandardStream(name) && !sys::TargetExists(name) && refusal(name)) {
            // Meant as a folder, most likely: a file would have an extension.
            list.failed.push_back(FormatErrorLine(
                name, Failure{"cannot read the folder", E_FAIL, {std::strerror(errno)}}));
            continue;
        }
        if (!recursive || IsStandardStream(name) || !sys::IsFolder(name)) {
            list.files.push_back({name, std::nullopt, std::nullopt});
            continue;
        }
        FolderWalk walk = WalkFolder(name, excluded, refusal);
        for (FoundFile& found : walk.files)
            list.files.push_back(
                {std::move(found.path), std::move(found.relative), found.identity});
        for (const WalkError& error : walk.errors) {
            list.failed.push_back(FormatErrorLine(
                error.path, Failure{"cannot read the folder", E_FAIL, {error.reason}}));
        }
        for (const PassedOver& passed : walk.passedOver) {
            const std::string line = "zkimg: " + passed.path + ": skipped: " + passed.reason;
            (passed.notWanted ? list.notes : list.skipped).push_back(line);
        }
    }
    return list;
}

}  // namespace zkimg
