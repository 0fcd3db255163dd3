// zkimg from its command line to its exit status, and its commands. Each returns
// the exit status: success, failed when any file failed, usage on a usage error.
#pragma once

#include <string>
#include <vector>

#include "basics/exit_status.h"
#include "modules/module_catalog.h"
#include "settings/settings.h"

namespace zkimg {

ExitStatus Run(const std::vector<std::string>& words);

ExitStatus RunModulesCommand(const Settings& settings, const ModuleCatalog& catalog);
ExitStatus RunInfoCommand(const Settings& settings, const ModuleCatalog& catalog);
ExitStatus RunConvertCommand(const Settings& settings, const ModuleCatalog& catalog);

// Prints a usage error and returns ExitStatus::Usage: for a command line that cannot be
// understood. A name no format takes is not one: which formats there are
// depends on the modules found, so it fails as a file does.
ExitStatus ReportUsageError(const std::string& message);

}  // namespace zkimg
