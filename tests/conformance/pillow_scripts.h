// The Python side of the Pillow conformance tests: Debian's python3-pil, run
// through /usr/bin/python3 on purpose (another python3 on PATH may lack it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zk::conformance {

inline constexpr const char* kSystemPython = "/usr/bin/python3";

// True when /usr/bin/python3 exists and can import PIL.
bool PillowIsInstalled(const std::filesystem::path& workDir);

// Runs tests/conformance/<script> with `folder` as its one argument.
// Nothing on success; otherwise how it ended and what it said.
std::optional<std::string> RunPillowScript(const char* script, const std::filesystem::path& folder,
                                           const std::filesystem::path& workDir);

}  // namespace zk::conformance
