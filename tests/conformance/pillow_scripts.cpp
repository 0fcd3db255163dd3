#include "pillow_scripts.h"

#include "process_runner.h"

namespace zk::conformance {

bool PillowIsInstalled(const std::filesystem::path& workDir) {
    if (!std::filesystem::exists(kSystemPython)) return false;
    ProcessOptions options;
    options.workDir = workDir;
    const ProcessResult probe = RunProcess({kSystemPython, "-c", "import PIL"}, options);
    return probe.exited && probe.exitCode == 0;
}

std::optional<std::string> RunPillowScript(const char* script, const std::filesystem::path& folder,
                                           const std::filesystem::path& workDir) {
    ProcessOptions options;
    options.workDir = workDir;
    const std::string path = std::string(ZK_TEST_SOURCE_DIR) + "/tests/conformance/" + script;
    const ProcessResult run = RunProcess({kSystemPython, path, folder.string()}, options);
    if (run.exited && run.exitCode == 0) return std::nullopt;
    return std::string(script) + " " + run.termination + ":\n" + run.standardError;
}

}  // namespace zk::conformance
