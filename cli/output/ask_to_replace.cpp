#include "output/ask_to_replace.h"

#include <cerrno>
#include <cstdio>

#include "platform/standard_io.h"
#include "report/console.h"

namespace zkimg {

bool AskToReplace(const std::string& path) {
    // Asked before any worker runs, so nothing else writes to standard error meanwhile.
    Ask("replace '" + path + "'? ");
    // Read byte by byte, so nothing past the answer's line is taken from
    // standard input.
    std::string answer;
    for (;;) {
        char c = 0;
        const long long got = sys::ReadStandardInput(&c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        answer += c;
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace zkimg
