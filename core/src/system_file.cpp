#include "system_file.h"

#include <sys/stat.h>

#include <cerrno>

#if defined(_WIN32)
#include <string>

#include "wide_text.h"
#endif

namespace zk::detail {

#if defined(_WIN32)

std::FILE* OpenSystemFile(const char* path, const char* mode) {
    try {
        const std::wstring widePath = WideFromUtf8(path);
        const std::wstring wideMode = WideFromUtf8(mode);
        if (widePath.empty()) {
            errno = path[0] == '\0' ? ENOENT : EINVAL;
            return nullptr;
        }
        return _wfopen(widePath.c_str(), wideMode.c_str());
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

bool DescribeOpenFile(std::FILE* file, FileFacts& facts) {
    // _fstat64: the plain stat of this C library keeps sizes in 32 bits.
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0) return false;
    facts.isFolder = (status.st_mode & _S_IFMT) == _S_IFDIR;
    facts.isRegular = (status.st_mode & _S_IFMT) == _S_IFREG;
    facts.size = status.st_size;
    return true;
}

#else

std::FILE* OpenSystemFile(const char* path, const char* mode) { return std::fopen(path, mode); }

bool DescribeOpenFile(std::FILE* file, FileFacts& facts) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) return false;
    facts.isFolder = S_ISDIR(status.st_mode);
    facts.isRegular = S_ISREG(status.st_mode);
    facts.size = status.st_size;
    return true;
}

#endif

}  // namespace zk::detail
