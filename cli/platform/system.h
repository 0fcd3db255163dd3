// The few system calls in which POSIX systems and Windows differ, behind
// plain types, by subject: the running program (process.h), files and the
// bare calls of atomic output (files.h), standard input and output
// (standard_io.h), the terminal (terminal.h), the signals that end a run
// (signals.h). Each has a POSIX and a Windows source. This header includes
// them all, for the sources that still name it.
#pragma once

#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/standard_io.h"
#include "platform/terminal.h"
