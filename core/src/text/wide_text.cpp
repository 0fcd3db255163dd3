/*
 * Converts between UTF-8 and UTF-16 for Windows calls, and compiles to nothing elsewhere. Both
 * directions ask the system for the length, size a string to it, then convert into it; malformed
 * input gives an empty string, as empty input does.
 */
#include "text/wide_text.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>

namespace zk::detail {

std::wstring WideFromUtf8(const char* text) {
    const auto length = static_cast<int>(std::strlen(text));
    if (length == 0) return std::wstring();
    // The length leaves out the terminator, so `needed` does too and the string gets no stray null
    // at its end. Invalid UTF-8 makes this call return 0.
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, wide.data(), needed);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text) {
    const auto length = static_cast<int>(std::wcslen(text));
    if (length == 0) return std::string();
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, narrow.data(), needed, nullptr,
                        nullptr);
    return narrow;
}

}  // namespace zk::detail
#endif
