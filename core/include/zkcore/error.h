// Where zk_Error's messages go.
#pragma once

#include "zk/api.h"

namespace zk {
// Receives each formatted message. Called on the thread that reported it.
using ErrorSink = void (*)(const char* message, void* context);
// Sets the sink of the process; null restores the default, which writes the
// message and a newline to standard error. Returns nothing; not to be
// changed while another thread reports.
ZK_CORE_API void SetErrorSink(ErrorSink sink, void* context);
}  // namespace zk
