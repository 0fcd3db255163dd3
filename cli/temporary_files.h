// The temporary files zkimg is writing, kept where a signal handler can
// reach them: an interrupted run removes them before it ends.
#pragma once

namespace zkimg {

// Installs handlers for SIGINT, SIGTERM and SIGHUP that unlink every
// registered file and then end the process with the signal's default action.
void InstallCleanupHandlers();

// Registers `path`; the slot to unregister it with, or -1 when there is no
// free slot or the path is too long to keep.
int RegisterTemporaryFile(const char* path);
void UnregisterTemporaryFile(int slot);

// Removes every registered file, as the handlers do (async-signal-safe).
void RemoveTemporaryFiles();

}  // namespace zkimg
