// The temporary files of atomic output (output_files.h): how they are named,
// marked as a live run's, and how the leftovers of runs that are gone are
// found and removed. The bare calls on them are sys::'s (platform/files.h).
#pragma once

#include <string>

#include "platform/files.h"

namespace zkimg {

// Creates a new empty file beside `target`, private to its owner (0600 on
// POSIX systems, whatever the file creation mask) until it is committed:
// hidden, marked as zkimg's and its process's, within the folder's limit on
// names whatever the target's name. While its handle is open it is marked as
// live (on POSIX systems by a lock, which any run on any machine sharing the
// folder sees), so no other run takes it for a leftover. Before the first one
// in a folder, removes the leftovers of runs that are gone from it: only
// those no live run holds. False with `error` set.
bool CreateTemporaryFile(const std::string& target, sys::TemporaryFile& file, std::string& error);

}  // namespace zkimg
