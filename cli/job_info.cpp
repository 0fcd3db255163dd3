// zkimg info: the width and height of each file, from the module's ReadInfo
// (or libpng's header for PNG files).
#include "console.h"
#include "errors.h"
#include "image_files.h"
#include "jobs.h"
#include "text.h"

namespace zkimg {
namespace {

// `size` counts only when `succeeded` is true, `failure` only when it is false.
struct InfoResult {
    std::string file;
    bool succeeded = false;
    ImageSize size;
    Failure failure;
};

InfoResult ReadOne(const std::string& path, const FileFormat& format, FilterSet& filters) {
    InfoResult result{path, false, {}, {}};
    result.succeeded = ReadImageSize(path, format, filters, result.size, result.failure);
    return result;
}

// An entry holds either the two sizes or an error, never both, as in {"file": "a.png", "width":
// 640, "height": 480}.
std::string JsonEntry(const InfoResult& result) {
    std::string entry = "{\"file\": " + JsonString(result.file);
    if (result.succeeded) {
        entry += ", \"width\": " + std::to_string(result.size.width) +
                 ", \"height\": " + std::to_string(result.size.height);
    } else {
        entry += ", \"error\": " + JsonString(DescribeFailure(result.failure));
    }
    return entry + "}";
}

}  // namespace

int RunInfoJob(const Arguments& arguments, const ModuleCatalog& catalog) {
    std::vector<FileFormat> formats;
    // Every name is checked before any file is opened, so one unusable extension ends the run with
    // a usage error and no partial output. formats[i] belongs to files[i].
    for (const std::string& path : arguments.files) {
        std::string error;
        const auto format = InputFormatFor(path, catalog, error);
        if (!format) return ReportUsageError(error);
        formats.push_back(*format);
    }
    FilterSet filters;
    bool anyFailed = false;
    std::string json = "[";
    for (std::size_t i = 0; i < arguments.files.size(); ++i) {
        const InfoResult result = ReadOne(arguments.files[i], formats[i], filters);
        // A file that fails does not stop the others; it only makes the exit code 1.
        if (!result.succeeded) {
            anyFailed = true;
            PrintError(FormatErrorLine(result.file, result.failure));
        } else if (!arguments.json) {
            PrintOut(result.file + ": " + std::to_string(result.size.width) + "x" +
                     std::to_string(result.size.height));
        }
        // Failed files get an entry too, besides their error line, so the array matches the
        // arguments in number and order. It is printed once, after the loop.
        if (arguments.json) json += std::string(i == 0 ? "\n  " : ",\n  ") + JsonEntry(result);
    }
    if (arguments.json) PrintOut(json + "\n]");
    return anyFailed ? 1 : 0;
}

}  // namespace zkimg
