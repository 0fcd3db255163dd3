// The signals that tell the process to end.
#pragma once

namespace zkimg::sys {

// Takes the signals that tell the process to end away from every thread
// but one of their own: every signal whose default ends the process and
// that can be caught (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
// SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF), Ctrl+C and the console
// closing on Windows. When one comes, that thread calls `end`, an ordinary
// function that may lock and wait, and then ends the process as the signal
// would have. Call it once, before any other thread starts: on POSIX
// systems the signals are blocked on the calling thread and every thread
// started later inherits that. A signal ignored by whoever started the
// program stays ignored. SIGPIPE and SIGXFSZ that the process's own write
// raises stay with the writing thread, blocked: that write fails with EPIPE
// or EFBIG, an ordinary failure.
void TakeInterrupts(void (*end)());

}  // namespace zkimg::sys
