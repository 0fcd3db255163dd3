// Outputs whose data starts for the disk while their writer is still
// filling them: each is synced before its rename, and a sync that finds
// most of the data already written waits only for the rest. Without this a
// system holds a file's data in memory until the sync asks for all of it at
// once, and a large file's sync then takes as long as its whole write.
#pragma once

#include "platform/files.h"

namespace zkimg {

// From now on, a thread of its own has the system start writing `file`'s
// new data every few milliseconds. Nothing where the system has no such
// call (sys::CanStartWriteback).
void StartEarlyWriteback(const sys::TemporaryFile& file);
// Ends it; once this returns the thread no longer uses the file's handle,
// which may then be closed. Nothing for a file that was not started.
void StopEarlyWriteback(const sys::TemporaryFile& file);

}  // namespace zkimg
