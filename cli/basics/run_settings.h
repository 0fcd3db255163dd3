// The small settings of a run that every layer may name: how much it says,
// what it does to an existing output, and the most threads it may take.
#pragma once

namespace zkimg {

// -q: errors only; -v: a line for every file too.
enum class Verbosity { Quiet, Normal, Verbose };

// What convert does to an output that exists: replace it, keep it (-n), or
// ask (-i).
enum class ExistingOutput { Replace, Keep, Ask };

// The most threads -j accepts.
inline constexpr unsigned kMaxJobs = 128;

}  // namespace zkimg
