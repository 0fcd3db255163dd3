#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/signals.h"

namespace zkimg::sys {
namespace {

constexpr int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                                       SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF};

// The thread that takes the terminating signals: waits for one, lets `end`
// stop the run and clean up, then ends the process by that signal. The
// SIGPIPE and SIGXFSZ a write of the process raises go to the writing
// thread alone, where they stay blocked, and never come here.
void TakeSignals(sigset_t waited, void (*end)()) {
    int signalNumber = 0;
    while (sigwait(&waited, &signalNumber) != 0) {
    }
    if (end != nullptr) end();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // Raised while still blocked, so it is pending when the mask opens: the
    // process ends as it would have without zkimg's care.
    raise(signalNumber);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signalNumber);
}

}  // namespace

void TakeInterrupts(void (*end)()) {
    sigset_t waited;
    sigemptyset(&waited);
    for (const int signalNumber : kTerminatingSignals) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaddset(&waited, signalNumber);
    }
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    try {
        std::thread(TakeSignals, waited, end).detach();
    } catch (const std::system_error&) {
        // No thread to take them: they end the process at once, as they
        // would without zkimg, and a later run removes what is left.
        pthread_sigmask(SIG_UNBLOCK, &waited, nullptr);
    }
}

}  // namespace zkimg::sys
