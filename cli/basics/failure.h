// What went wrong, as every function of zkimg that can fail tells it: what
// was being done, the result code that said no, and the messages reported
// meanwhile. report/ turns it into the line the user reads.
#pragma once

#include <string>
#include <vector>

#include "zk/types.h"

namespace zkimg {

struct Failure {
    std::string what;                   // "cannot load"; may be empty
    HRESULT code = E_FAIL;              // the result that said no
    std::vector<std::string> messages;  // reported through zk_Error meanwhile
};

}  // namespace zkimg
