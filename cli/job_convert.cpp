// zkimg convert: one input to one output, or many inputs into a folder on
// worker threads, each with its own filter objects, with a progress line on
// a terminal. Each file is read whole, written beside its target and renamed
// into place.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "console.h"
#include "image_files.h"
#include "jobs.h"
#include "output_files.h"

namespace zkimg {
namespace {

struct ConversionTask {
    std::string input;
    std::string output;
    FileFormat inputFormat;
    FileFormat outputFormat;
};

struct ConversionOutcome {
    bool succeeded = false;
    std::string errorLine;  // names the file that went wrong
};

ConversionOutcome Convert(const ConversionTask& task, FilterSet& filters) {
    Failure failure;
    const Ref<zk_Image> image = ReadImage(task.input, task.inputFormat, filters, failure);
    if (!image) return {false, FormatErrorLine(task.input, failure)};
    const auto output = AtomicOutput::Begin(task.output, failure);
    if (!output) return {false, FormatErrorLine(task.output, failure)};
    if (!WriteImage(*image, output->WriterPath(), task.outputFormat, filters, failure) ||
        !output->Commit(failure)) {
        return {false, FormatErrorLine(task.output, failure)};
    }
    return {true, ""};
}

ConversionOutcome ConvertFile(const ConversionTask& task, FilterSet& filters) {
    try {
        return Convert(task, filters);
    } catch (const std::bad_alloc&) {
        return {false, FormatErrorLine(task.input, Failure{"cannot convert", E_OUTOFMEMORY, {}})};
    }
}

class Batch {
public:
    explicit Batch(const std::vector<ConversionTask>& tasks)
        : tasks_(tasks), progress_(ProgressWanted()) {}

    void Work() {
        FilterSet filters;  // this worker's own
        for (;;) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= tasks_.size()) return;
            const ConversionOutcome outcome = ConvertFile(tasks_[index], filters);
            if (!outcome.succeeded) {
                failed_.fetch_add(1);
                PrintError(outcome.errorLine);
            }
            const std::size_t done = done_.fetch_add(1) + 1;
            if (progress_) Report(done, tasks_[index].input);
        }
    }

    std::size_t Failed() const { return failed_.load(); }
    void Finish() const {
        if (progress_) ClearProgress();
    }

private:
    void Report(std::size_t done, const std::string& last) const {
        std::string line =
            "zkimg: " + std::to_string(done) + "/" + std::to_string(tasks_.size()) + " done";
        if (const std::size_t failed = failed_.load(); failed != 0)
            line += ", " + std::to_string(failed) + " failed";
        line += " (" + last + ")";
        ShowProgress(line);
    }

    const std::vector<ConversionTask>& tasks_;
    const bool progress_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> failed_{0};
};

// Runs every task with up to `threads` workers; errors are printed as they
// happen. The number of tasks that failed.
std::size_t RunConversions(const std::vector<ConversionTask>& tasks, unsigned threads) {
    Batch batch(tasks);
    const auto workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, tasks.size()));
    if (workers == 1) {
        batch.Work();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) pool.emplace_back([&batch] { batch.Work(); });
    }
    batch.Finish();
    return batch.Failed();
}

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
