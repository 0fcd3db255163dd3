// The fuzz targets' harness, compiled into this suite as it is into the fuzz
// targets, so the regression corpus is replayed through the very same
// functions in every test build, without libFuzzer.
#include "../../fuzz/harness.cpp"  // NOLINT(bugprone-suspicious-include)
