/*
 * Splits paths and answers questions about the running process from the C library and the kernel,
 * keeping no state between calls; what cannot be learned comes back as false, an empty string or a
 * fallback value.
 */
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace zkimg::sys {
const char kSearchPathSeparator = ':';

bool IsPathSeparator(char c) { return c == '/'; }

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // The root keeps its slash: for "/x" the substr below would give an empty string.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool EnvironmentVariable(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so its length alone bounds the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    return std::string(path, static_cast<std::size_t>(length));
}

unsigned AvailableCores() {
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace zkimg::sys
