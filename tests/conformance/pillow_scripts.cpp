/*
 * Starts the system Python as a child process and judges it by how it ends: only a normal exit
 * with code 0 counts as success. The probe tries the import in a real interpreter, so a caller can
 * ask it before running a script.
 */
#include "pillow_scripts.h"

#include "support/process_runner.h"

namespace zk::conformance {

bool PillowIsInstalled(const std::filesystem::path& workDir) {
    // Without the interpreter there is nothing to start, so the answer is no.
    if (!std::filesystem::exists(kSystemPython)) return false;
    test::ProcessOptions options;
    options.workDir = workDir;
    const test::ProcessResult probe =
        test::RunProcess({kSystemPython, "-c", "import PIL"}, options);
    return probe.exited && probe.exitCode == 0;
}

std::optional<std::string> RunPillowScript(const char* script, const std::filesystem::path& folder,
                                           const std::filesystem::path& workDir) {
    test::ProcessOptions options;
    options.workDir = workDir;
    options.timeout = std::chrono::seconds{120};  // the writer makes many files
    const std::string path = std::string(ZK_TEST_SOURCE_DIR) + "/tests/conformance/" + script;
    const test::ProcessResult run =
        test::RunProcess({kSystemPython, path, folder.string()}, options);
    if (run.exited && run.exitCode == 0) return std::nullopt;
    return std::string(script) + " " + run.termination + ":\n" + run.err;
}

}  // namespace zk::conformance
