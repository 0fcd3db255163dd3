/*
 * Opens C files by UTF-8 path and tells what an open file is and how long. The platform is chosen
 * at compile time: Windows converts the path to UTF-16, opens a handle and wraps it in a
 * descriptor and then a FILE, while other systems go straight to fopen and fstat. The facts are
 * read from the open file, not from its path, so they hold for what was really opened even if the
 * path has since changed.
 */
#include "system_file.h"

#include <sys/stat.h>

#include <cerrno>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "wide_text.h"
#endif

namespace zk::detail {

#if defined(_WIN32)

namespace {

int ErrnoFor(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
    }
}

}  // namespace

std::FILE* OpenSystemFile(const char* path, const char* mode) {
    // Only the first letter of `mode` counts on Windows: "rb" needs an existing file, and any
    // other start creates the file or empties it. The stream is binary either way.
    const bool reading = mode[0] == 'r';
    std::wstring wide;
    try {
        wide = WideFromUtf8(path);
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
    if (wide.empty()) {
        errno = path[0] == '\0' ? ENOENT : EINVAL;
        return nullptr;
    }
    // Every handle shares deletion, so a host can remove a file being written
    // when it is interrupted.
    HANDLE handle =
        CreateFileW(wide.c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Looked up after the error code is saved, as this call can overwrite it. A folder then
        // gets EISDIR instead of the access error Windows gives.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        errno = folder ? EISDIR : ErrnoFor(code);
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                           (reading ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    // Until a descriptor exists the handle is still ours to close; afterwards _close releases
    // both.
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, reading ? "rb" : "wb");
    if (file == nullptr) _close(descriptor);
    return file;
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

// fopen can succeed on a folder when reading on POSIX systems, so isFolder may be true here.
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
