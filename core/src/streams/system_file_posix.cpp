/*
 * Every open here yields a C stream, or null with a reason: opening for reading fills the caller's
 * message buffer, while the two functions for writing leave theirs in errno. Reading goes through
 * a descriptor first, so that the file can be checked and its flags changed before a stream owns
 * it. IdentityOf gives a device and inode pair, which tells whether two open files are the same
 * one whatever their paths.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "errors/message.h"
#include "streams/system_file.h"

namespace zk::detail {
namespace {

// What a path that is not a regular file names, for the message.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "neither a file nor a folder";
}

}  // namespace

// The path is looked at before it is opened; the open itself cannot block
// (O_NONBLOCK) should the path change in between, and what was opened is
// looked at again.
std::FILE* OpenRegularFile(const char* path, std::int64_t& size, char* error,
                           std::size_t errorSize) {
    const auto refuse = [&](const char* reason, const char* kind) -> std::FILE* {
        // The parentheses appear only when there is a kind: a folder /tmp gives "cannot open /tmp:
        // not a regular file (a folder)".
        WriteMessage(error, errorSize, "cannot open %s: %s%s%s%s", path, reason,
                     kind[0] != '\0' ? " (" : "", kind, kind[0] != '\0' ? ")" : "");
        return nullptr;
    };
    struct stat status {};
    if (stat(path, &status) != 0) return refuse(std::strerror(errno), "");
    if (!S_ISREG(status.st_mode)) return refuse("not a regular file", KindOf(status.st_mode));
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return refuse(std::strerror(errno), "");
    // This stays null on each failing path, which is what makes the close below run. The refusal
    // is written before that close, since close may overwrite the errno that the message quotes.
    // O_NONBLOCK is cleared before the stream is made.
    std::FILE* file = nullptr;
    const bool examined = fstat(descriptor, &status) == 0;
    if (examined && !S_ISREG(status.st_mode)) {
        refuse("not a regular file", KindOf(status.st_mode));
    } else if (!examined ||
               fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0 ||
               (file = fdopen(descriptor, "rb")) == nullptr) {
        refuse(std::strerror(errno), "");
    }
    if (file == nullptr) close(descriptor);
    size = status.st_size;
    return file;
}

std::FILE* CreateFileForWriting(const char* path) { return std::fopen(path, "wb"); }

std::FILE* FileForWritingOver(std::intptr_t handle) {
    std::FILE* file = fdopen(static_cast<int>(handle), "wb");
    if (file == nullptr) {
        // close may change errno, and the caller needs the reason fdopen gave.
        const int savedErrno = errno;
        close(static_cast<int>(handle));
        errno = savedErrno;
    }
    return file;
}

bool IdentityOf(std::FILE* file, std::uint64_t& device, std::uint64_t& number) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) return false;
    device = static_cast<std::uint64_t>(status.st_dev);
    number = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

}  // namespace zk::detail
