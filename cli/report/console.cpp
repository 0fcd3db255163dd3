#include "report/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/terminal.h"
#include "report/text.h"

namespace zkimg {
namespace {

constexpr char kPrefix[] = "zkimg: ";
constexpr std::size_t kPrefixColumns = sizeof kPrefix - 1;

std::mutex consoleMutex;
bool progressShown = false;
// The reason the first line printed to standard output failed; 0 while none has.
int outputError = 0;

// The caller holds consoleMutex.
void EraseProgressLocked() {
    if (!progressShown) return;
    std::fputs("\r\033[K", stderr);
    progressShown = false;
}

// The width of the terminal's line less one; SIZE_MAX when it does not say.
std::size_t LineColumns() {
    const std::size_t columns = sys::StandardErrorColumns();
    return columns == 0 ? std::numeric_limits<std::size_t>::max() : columns - 1;
}

// A name with a newline in it would split the message, one with an escape
// sequence would drive the terminal, and one with a right-to-left override
// would show the rest of the line reversed.
void PrintLine(const char* prefix, const std::string& text) {
    const std::string shown = EscapeForTerminal(text);
    const std::lock_guard<std::mutex> lock(consoleMutex);
    EraseProgressLocked();
    std::fprintf(stderr, "%s%s\n", prefix, shown.c_str());
    std::fflush(stderr);
}

}  // namespace

void PrintMessage(const std::string& message) { PrintLine(kPrefix, message); }

void PrintMessageWithoutMemory(const char* message) noexcept {
    std::fputs(kPrefix, stderr);
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
}

void PrintHint(const std::string& line) { PrintLine("", line); }

void Ask(const std::string& question) {
    const std::string shown = EscapeForTerminal(question);
    const std::lock_guard<std::mutex> lock(consoleMutex);
    EraseProgressLocked();
    std::fprintf(stderr, "%s%s", kPrefix, shown.c_str());
    std::fflush(stderr);
}

void PrintOut(const std::string& line) {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    if (std::fprintf(stdout, "%s\n", line.c_str()) < 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

bool ProgressWanted() { return sys::StandardErrorIsTerminal(); }

std::size_t ProgressColumns() {
    const std::size_t columns = LineColumns();
    if (columns == std::numeric_limits<std::size_t>::max()) return columns;
    return columns - std::min(columns, kPrefixColumns);
}

void ShowProgress(const std::string& text) {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    std::fputs("\r\033[K", stderr);
    const std::string shown = kPrefix + EscapeForTerminal(text);
    std::fwrite(shown.data(), 1, std::min(shown.size(), LineColumns()), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void ClearProgress() {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    EraseProgressLocked();
    std::fflush(stderr);
}

ExitStatus FinishStandardOutput(ExitStatus status) {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
    if (outputError == 0 && std::ferror(stdout) != 0) outputError = EIO;
    if (outputError == 0) return status;
    EraseProgressLocked();
    std::fprintf(stderr, "%swrite error: %s\n", kPrefix, std::strerror(outputError));
    std::fflush(stderr);
    return ExitStatus::Failed;
}

}  // namespace zkimg
