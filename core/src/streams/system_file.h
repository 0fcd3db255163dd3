// Files by UTF-8 path on every target, with 64-bit sizes, so that a file over
// 2 GiB is seen as such everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zk::detail {

// Opens an existing regular file for reading and gives its size. Anything
// else is refused before it is opened, since opening it can wait forever (a
// FIFO without a writer) or act (a tape rewinds). Null with "cannot open
// PATH: reason" written into `error`.
std::FILE* OpenRegularFile(const char* path, std::int64_t& size, char* error,
                           std::size_t errorSize);
// Creates or truncates `path` for writing; null with errno set. On Windows
// the file may be removed while it is open (it goes when its last handle
// closes), so a host can clean up after an interrupt.
std::FILE* CreateFileForWriting(const char* path);
// A file for writing over an open descriptor (a HANDLE on Windows), which
// it takes over: null with errno set, and the handle closed, otherwise.
std::FILE* FileForWritingOver(std::intptr_t handle);
// The device and file number of an open file; false when the system cannot say.
bool IdentityOf(std::FILE* file, std::uint64_t& device, std::uint64_t& number);

}  // namespace zk::detail
