#include "output_policy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zkimg {

bool IsSameFile(const std::string& input, const std::string& output) {
    struct stat in {};
    struct stat out {};
    if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool OutputExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool AskToReplace(const std::string& path) {
    // Asked before any worker runs, so nothing else writes to standard error meanwhile.
    std::fprintf(stderr, "zkimg: replace '%s'? ", path.c_str());
    std::fflush(stderr);
    // Read byte by byte, so nothing past the answer's line is taken from
    // standard input.
    std::string answer;
    for (;;) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        answer += c;
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace zkimg
