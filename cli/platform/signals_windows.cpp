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
#include <vector>

#include "platform/signals.h"
#include "platform/windows_helpers.h"

namespace zkimg::sys {

namespace {

void (*interruptEnd)() = nullptr;

// Console events arrive on a thread of their own, which may wait.
BOOL WINAPI HandleConsoleEvent(DWORD) {
    if (interruptEnd != nullptr) interruptEnd();
    return FALSE;  // the default handler then ends the process
}

}  // namespace

void TakeInterrupts(void (*end)()) {
    interruptEnd = end;
    SetConsoleCtrlHandler(HandleConsoleEvent, TRUE);
}

}  // namespace zkimg::sys
