// Standard output and standard error, shared by worker threads: whole lines,
// one at a time, and a progress line on a terminal that errors don't garble;
// and output that does not arrive, reported as the standard tools do. What
// zkimg says on standard error begins "zkimg: ", written here and nowhere
// else: the messages handed in do not carry it.
#pragma once

#include <cstddef>
#include <string>

#include "basics/exit_status.h"

namespace zkimg {

// Writes "zkimg: ", `message` and a newline to standard error, clearing the
// progress line first; control characters, bytes that are not UTF-8 and
// bidirectional controls in it are shown escaped (EscapeForTerminal).
void PrintMessage(const std::string& message);
// PrintMessage for a message that needs no memory, for when there is none
// to make another one: shown as it is.
void PrintMessageWithoutMemory(const char* message) noexcept;
// Writes `line` and a newline to standard error as PrintMessage does, but
// without "zkimg: ": the reminder after a usage error.
void PrintHint(const std::string& line);
// Writes "zkimg: " and `question` to standard error, escaped, with no
// newline: the answer is typed after it.
void Ask(const std::string& question);
// Writes `line` and a newline to standard output.
void PrintOut(const std::string& line);

// True when standard error is a terminal, where a progress line makes sense.
bool ProgressWanted();
// How many columns the message of a progress line may take after "zkimg: ":
// the line takes one less than the terminal is wide, so it never wraps (a
// wrapped piece would stay behind when the line is redrawn); SIZE_MAX when
// the terminal does not say.
std::size_t ProgressColumns();
// Replaces the progress line on standard error (no newline) with "zkimg: "
// and `text`, the whole cut to the line's width. `text` is ASCII, one byte a
// column; whatever else it holds is shown escaped, as PrintMessage shows it.
void ShowProgress(const std::string& text);
// Removes the progress line.
void ClearProgress();

// Flushes standard output. `status`, or ExitStatus::Failed after "zkimg:
// write error: REASON" on standard error when anything printed to standard
// output did not arrive.
ExitStatus FinishStandardOutput(ExitStatus status);

}  // namespace zkimg
