// zkimg from its command line to its exit status, and its commands. Each returns
// the exit status: 0 success, 1 when any file failed, 2 on a usage error
// (the commands find some only once the modules are known).
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "module_catalog.h"

namespace zkimg {

int Run(const std::vector<std::string>& words);

int RunModulesCommand(const Arguments& arguments, const ModuleCatalog& catalog);
int RunInfoCommand(const Arguments& arguments, const ModuleCatalog& catalog);
int RunConvertCommand(const Arguments& arguments, const ModuleCatalog& catalog);

// Prints a usage error and returns 2.
int ReportUsageError(const std::string& message);

}  // namespace zkimg
