/*
 * Converts one file in a fixed order, read, begin output, write, commit, and turns the first
 * failure into an error line.
 */
#include "conversion.h"

#include <new>

#include "atomic_output.h"

namespace zkimg {
namespace {

ConversionOutcome Convert(const ConversionTask& task, FilterSet& filters) {
    Failure failure;
    const Ref<zk_Image> image = ReadImage(task.input, task.inputFormat, filters, failure);
    if (!image) return {false, FormatErrorLine(task.input, failure)};
    // Begun only after the input was read, so an unreadable input never starts an output.
    const auto output = AtomicOutput::Begin(task.output, failure);
    if (!output) return {false, FormatErrorLine(task.output, failure)};
    // The || skips Commit when writing failed, so a partial image is not committed.
    if (!WriteImage(*image, output->TemporaryPath(), task.outputFormat, filters, failure) ||
        !output->Commit(failure)) {
        return {false, FormatErrorLine(task.output, failure)};
    }
    return {true, ""};
}

}  // namespace

ConversionOutcome ConvertFile(const ConversionTask& task, FilterSet& filters) {
    try {
        // Running out of memory becomes this file's failure instead of leaving the function as an
        // exception.
        return Convert(task, filters);
    } catch (const std::bad_alloc&) {
        return {false, FormatErrorLine(task.input, Failure{"cannot convert", E_OUTOFMEMORY, {}})};
    }
}

}  // namespace zkimg
