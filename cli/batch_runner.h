// Runs conversions on worker threads, each with its own filter objects, and
// keeps a progress line on a terminal.
#pragma once

#include <vector>

#include "conversion.h"

namespace zkimg {

// Runs every task with up to `threads` workers; errors are printed as they
// happen. The number of tasks that failed.
std::size_t RunConversions(const std::vector<ConversionTask>& tasks, unsigned threads);

}  // namespace zkimg
