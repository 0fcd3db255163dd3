// One failed file, and the line that tells the user about it.
#pragma once

#include <string>
#include <vector>

#include "zk/types.h"

namespace zkimg {

struct Failure {
    std::string what;                   // "cannot load"
    HRESULT code = E_FAIL;              // the result that said no
    std::vector<std::string> messages;  // reported through zk_Error meanwhile
};

// "what: messages (CODE_NAME 0xXXXXXXXX)"; the code's own message stands in
// when nothing was reported.
std::string DescribeFailure(const Failure& failure);

// "zkimg: FILE: what: messages (CODE_NAME 0xXXXXXXXX)"
std::string FormatErrorLine(const std::string& file, const Failure& failure);

// "0x8006000E"
std::string FormatCode(HRESULT code);

}  // namespace zkimg
