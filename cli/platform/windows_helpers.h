// What the Windows sources of platform/ (and of output/'s temporary files)
// share: UTF-8 and UTF-16 conversions, the system's words for an error, and
// C files over handles. Windows only; it includes windows.h.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdio>
#include <string>

namespace zkimg::sys {

// `text`, UTF-8, in UTF-16; empty when it is not valid UTF-8.
std::wstring Wide(const std::string& text);
std::string Utf8(const wchar_t* text);
// The system's words for `code`, without the closing line break.
std::string SystemMessage(DWORD code);
// The errno value nearest to `code`.
int ErrnoFor(DWORD code);

// Every handle shares deletion, so a file can be removed while it is open.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A binary C file over an open handle; null (the handle closed) when it
// cannot be had.
std::FILE* FileOver(HANDLE handle, int access, const char* mode);

}  // namespace zkimg::sys
