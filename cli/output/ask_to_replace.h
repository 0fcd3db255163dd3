// Outputs that exist already: asking before replacing one (-i).
#pragma once

#include <string>

namespace zkimg {

// Asks on standard error whether to replace `path`, and reads the answer
// from standard input, as cp -i does: yes when it begins with 'y' or 'Y'; no
// on anything else, and at the end of the input.
bool AskToReplace(const std::string& path);

}  // namespace zkimg
