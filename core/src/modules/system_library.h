// Shared libraries opened with the platform's own loader: dlopen on ELF
// systems, LoadLibraryExW on Windows. Paths are UTF-8 everywhere.
#pragma once

#include <cstddef>

namespace zk::detail {

// Opens exactly the file at `path` (a bare name is taken from the current
// folder, never searched for). Null with the loader's reason written into
// `reason` when it cannot.
void* OpenSystemLibrary(const char* path, char* reason, std::size_t reasonSize);
// The address of the exported function `name`; null with the reason written.
void* FindExport(void* library, const char* name, char* reason, std::size_t reasonSize);
void CloseSystemLibrary(void* library);

}  // namespace zk::detail
