// The terminal on standard error.
#pragma once

#include <cstddef>

namespace zkimg::sys {

bool StandardErrorIsTerminal();
// How many columns wide the terminal on standard error is; 0 when it is no
// terminal or does not say. Asked once, then again only after the terminal
// has told of a new size (SIGWINCH; on Windows it is asked each time).
std::size_t StandardErrorColumns();

}  // namespace zkimg::sys
