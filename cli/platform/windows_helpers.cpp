// Windows: UTF-16 system calls under UTF-8 paths. This file sees only the
// Windows headers (their HRESULT and S_OK are not the host interface's).
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
// clang-format on
#include "platform/windows_helpers.h"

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

namespace zkimg::sys {

// Translates between Windows and portable C++: UTF-8 to UTF-16 and back, error codes to words or
// errno values, and a HANDLE to a C file. Both conversions measure first, then fill a string of
// that size, and give an empty one on failure, so an empty result from Wide for a non-empty path
// means invalid UTF-8. SystemMessage passes the system's text through Utf8. FileOver takes over
// the handle as soon as it is called, whether or not it succeeds.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const auto length = static_cast<int>(text.size());
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
    return wide;
}

std::string Utf8(const wchar_t* text) {
    const auto length = static_cast<int>(std::wcslen(text));
    if (length == 0) return std::string();
    // No flags are set, so an unpaired surrogate becomes the replacement character instead of
    // failing.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) {
        message = Utf8(text);
        LocalFree(text);
    }
    // System texts end like "Access is denied.\r\n"; without the stop they fit inside a longer
    // line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// Several codes share one errno value and unlisted ones give EIO, so keep the code itself where
// the exact cause matters.
int ErrnoFor(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

std::FILE* FileOver(HANDLE handle, int access, const char* mode) {
    const int descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), access | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    // _close also closes the handle under the descriptor; a CloseHandle here would close it twice.
    if (file == nullptr) _close(descriptor);
    return file;
}

}  // namespace zkimg::sys
