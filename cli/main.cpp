// zkimg, the command-line host: loads modules and converts images.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    try {
        return zkimg::Run(zkimg::sys::ProgramArguments(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zkimg: %s\n", error.what());
        return 1;
    }
}
