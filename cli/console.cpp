/*
 * Writes whole lines to both standard streams under one mutex, which also guards the flag telling
 * whether a progress line is on the terminal.
 */
#include "console.h"

#include <cstdio>
#include <mutex>

#include "system.h"

namespace zkimg {
namespace {

std::mutex consoleMutex;
bool progressShown = false;

// The caller holds consoleMutex.
void EraseProgressLocked() {
    // With no progress shown, nothing is written, so redirected errors stay free of escape
    // sequences.
    if (!progressShown) return;
    std::fputs("\r\033[K", stderr);
    progressShown = false;
}

}  // namespace

void PrintError(const std::string& line) {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    EraseProgressLocked();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void PrintOut(const std::string& line) {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    std::fprintf(stdout, "%s\n", line.c_str());
}

bool ProgressWanted() { return sys::StandardErrorIsTerminal(); }

// Writes no newline, so the next call overwrites the same row; the text must fit one row, as the
// erase clears no other. Callers ask ProgressWanted themselves.
void ShowProgress(const std::string& text) {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    progressShown = true;
}

void ClearProgress() {
    const std::lock_guard<std::mutex> lock(consoleMutex);
    EraseProgressLocked();
    std::fflush(stderr);
}

}  // namespace zkimg
