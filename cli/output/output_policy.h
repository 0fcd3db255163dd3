// Outputs that exist already: whether one is the input itself, and asking
// before replacing one (-i).
#pragma once

#include <string>

namespace zkimg {

// Whether `output` is the file `input` is, by name, through a symbolic link
// or as a hard link of it. False when either does not exist.
bool IsSameFile(const std::string& input, const std::string& output);
// Whether standard input is redirected from the file `output` is, by any name.
bool StandardInputIs(const std::string& output);

// Whether something (a file, a link, even a broken one) has the name `path`.
bool OutputExists(const std::string& path);

// Asks on standard error whether to replace `path`, and reads the answer
// from standard input, as cp -i does: yes when it begins with 'y' or 'Y'; no
// on anything else, and at the end of the input.
bool AskToReplace(const std::string& path);

}  // namespace zkimg
