// A Windows test process ends only once every other thread of it has started.
//
// GoogleTest on Windows starts a thread to watch the main thread the first
// time a test touches its per-thread state (SCOPED_TRACE, the result
// reporter). When the process ends while that thread is still starting (it
// is resumed, but on a busy machine not yet run), the thread is killed in
// its start-up, and under 32-bit Wine that kills the whole process with
// SIGSEGV, after every test passed. So each thread marks itself started from
// this executable's TLS callback, which runs as a thread's first code, and an
// exit handler waits until every other thread of the process has done so.
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdlib>

namespace {

// Threads that have started and not yet ended. A test process has a few at
// a time; past this many, the exit handler stops waiting rather than guess.
constexpr int kMostThreads = 512;

SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
DWORD started[kMostThreads];
int startedCount = 0;
bool overflowed = false;

bool IsStarted(DWORD id) {
    for (int i = 0; i < startedCount; ++i)
        if (started[i] == id) return true;
    return false;
}

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH && reason != DLL_THREAD_DETACH) return;
    const DWORD id = GetCurrentThreadId();
    AcquireSRWLockExclusive(&lock);
    if (reason == DLL_THREAD_ATTACH) {
        if (startedCount < kMostThreads) {
            started[startedCount++] = id;
        } else {
            overflowed = true;
        }
    } else {
        for (int i = 0; i < startedCount; ++i) {
            if (started[i] == id) {
                started[i] = started[--startedCount];
                break;
            }
        }
    }
    ReleaseSRWLockExclusive(&lock);
    WakeAllConditionVariable(&changed);
}

// True when every other thread the system lists for this process has
// started (a thread that ended since it was listed no longer matters).
bool AllOthersStarted() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return true;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    bool all = true;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && all;
         more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self &&
            !IsStarted(entry.th32ThreadID))
            all = false;
    }
    CloseHandle(snapshot);
    return all;
}

void WaitForThreadsToStart() {
    AcquireSRWLockExclusive(&lock);
    // Every start wakes this; the list is also read again now and then, as a
    // thread that ends before it started sends no word. A thread that never
    // starts in a minute is left to the system.
    for (int round = 0; round < 6000 && !overflowed && !AllOthersStarted(); ++round)
        SleepConditionVariableSRW(&changed, &lock, 10, 0);
    ReleaseSRWLockExclusive(&lock);
}

const int registered = std::atexit(WaitForThreadsToStart);

}  // namespace

// The executable's TLS callbacks run for every thread that starts or ends,
// whatever DLLs the process loads.
extern "C" {
extern const PIMAGE_TLS_CALLBACK zk_test_thread_event;
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK zk_test_thread_event =
    OnThreadEvent;
}
