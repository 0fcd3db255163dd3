// Standard input and output as the system gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zkimg::sys {

// True when standard input is the file at `path` (links followed), read
// from it by redirection.
bool StandardInputIs(const std::string& path);
// Standard input and output as bytes: no newline translation on Windows.
// Counts like read(2) and write(2): -1 with errno set on failure.
bool StandardInputIsTerminal();
// The size of the file redirected into standard input; -1 when it is no
// regular file.
std::int64_t StandardInputFileSize();
long long ReadStandardInput(void* buffer, std::size_t count);
long long WriteStandardOutput(const void* buffer, std::size_t count);

// Makes sure standard input, output and error are open before any file is:
// a file opened in place of a closed one would receive what is printed
// there. A closed one is opened on the null device for reading only, so
// writing to it still fails and is reported.
void KeepStandardDescriptorsOpen();

}  // namespace zkimg::sys
