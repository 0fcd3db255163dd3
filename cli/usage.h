// The help text of zkimg.
#pragma once

#include <string>

namespace zkimg {
// The full help, for --help.
std::string UsageText();
// The short reminder printed after a usage error.
std::string UsageHint();
}  // namespace zkimg
