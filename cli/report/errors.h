// The line that tells the user about a failed file, and the core's error
// sink, which hands what zk_Error reports to the collector of the thread
// (basics/error_collector.h), so the module's own words ("File read error")
// reach that line.
#pragma once

#include <string>
#include <vector>

#include "basics/error_collector.h"
#include "basics/failure.h"
#include "zk/types.h"

namespace zkimg {

// "what: messages", the messages joined by "; " ("messages" alone when
// `what` is empty); the code's own message stands in when nothing was
// reported.
std::string FailureMessage(const Failure& failure);

// "what: messages (CODE_NAME 0xXXXXXXXX)"
std::string DescribeFailure(const Failure& failure);

// "FILE: what: messages (CODE_NAME 0xXXXXXXXX)", the message of the line
// "zkimg: FILE: ..." that PrintFileError writes.
std::string FileErrorMessage(const std::string& file, const Failure& failure);
void PrintFileError(const std::string& file, const Failure& failure);

// "FILE: skipped: why", for a file left alone.
std::string SkippedMessage(const std::string& file, const std::string& why);
// "INPUT -> OUTPUT", for a file converted ("-" for standard output).
std::string ConvertedMessage(const std::string& input, const std::string& output);
// "zkimg: warning: what", for what the run goes on without.
void PrintWarning(const std::string& what);

// "0x8006000E"
std::string FormatCode(HRESULT code);

// Routes the core's error sink here. Messages reported while no collector is
// active on the reporting thread go to standard error (PrintMessage).
void InstallErrorSink();

}  // namespace zkimg
