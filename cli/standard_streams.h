// Standard input and output as image files: "-" names them. Input is read
// whole into memory first (a pipe cannot seek), within a byte limit; output
// is written in one go once the whole file is encoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "errors.h"

namespace zkimg {

bool IsStandardStream(const std::string& path);

// The most bytes read from standard input: the image byte limit and room
// for what a file holds besides pixels, within the 2 GiB a stream can hold.
std::uint64_t StandardInputLimit(std::uint64_t imageByteLimit);

// Reads standard input to its end. Refuses a terminal (there is no file to
// read there), a read error, and more than `limit` bytes, with `failure` set.
bool ReadStandardInput(std::uint64_t limit, std::vector<std::uint8_t>& bytes, Failure& failure);

// Writes all of `bytes` to standard output. False with `failure` set when
// it cannot (a closed pipe, a full disk).
bool WriteStandardOutput(const std::vector<std::uint8_t>& bytes, Failure& failure);

}  // namespace zkimg
