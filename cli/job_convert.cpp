// zkimg convert: one input to one output, or many inputs into a folder.
#include <filesystem>
#include <set>
#include <system_error>

#include "batch_runner.h"
#include "console.h"
#include "jobs.h"

namespace zkimg {
namespace {

std::optional<ConversionTask> MakeTask(const std::string& input, const std::string& output,
                                       const ModuleCatalog& catalog, std::string& error) {
    const auto inputFormat = InputFormatFor(input, catalog, error);
    if (!inputFormat) return std::nullopt;
    const auto outputFormat = OutputFormatFor(output, catalog, error);
    if (!outputFormat) return std::nullopt;
    return ConversionTask{input, output, *inputFormat, *outputFormat};
}

// DIR/<input name without its extension>.EXT
std::string OutputPathFor(const std::string& input, const std::string& folder,
                          const std::string& extension) {
    std::filesystem::path name = std::filesystem::path(input).filename();
    name.replace_extension(extension);
    return (std::filesystem::path(folder) / name).string();
}

int ConvertOne(const Arguments& arguments, const ModuleCatalog& catalog) {
    std::string error;
    const auto task = MakeTask(arguments.files[0], arguments.files[1], catalog, error);
    if (!task) return ReportUsageError(error);
    FilterSet filters;
    const ConversionOutcome outcome = ConvertFile(*task, filters);
    if (outcome.succeeded) return 0;
    PrintError(outcome.errorLine);
    return 1;
}

int ConvertMany(const Arguments& arguments, const ModuleCatalog& catalog) {
    const std::string& folder = *arguments.outputDir;
    std::vector<ConversionTask> tasks;
    std::set<std::string> outputs;
    std::size_t failed = 0;
    for (const std::string& input : arguments.files) {
        const std::string output = OutputPathFor(input, folder, "." + *arguments.toExtension);
        std::string error;
        auto task = MakeTask(input, output, catalog, error);
        if (!task) return ReportUsageError(error);
        // Two inputs of one name in different folders would write one file:
        // the second would silently replace the first.
        if (!outputs.insert(std::filesystem::path(output).lexically_normal().string()).second) {
            PrintError(FormatErrorLine(
                input,
                Failure{
                    "skipped", E_INVALIDARG, {output + " is the output of an earlier input too"}}));
            ++failed;
            continue;
        }
        tasks.push_back(std::move(*task));
    }
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code || !std::filesystem::is_directory(folder)) {
        PrintError(
            FormatErrorLine(folder, Failure{"cannot make the output folder",
                                            E_FAIL,
                                            {code ? code.message() : "it is not a folder"}}));
        return 1;
    }
    failed += RunConversions(tasks, arguments.jobs);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int RunConvertJob(const Arguments& arguments, const ModuleCatalog& catalog) {
    return arguments.outputDir ? ConvertMany(arguments, catalog) : ConvertOne(arguments, catalog);
}

}  // namespace zkimg
