// Windows: files through CreateFileW, their sizes through GetFileSizeEx.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "errors/message.h"
#include "streams/system_file.h"
#include "text/wide_text.h"

namespace zk::detail {
namespace {

// Brings Windows error codes down to the few errno values callers report, so strerror can word
// them. A sharing violation reads as EACCES, and a code not listed becomes EIO.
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

// Every handle shares deletion, so a host can remove a file being written.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The UTF-16 form of `path` into `wide`: 0, or the errno value that says why
// there is none.
int WidePath(const char* path, std::wstring& wide) {
    // No exception leaves this function: callers report failure through errno or a message buffer.
    try {
        wide = WideFromUtf8(path);
    } catch (...) {
        return ENOMEM;
    }
    // An empty result has two causes: an empty path, reported as ENOENT like a missing file, or
    // bytes that are not UTF-8, reported as EINVAL.
    if (wide.empty()) return path[0] == '\0' ? ENOENT : EINVAL;
    return 0;
}

// A path whose attributes cannot be read counts as no folder, so the open that follows gives the
// real reason.
bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A C file over an open handle; null (the handle closed) when it cannot be had.
std::FILE* FileOver(HANDLE handle, bool reading) {
    // On success the descriptor owns the handle, and later the stream owns the descriptor. Each
    // failure below therefore closes only the outermost owner: CloseHandle before the descriptor
    // exists, _close after it, which closes the handle too. Binary mode keeps line ends and byte
    // 0x1A untranslated.
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                           (reading ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, reading ? "rb" : "wb");
    if (file == nullptr) _close(descriptor);
    return file;
}

}  // namespace

std::FILE* OpenRegularFile(const char* path, std::int64_t& size, char* error,
                           std::size_t errorSize) {
    std::wstring wide;
    if (const int problem = WidePath(path, wide); problem != 0) {
        WriteMessage(error, errorSize, "cannot open %s: %s", path, std::strerror(problem));
        return nullptr;
    }
    // CreateFileW without backup semantics refuses a folder with "access denied", so the check
    // comes first to name the true cause.
    if (IsFolder(wide)) {
        WriteMessage(error, errorSize, "cannot open %s: not a regular file (a folder)", path);
        return nullptr;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        WriteMessage(error, errorSize, "cannot open %s: %s", path,
                     std::strerror(ErrnoFor(GetLastError())));
        return nullptr;
    }
    // Devices and pipes have no length known before they are read.
    LARGE_INTEGER length{};
    // A device name such as NUL can open like a file, so the type is asked of the handle. It is
    // kept in a variable because the message needs it after the handle is closed. A disk file
    // whose size cannot be read is refused with no kind named.
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) {
        CloseHandle(handle);
        const char* kind = type == FILE_TYPE_CHAR   ? " (a character device)"
                           : type == FILE_TYPE_PIPE ? " (a pipe)"
                                                    : "";
        WriteMessage(error, errorSize, "cannot open %s: not a regular file%s", path, kind);
        return nullptr;
    }
    size = length.QuadPart;
    // From here FileOver answers for the handle, even when it fails, so it must not be closed
    // again.
    std::FILE* file = FileOver(handle, true);
    if (file == nullptr)
        WriteMessage(error, errorSize, "cannot open %s: %s", path, std::strerror(errno));
    return file;
}

std::FILE* CreateFileForWriting(const char* path) {
    std::wstring wide;
    if (const int problem = WidePath(path, wide); problem != 0) {
        errno = problem;
        return nullptr;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The code is taken before IsFolder, whose own system call can replace the last error. A
        // folder gets EISDIR here instead of the EACCES that "access denied" maps to.
        const DWORD code = GetLastError();
        errno = IsFolder(wide) ? EISDIR : ErrnoFor(code);
        return nullptr;
    }
    return FileOver(handle, false);
}

std::FILE* FileForWritingOver(std::intptr_t handle) {
    return FileOver(reinterpret_cast<HANDLE>(handle), false);
}

bool IdentityOf(std::FILE* file, std::uint64_t& device, std::uint64_t& number) {
    const std::intptr_t osHandle = _get_osfhandle(_fileno(file));
    BY_HANDLE_FILE_INFORMATION information{};
    if (osHandle == -1 ||
        !GetFileInformationByHandle(reinterpret_cast<HANDLE>(osHandle), &information))
        return false;
    device = information.dwVolumeSerialNumber;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    number = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    return true;
}

}  // namespace zk::detail
