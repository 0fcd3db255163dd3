// The files a command works on: those named, and with -r every file a module
// reads in the folders named, with what was left out and why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codecs/module_catalog.h"
#include "basics/failure.h"
#include "zkcore/file_stream.h"

namespace zkimg {

struct InputFile {
    std::string path;
    // Below the folder named, for a file found by walking one.
    std::optional<std::string> relative;
    // For a file found by walking: the file found, which is the one read.
    std::optional<zk::FileIdentity> identity;
};

struct InputList {
    std::vector<InputFile> files;
    // Error lines: folders that could not be read.
    std::vector<std::string> failed;
    // Lines for files left out (a link out of the tree, not a regular file).
    std::vector<std::string> skipped;
    // Lines for what a walk was not after, for -v only: folders left out (the
    // output folder, links to folders) and files no format reads.
    std::vector<std::string> notes;
};

// Names as given, except that with `recursive` a name that is a folder is
// walked for the files whose names a module (or libpng) reads, never into
// `excluded`.
InputList ListInputs(const std::vector<std::string>& names, bool recursive,
                     const std::optional<std::string>& excluded, const ModuleCatalog& catalog);

// For a name no format reads, with `failure` from InputFormatFor: when the
// name is a folder, given without -r, `failure` says so instead.
void ExplainUnreadableName(const std::string& path, Failure& failure);

}  // namespace zkimg
