/*
 * Works on descriptors 0 to 2 directly, past stdio's buffers, so a read or write may move fewer
 * bytes than asked and errno stays for the caller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/standard_io.h"

namespace zkimg::sys {
bool StandardInputIs(const std::string& path) {
    struct stat input {};
    struct stat named {};
    if (fstat(STDIN_FILENO, &input) != 0 || stat(path.c_str(), &named) != 0) return false;
    // An inode number is unique only within its device, so both must match.
    return input.st_dev == named.st_dev && input.st_ino == named.st_ino;
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::int64_t StandardInputFileSize() {
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

long long ReadStandardInput(void* buffer, std::size_t count) {
    return read(STDIN_FILENO, buffer, count);
}

long long WriteStandardOutput(const void* buffer, std::size_t count) {
    return write(STDOUT_FILENO, buffer, count);
}

void KeepStandardDescriptorsOpen() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free number, so going upward fills a gap in place: with only 1
        // closed, it returns 1.
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != descriptor) close(opened);
    }
}

}  // namespace zkimg::sys
