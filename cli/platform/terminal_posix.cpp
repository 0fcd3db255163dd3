#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/terminal.h"

namespace zkimg::sys {
bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

namespace {

// Set by the handler of SIGWINCH, which may run on any thread at any time:
// a lock-free atomic is all it may touch.
std::atomic<bool> terminalResized{true};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteTerminalResized(int) { terminalResized.store(true); }

}  // namespace

std::size_t StandardErrorColumns() {
    static std::once_flag watching;
    static std::atomic<std::size_t> columns{0};
    std::call_once(watching, [] {
        struct sigaction action {};
        action.sa_handler = NoteTerminalResized;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, nullptr);
    });
    // Cleared before asking: a resize while the answer comes makes the next call ask again.
    if (terminalResized.exchange(false)) {
        struct winsize size {};
        const bool told = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0;
        columns.store(told ? static_cast<std::size_t>(size.ws_col) : std::size_t{0});
    }
    return columns.load();
}

}  // namespace zkimg::sys
