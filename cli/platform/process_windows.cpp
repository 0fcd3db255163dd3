// Windows: UTF-16 system calls under UTF-8 paths. This file sees only the
// Windows headers (their HRESULT and S_OK are not the host interface's).
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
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

#include "platform/process.h"
#include "platform/windows_helpers.h"

namespace zkimg::sys {

const char kSearchPathSeparator = ';';

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
    // "\x", "C:\x": the root keeps its separator.
    if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::vector<std::string> ProgramArguments(int, char**) {
    // The narrow argv is in the code page, which cannot hold every name.
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(words[i]));
    LocalFree(words);
    return arguments;
}

bool EnvironmentVariable(const char* name, std::string& value) {
    const std::wstring wideName = Wide(name);
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) return false;
    std::wstring text(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), text.data(), needed);
    if (length >= needed) return false;
    text.resize(length);
    value = Utf8(text.c_str());
    return true;
}

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) {
            path.resize(length);
            return Utf8(path.c_str());
        }
        path.resize(path.size() * 2);
    }
}

unsigned AvailableCores() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace zkimg::sys
