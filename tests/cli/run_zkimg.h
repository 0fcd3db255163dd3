// Runs the built zkimg as a user would, with the module of this build.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/process_runner.h"
#include "support/scratch_folder.h"

namespace zkimg_test {

// The shared runner's result and scratch folder, by the names the zkimg
// tests use.
using test::ProcessResult;
using test::ReadFileBytes;
using test::ScratchFolder;
using test::WriteFileBytes;
using RunOptions = test::ProcessOptions;
using test::kChildSetupFailed;

// ZK_MODULE_PATH defaults to the folder of the built module unless the
// options' environment names it.
ProcessResult RunZkimg(const std::vector<std::string>& arguments,
                       const test::ProcessOptions& options = {});

// Runs `script` with bash, as a user's shell line: $ZKIMG names the built
// zkimg, and ZK_MODULE_PATH is set as for RunZkimg.
ProcessResult RunShell(const std::string& script, const test::ProcessOptions& options = {});

// A TGA file of 2 x 1 grey pixels, 5 and 6, with a footer: the least a
// test needs when the file's content does not matter.
std::vector<unsigned char> SmallTga();

// The lines of `text` that begin with "zkimg: ".
std::vector<std::string> ErrorLines(const std::string& text);

}  // namespace zkimg_test
