// Windows: UTF-16 system calls under UTF-8 paths. This file sees only the
// Windows headers (their HRESULT and S_OK are not the host interface's).
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/standard_io.h"
#include "platform/windows_helpers.h"

namespace zkimg::sys {

bool StandardInputIs(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION input{};
    BY_HANDLE_FILE_INFORMATION named{};
    const HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
    if (standardInput == INVALID_HANDLE_VALUE || standardInput == nullptr ||
        GetFileType(standardInput) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(standardInput, &input))
        return false;
    HANDLE handle = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, &named) != 0;
    CloseHandle(handle);
    return known && input.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           input.nFileIndexHigh == named.nFileIndexHigh &&
           input.nFileIndexLow == named.nFileIndexLow;
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

std::int64_t StandardInputFileSize() {
    struct _stat64 status {};
    if (_fstat64(_fileno(stdin), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return status.st_size;
}

long long ReadStandardInput(void* buffer, std::size_t count) {
    static const int binary = _setmode(_fileno(stdin), _O_BINARY);
    (void)binary;
    return _read(_fileno(stdin), buffer,
                 static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}

long long WriteStandardOutput(const void* buffer, std::size_t count) {
    static const int binary = _setmode(_fileno(stdout), _O_BINARY);
    (void)binary;
    return _write(_fileno(stdout), buffer,
                  static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}

// A Windows process whose standard handles are closed has none to reuse.
void KeepStandardDescriptorsOpen() {}

}  // namespace zkimg::sys
