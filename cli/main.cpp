// zkimg, the command-line host: loads modules and converts images.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "output/output_files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "report/console.h"

int main(int argc, char** argv) {
    // Both before any other thread starts: the mask is the process's, and
    // reading it means setting it; and every later thread inherits the
    // blocked signals, so only the signals' own thread takes them (and a
    // closed pipe fails a write rather than ending the run).
    zkimg::sys::CaptureFileCreationMask();
    zkimg::InstallCleanupHandlers();
    try {
        return static_cast<int>(zkimg::Run(zkimg::sys::ProgramArguments(argc, argv)));
    } catch (const std::exception& error) {
        // What it says may name a file: it is shown as every message is.
        try {
            zkimg::PrintMessage(error.what());
        } catch (const std::exception&) {
            zkimg::PrintMessageWithoutMemory("not enough memory to tell what went wrong");
        }
        return static_cast<int>(zkimg::ExitStatus::Failed);
    }
}
