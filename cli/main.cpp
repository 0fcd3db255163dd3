// zkimg, the command-line host: loads modules and converts images.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/system.h"
#include "report/console.h"

int main(int argc, char** argv) {
    try {
        return zkimg::Run(zkimg::sys::ProgramArguments(argc, argv));
    } catch (const std::exception& error) {
        // What it says may name a file: it is shown as every message is.
        try {
            zkimg::PrintError(std::string("zkimg: ") + error.what());
        } catch (const std::exception&) {
            std::fputs("zkimg: not enough memory to tell what went wrong\n", stderr);
        }
        return 1;
    }
}
