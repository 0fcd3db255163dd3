// zkimg from its command line to its exit status, and its commands. Each returns
// the exit status: 0 success, 1 when any file failed, 2 on a usage error.
#pragma once

#include <string>
#include <vector>

#include "codecs/module_catalog.h"
#include "options/arguments.h"

namespace zkimg {

int Run(const std::vector<std::string>& words);

int RunModulesCommand(const Arguments& arguments, const ModuleCatalog& catalog);
int RunInfoCommand(const Arguments& arguments, const ModuleCatalog& catalog);
int RunConvertCommand(const Arguments& arguments, const ModuleCatalog& catalog);

// Prints a usage error and returns 2: for a command line that cannot be
// understood. A name no format takes is not one: which formats there are
// depends on the modules found, so it fails as a file does.
int ReportUsageError(const std::string& message);

}  // namespace zkimg
