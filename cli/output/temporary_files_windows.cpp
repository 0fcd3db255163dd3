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
#include <utility>
#include <vector>

#include "output/temporary_files.h"
#include "platform/process.h"
#include "platform/windows_helpers.h"

namespace zkimg {

bool CreateTemporaryFile(const std::string& target, sys::TemporaryFile& file, std::string& error) {
    const std::string folder = sys::FolderOf(target);
    std::size_t nameStart = target.size();
    while (nameStart > 0 && !sys::IsPathSeparator(target[nameStart - 1]) &&
           target[nameStart - 1] != ':')
        --nameStart;
    // Hidden, so a glob over the folder does not pick up a file being written.
    const std::string prefix =
        (sys::IsPathSeparator(folder.back()) || folder.back() == ':' ? folder : folder + "/") +
        "." + target.substr(nameStart) + ".zkimg-";
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(entropy)]);
        const std::wstring wide = sys::Wide(name);
        if (wide.empty()) {
            error = "the path is not valid UTF-8";
            return false;
        }
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, sys::kShareAll,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.handle = reinterpret_cast<std::intptr_t>(handle);
            file.folder = -1;
            file.path = name;
            file.name = std::move(name);
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error = sys::SystemMessage(code);
            return false;
        }
    }
    error = "no free temporary name";
    return false;
}

}  // namespace zkimg
