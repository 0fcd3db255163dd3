// zkimg info: the width and height of each file, from the module's ReadInfo
// (or libpng's header for PNG files); with --decode, each file is loaded too
// and the image format it gives is told. With -r, folders are walked and the
// run ends with a summary.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basics/text.h"
#include "commands/commands.h"
#include "formats/registry.h"
#include "pipes/piped_images.h"
#include "pipes/standard_streams.h"
#include "report/batch_report.h"
#include "report/console.h"
#include "report/errors.h"
#include "report/text.h"
#include "walk/input_list.h"
#include "zkcore/result.h"

namespace zkimg {
namespace {

struct InfoResult {
    std::string file;
    bool succeeded = false;
    ImageSize size;
    std::int32_t format = 0;  // with --decode
    Failure failure;
};

// Where a file's bytes are: a named file, or standard input read whole.
struct Source {
    const std::string& path;
    const FileFormat& format;
    const ChunkedBytes* bytes;  // standard input's, or null
    ExpectedFile expected;      // the file a folder walk found
};

InfoResult ReadOne(const Source& source, bool decode, CodecSet& codecs) {
    InfoResult result{source.path, false, {}, 0, {}};
    Codec* codec = codecs.Get(source.format, result.failure);
    if (codec == nullptr) return result;
    if (!decode) {
        result.succeeded =
            source.bytes != nullptr
                ? ReadSizeFromMemory(*source.bytes, *codec, result.size, result.failure)
                : codec->ReadFileSize(source.path, result.size, result.failure, source.expected);
        return result;
    }
    const Ref<zk_Image> image = source.bytes != nullptr
                                    ? ReadImageFromMemory(*source.bytes, *codec, result.failure)
                                    : codec->ReadFile(source.path, result.failure, source.expected);
    if (!image) return result;
    result.succeeded = true;
    result.size = {image->width, image->height};
    result.format = image->format;
    return result;
}

std::string TextLine(const InfoResult& result, bool decode) {
    // One line per file, whatever its name holds.
    std::string line = EscapeForTerminal(result.file) + ": " + std::to_string(result.size.width) +
                       "x" + std::to_string(result.size.height);
    if (decode) line += std::string(" ") + zk::PixelFormatName(result.format);
    return line;
}

std::string JsonEntry(const InfoResult& result, bool decode) {
    std::string entry = "{\"file\": " + JsonString(result.file);
    // A name that is not UTF-8, or holds bidirectional controls, is shown
    // escaped there: its exact bytes come beside it.
    if (!JsonStringIsExact(result.file))
        entry += ", \"fileBytes\": \"" + HexBytes(result.file) + "\"";
    if (result.succeeded) {
        entry += ", \"width\": " + std::to_string(result.size.width) +
                 ", \"height\": " + std::to_string(result.size.height);
        if (decode)
            entry += std::string(", \"format\": \"") + zk::PixelFormatName(result.format) + "\"";
    } else {
        entry += std::string(", \"code\": \"") + zk::ResultName(result.failure.code) +
                 "\", \"codeValue\": \"" + FormatCode(result.failure.code) +
                 "\", \"message\": " + JsonString(FailureMessage(result.failure));
    }
    return entry + "}";
}

}  // namespace

ExitStatus RunInfoCommand(const Settings& settings, const ModuleCatalog& catalog) {
    const InputList inputs = ListInputs(settings.files, settings.recursive, std::nullopt, catalog);
    CodecSet codecs;
    ChunkedBytes standardInput;
    // Each file's format, or why it has none: standard input that could not
    // be read, a name no format reads.
    std::vector<FileFormat> formats;
    std::vector<std::optional<Failure>> refusals;
    for (const InputFile& input : inputs.files) {
        Failure failure;
        const auto format = IsStandardStream(input.path)
                                ? ReadPipedInput(catalog, codecs, standardInput,
                                                 "cannot read the image information", failure)
                                : input.format;
        if (!format && !IsStandardStream(input.path)) failure = input.refusal;
        formats.push_back(format.value_or(FileFormat{}));
        refusals.push_back(format ? std::nullopt : std::optional<Failure>(failure));
    }

    // A summary only for a walk of folders: a list of named files is answered line by line.
    std::optional<BatchReport> report;
    if (settings.recursive) {
        report.emplace(inputs.failed.size() + inputs.skipped.size() + inputs.files.size(),
                       settings.verbosity, BatchReport::Kind::Listing);
    }
    if (settings.verbosity == Verbosity::Verbose) {
        for (const SkippedInput& note : inputs.notes)
            PrintMessage(SkippedMessage(note.path, note.reason));
    }
    bool anyFailed = !inputs.failed.empty();
    for (const FailedInput& failed : inputs.failed) {
        if (report)
            report->Failed(FileErrorMessage(failed.path, failed.failure));
        else
            PrintFileError(failed.path, failed.failure);
    }
    for (const SkippedInput& skipped : inputs.skipped) {
        if (report) report->Skipped(SkippedMessage(skipped.path, skipped.reason));
    }
    std::string json = "[";
    for (std::size_t i = 0; i < inputs.files.size(); ++i) {
        const InputFile& input = inputs.files[i];
        const bool fromStandardInput = IsStandardStream(input.path);
        InfoResult result;
        if (refusals[i]) {
            result = {input.path, false, {}, 0, *refusals[i]};
        } else {
            result = ReadOne({input.path, formats[i], fromStandardInput ? &standardInput : nullptr,
                              input.identity ? &*input.identity : nullptr},
                             settings.decode, codecs);
        }
        if (!result.succeeded) {
            anyFailed = true;
            if (report)
                report->Failed(FileErrorMessage(result.file, result.failure));
            else
                PrintFileError(result.file, result.failure);
        } else {
            if (!settings.json) PrintOut(TextLine(result, settings.decode));
            if (report) report->Done("", PixelBytes(result.size, result.format));
        }
        if (settings.json)
            json += std::string(i == 0 ? "\n  " : ",\n  ") + JsonEntry(result, settings.decode);
    }
    if (settings.json) PrintOut(json + "\n]");
    if (report) report->Finish();
    return anyFailed ? ExitStatus::Failed : ExitStatus::Success;
}

}  // namespace zkimg
