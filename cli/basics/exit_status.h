// How a run of zkimg ends, as its exit status tells it.
#pragma once

namespace zkimg {

enum class ExitStatus {
    Success = 0,
    Failed = 1,  // any file failed, or the output did not arrive
    Usage = 2,   // the command line cannot be understood
};

}  // namespace zkimg
