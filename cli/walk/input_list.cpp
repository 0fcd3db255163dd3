/*
 * Turns the names given to a command into a list of inputs with the format that reads each.
 * Standard input, plain files and, without recursion, folders are listed as named; with recursion
 * a folder goes through WalkFolder. The refusal callback ties the two together: it tells the walk
 * which files to leave out and remembers the format of those it accepts.
 */
#include "walk/input_list.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "pipes/standard_streams.h"
#include "platform/files.h"
#include "walk/folder_walk.h"

namespace zkimg {

std::optional<FileFormat> FormatOfInput(const std::string& path, const ModuleCatalog& catalog,
                                        Failure& failure) {
    auto format = InputFormatFor(path, catalog, failure);
    // Asked only when no format was found, to replace the general failure with one that mentions
    // -r.
    if (!format && !IsStandardStream(path) && sys::IsFolder(path))
        failure = {"", E_INVALIDARG, {"it is a folder; -r walks folders"}};
    return format;
}

InputList ListInputs(const std::vector<std::string>& names, bool recursive,
                     const std::optional<std::string>& excluded, const ModuleCatalog& catalog) {
    InputList list;
    // The formats of the files a walk takes, by path, as the walk asked for them.
    std::map<std::string, FileFormat> walkedFormats;
    // A file no format reads is named with the reason alone: a tree may hold
    // many, and what zkimg reads instead would only repeat.
    const FileRefusal refusal = [&](const std::string& path) -> std::optional<std::string> {
        Failure failure;
        const auto format = InputFormatFor(path, catalog, failure);
        if (!format) return failure.messages.front();
        // A path may be asked about more than once, as when a folder is named twice; the last
        // answer stands.
        walkedFormats.insert_or_assign(path, *format);
        return std::nullopt;
    };
    for (const std::string& name : names) {
        // A missing name that some format reads falls through and is listed as a file.
        if (recursive && !IsStandardStream(name) && !sys::TargetExists(name) && refusal(name)) {
            // Meant as a folder, most likely: a file would have an extension.
            list.failed.push_back(
                {name, Failure{"cannot read the folder", E_FAIL, {std::strerror(errno)}}});
            continue;
        }
        if (!recursive || IsStandardStream(name) || !sys::IsFolder(name)) {
            InputFile input{name, std::nullopt, std::nullopt, std::nullopt, {}};
            if (!IsStandardStream(name)) input.format = FormatOfInput(name, catalog, input.refusal);
            list.files.push_back(std::move(input));
            continue;
        }
        FolderWalk walk = WalkFolder(name, excluded, refusal);
        for (FoundFile& found : walk.files) {
            InputFile input{
                std::move(found.path), std::move(found.relative), found.identity, std::nullopt, {}};
            // Looked up by input.path, since found.path has been moved from. For a link the key is
            // the link's own path, as the refusal saw it.
            const auto known = walkedFormats.find(input.path);
            if (known != walkedFormats.end())
                input.format = known->second;
            else
                input.format = FormatOfInput(input.path, catalog, input.refusal);
            list.files.push_back(std::move(input));
        }
        // Errors in some folders do not discard the files found in others.
        for (const WalkError& error : walk.errors)
            list.failed.push_back(
                {error.path, Failure{"cannot read the folder", E_FAIL, {error.reason}}});
        for (PassedOver& passed : walk.passedOver)
            (passed.notWanted ? list.notes : list.skipped)
                .push_back({std::move(passed.path), std::move(passed.reason)});
    }
    return list;
}

}  // namespace zkimg
