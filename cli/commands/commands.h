// zkimg from its command line to its exit status, and its commands. Each returns
// the exit status: 0 success, 1 when any file failed, 2 on a usage error
// (the commands find some only once the modules are known).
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

// Prints a usage error and returns 2.
int ReportUsageError(const std::string& message);
// A name no format reads or writes (InputFormatFor's error): a usage error,
// unless no module was found at all, which is the installation's fault, not
// the command line's: then only the message, and 1.
int ReportUnknownFormat(const std::string& message, const ModuleCatalog& catalog);

}  // namespace zkimg
