/*
 * Takes the command line's words to an exit status: parse, resolve the defaults, load the modules,
 * then hand over to one command. Help and version return before any module is loaded; the other
 * commands share one catalog, which lives until they return. Usage errors, whether from parsing or
 * from a missing command, end in the same report, and each status passes through
 * FinishStandardOutput last.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/process.h"
#include "platform/standard_io.h"
#include "report/console.h"
#include "report/errors.h"
#include "zkcore/image.h"

namespace zkimg {

ExitStatus ReportUsageError(const std::string& message) {
    PrintMessage(message);
    PrintHint(UsageHint().substr(0, UsageHint().size() - 1));
    return ExitStatus::Usage;
}

namespace {

ExitStatus RunCommand(const Settings& settings) {
    switch (settings.command) {
    case Command::Help:
        PrintOut(UsageText().substr(0, UsageText().size() - 1));
        return ExitStatus::Success;
    case Command::Version: PrintOut("zkimg " ZKIMG_VERSION); return ExitStatus::Success;
    default: break;
    }

    // Installed before the modules load, so what the core reports meanwhile already reaches the
    // sink.
    InstallErrorSink();
    zk::SetImageByteLimit(settings.imageByteLimit);

    ModuleCatalog catalog;
    std::string modulePath;
    // Unset and empty differ: null is passed only when the variable is unset, an empty string when
    // it is set to nothing.
    const bool modulePathSet = sys::EnvironmentVariable("ZK_MODULE_PATH", modulePath);
    catalog.Load(ModuleSearchFolders(modulePathSet ? modulePath.c_str() : nullptr,
                                     settings.moduleDir, sys::ExecutablePath(),
                                     InstalledModuleFolders()));
    for (const std::string& problem : catalog.Problems()) PrintWarning(problem);
    // A walk takes only the files a module reads: without any it would
    // quietly find next to nothing.
    if (settings.recursive && catalog.Modules().empty() && settings.command != Command::Modules)
        PrintWarning(NoModulesFound(catalog.Folders()) + "; the walk takes only PNG files");
    switch (settings.command) {
    case Command::Modules: return RunModulesCommand(settings, catalog);
    case Command::Info: return RunInfoCommand(settings, catalog);
    case Command::Convert: return RunConvertCommand(settings, catalog);
    default: return ReportUsageError("no job given");
    }
}

}  // namespace

ExitStatus Run(const std::vector<std::string>& words) {
    // Comes before any file is opened: on POSIX a new file takes the lowest free descriptor, which
    // could be a closed standard stream's.
    sys::KeepStandardDescriptorsOpen();
    const ParseResult parsed = ParseArguments(words);
    // Every default is worked out before any work starts.
    const ExitStatus status = parsed.usageError.empty()
                                  ? RunCommand(Resolve(parsed.arguments, sys::AvailableCores()))
                                  : ReportUsageError(parsed.usageError);
    return FinishStandardOutput(status);
}

}  // namespace zkimg
