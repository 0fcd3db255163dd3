// Standard output and standard error, shared by worker threads: whole lines,
// one at a time, and a progress line on a terminal that errors don't garble;
// and output that does not arrive, reported as the standard tools do.
#pragma once

#include <cstddef>
#include <string>

#include "basics/exit_status.h"

namespace zkimg {

// Writes `line` and a newline to standard error, clearing the progress line
// first; control characters, bytes that are not UTF-8 and bidirectional
// controls in it are shown escaped (EscapeForTerminal).
void PrintError(const std::string& line);
// Writes `line` and a newline to standard output.
void PrintOut(const std::string& line);

// True when standard error is a terminal, where a progress line makes sense.
bool ProgressWanted();
// How many columns a progress line may take: one less than the terminal is
// wide, so the line never wraps (a wrapped piece would stay behind when the
// line is redrawn); SIZE_MAX when the terminal does not say.
std::size_t ProgressColumns();
// Replaces the progress line on standard error (no newline), cut to
// ProgressColumns(). `text` is ASCII, one byte a column; whatever else it
// holds is shown escaped, as PrintError shows it.
void ShowProgress(const std::string& text);
// Removes the progress line.
void ClearProgress();

// Flushes standard output. `status`, or ExitStatus::Failed after "zkimg:
// write error: REASON" on standard error when anything printed to standard
// output did not arrive.
ExitStatus FinishStandardOutput(ExitStatus status);

}  // namespace zkimg
