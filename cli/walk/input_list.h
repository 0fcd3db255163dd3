// The files a command works on: those named, and with -r every file a module
// reads in the folders named, each with the format that reads it, and what
// was left out and why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "basics/failure.h"
#include "formats/registry.h"
#include "modules/module_catalog.h"
#include "zkcore/file_stream.h"

namespace zkimg {

struct InputFile {
    std::string path;
    // Below the folder named, for a file found by walking one.
    std::optional<std::string> relative;
    // For a file found by walking: the file found, which is the one read.
    std::optional<zk::FileIdentity> identity;
    // The format that reads it (FormatOfInput); unset for standard input,
    // whose format its bytes tell, and for a name no format reads, with
    // `refusal` saying why.
    std::optional<FileFormat> format;
    Failure refusal;
};

// A folder that could not be read.
struct FailedInput {
    std::string path;
    Failure failure;
};

// A file or folder left out, and why ("a symbolic link out of the folder").
struct SkippedInput {
    std::string path;
    std::string reason;
};

struct InputList {
    std::vector<InputFile> files;
    std::vector<FailedInput> failed;
    // Files left out (a link out of the tree, not a regular file).
    std::vector<SkippedInput> skipped;
    // What a walk was not after, for -v only: folders left out (the output
    // folder, links to folders) and files no format reads.
    std::vector<SkippedInput> notes;
};

// Names as given, except that with `recursive` a name that is a folder is
// walked for the files whose names a module (or libpng) reads, never into
// `excluded`.
InputList ListInputs(const std::vector<std::string>& names, bool recursive,
                     const std::optional<std::string>& excluded, const ModuleCatalog& catalog);

// The format that reads `path` (InputFormatFor); nullopt with `failure` set
// otherwise, which says so when the name is a folder, given without -r.
std::optional<FileFormat> FormatOfInput(const std::string& path, const ModuleCatalog& catalog,
                                        Failure& failure);

}  // namespace zkimg
