// zkimg, the command-line host: loads modules and converts images.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "jobs.h"

int main(int argc, char** argv) {
    try {
        return zkimg::Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zkimg: %s\n", error.what());
        return 1;
    }
}
