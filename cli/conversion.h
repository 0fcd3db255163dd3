// Converting one file: read it whole, write the output beside its target,
// rename it into place.
#pragma once

#include <string>

#include "image_files.h"

namespace zkimg {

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

ConversionOutcome ConvertFile(const ConversionTask& task, FilterSet& filters);

}  // namespace zkimg
