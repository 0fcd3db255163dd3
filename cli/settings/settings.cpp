/*
 * Turns the parsed arguments into Settings, working out the image byte limit, memory budget and
 * thread count where none was given and copying the rest unchanged.
 */
#include "settings/settings.h"

#include <algorithm>

#include "zkcore/image.h"

namespace zkimg {

namespace {

std::uint64_t MemoryBudgetBytes(const Arguments& arguments) {
    // A given budget stands even when it is below the image limit. Only the default is raised: an
    // image limit of 3 GiB gives 3 GiB, one of 1 GiB gives 2 GiB.
    if (arguments.maxMemory) return *arguments.maxMemory;
    return std::max(kDefaultMaxMemory,
                    arguments.maxImageBytes.value_or(zk::kDefaultImageByteLimit));
}

}  // namespace

Settings Resolve(const Arguments& arguments, unsigned availableCores) {
    Settings settings;
    settings.command = arguments.command;
    settings.json = arguments.json;
    settings.moduleDir = arguments.moduleDir;
    settings.imageByteLimit = arguments.maxImageBytes.value_or(zk::kDefaultImageByteLimit);
    settings.memoryBytes = MemoryBudgetBytes(arguments);
    settings.outputDir = arguments.outputDir;
    settings.toExtension = arguments.toExtension;
    // Zero jobs means no count was given. Zero cores then count as one, and kMaxJobs caps only
    // this default, not a given count.
    settings.threads =
        arguments.jobs != 0 ? arguments.jobs : std::min(std::max(availableCores, 1u), kMaxJobs);
    settings.pngLevel = arguments.pngLevel;
    settings.recursive = arguments.recursive;
    settings.verbosity = arguments.verbosity;
    settings.existing = arguments.existing;
    settings.force = arguments.force;
    settings.decode = arguments.decode;
    settings.files = arguments.files;
    return settings;
}

}  // namespace zkimg
