// Files opened by UTF-8 path on every target, and their facts with 64-bit
// sizes, so that a file over 2 GiB is seen as such everywhere.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zk::detail {

// fopen with `path` in UTF-8; null with errno set. On Windows the file may be
// removed while it is open (it goes when its last handle closes).
std::FILE* OpenSystemFile(const char* path, const char* mode);

struct FileFacts {
    bool isFolder = false;
    bool isRegular = false;
    std::int64_t size = 0;
};
// False, with errno set, when the system cannot say.
bool DescribeOpenFile(std::FILE* file, FileFacts& facts);

}  // namespace zk::detail
