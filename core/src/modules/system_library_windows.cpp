// Shared libraries through LoadLibraryExW, with UTF-16 paths so that any
// folder name works.
#include <windows.h>

#include <string>

#include "errors/message.h"
#include "modules/system_library.h"
#include "text/wide_text.h"

namespace zk::detail {
namespace {

void WriteSystemError(DWORD code, char* reason, std::size_t reasonSize) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it must go back through LocalFree, even when the conversion throws.
    // IGNORE_INSERTS leaves placeholders such as %1 alone, as there are no arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) {
        try {
            message = Utf8FromWide(text);
        } catch (...) {
        }
        LocalFree(text);
    }
    // System texts end in a full stop and a line break: "Access is denied.\r\n" with code 5
    // becomes "Access is denied (error 5)". A text that could not be had or converted leaves the
    // number alone.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty()) {
        WriteMessage(reason, reasonSize, "error %lu", static_cast<unsigned long>(code));
    } else {
        WriteMessage(reason, reasonSize, "%s (error %lu)", message.c_str(),
                     static_cast<unsigned long>(code));
    }
}

}  // namespace

void* OpenSystemLibrary(const char* path, char* reason, std::size_t reasonSize) {
    try {
        const std::wstring wide = WideFromUtf8(path);
        if (wide.empty()) {
            WriteMessage(reason, reasonSize, "the path is not valid UTF-8");
            return nullptr;
        }
        // A full path: the loader then takes exactly this file, and looks for
        // the libraries it needs in its folder first.
        const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        std::wstring full(needed, L'\0');
        const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
        // The first call counts the terminating zero and the second does not: C:\m\a.zkm gives
        // needed 11 and length 10. A length of needed or more means the path did not fit, and full
        // does not hold it.
        if (needed == 0 || length == 0 || length >= needed) {
            WriteSystemError(GetLastError(), reason, reasonSize);
            return nullptr;
        }
        full.resize(length);
        // No dialog box for a file that cannot be loaded.
        const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        HMODULE library = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        // Read before SetErrorMode, which could replace the loader's code. The mode belongs to the
        // whole process, so it is put back whether or not the load worked.
        const DWORD code = GetLastError();
        SetErrorMode(previousMode);
        if (library == nullptr) WriteSystemError(code, reason, reasonSize);
        return library;
    } catch (...) {
        WriteMessage(reason, reasonSize, "out of memory");
        return nullptr;
    }
}

void* FindExport(void* library, const char* name, char* reason, std::size_t reasonSize) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    if (symbol == nullptr) {
        WriteSystemError(GetLastError(), reason, reasonSize);
        return nullptr;
    }
    return reinterpret_cast<void*>(symbol);
}

void CloseSystemLibrary(void* library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace zk::detail
