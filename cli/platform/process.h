// The running program: its arguments, environment, own path and cores,
// and the path separators of the system.
#pragma once

#include <string>
#include <vector>

namespace zkimg::sys {

// ':' between the folders of ZK_MODULE_PATH on POSIX systems, ';' on Windows.
extern const char kSearchPathSeparator;

// True for the characters that end a folder's name in a path: '/', and on
// Windows '\\' too.
bool IsPathSeparator(char c);
// The folder part of `path` ("." for a bare name); keeps a root or a drive.
std::string FolderOf(const std::string& path);

// The program's arguments after its name, in UTF-8 whatever the system's
// code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// The value of the environment variable `name` in UTF-8; false when unset.
bool EnvironmentVariable(const char* name, std::string& value);
// The full path of the running program; "" when the system cannot say.
std::string ExecutablePath();
// The cores this process may run on (its CPU affinity, as taskset sets
// it), at least 1.
unsigned AvailableCores();

}  // namespace zkimg::sys
