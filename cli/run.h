// zkimg from its command line to its exit status.
#pragma once

#include <string>
#include <vector>

namespace zkimg {

// 0 success, 1 when any file failed, 2 on a usage error.
int Run(const std::vector<std::string>& words);

}  // namespace zkimg
