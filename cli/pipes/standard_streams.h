// Standard input and output as image files: "-" names them. Input is read
// whole into memory first (a pipe cannot seek), within a byte limit; output
// is written in one go once the whole file is encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basics/failure.h"

namespace zkimg {

bool IsStandardStream(const std::string& path);

// Bytes kept in chunks of kChunkBytes, so that they grow without ever being
// copied: what standard input gave. A growing array would need room for
// twice its bytes, and copy them, each time it grows.
class ChunkedBytes {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    std::uint64_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    // Copies up to `count` bytes from `offset` into `out`; the count copied.
    std::size_t CopyOut(std::uint64_t offset, void* out, std::size_t count) const;
    // The free room at the end, at least one byte: a new chunk when the last
    // is full. Null when there is no memory for one.
    std::uint8_t* Room(std::size_t& length);
    // Counts `count` bytes written into the last Room as held.
    void Grow(std::size_t count) { size_ += count; }
    void Clear();

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::uint64_t size_ = 0;
};

// The most bytes read from standard input: the image byte limit and room
// for what a file holds besides pixels, within the 2 GiB a stream can hold.
std::uint64_t StandardInputLimit(std::uint64_t imageByteLimit);

// Reads standard input to its end. Refuses a terminal (there is no file to
// read there), a read error, and more than `limit` bytes, with `failure` set.
bool ReadStandardInput(std::uint64_t limit, ChunkedBytes& bytes, Failure& failure);

// Writes all of `bytes` to standard output. False with `failure` set when
// it cannot (a closed pipe, a full disk).
bool WriteStandardOutput(const std::vector<std::uint8_t>& bytes, Failure& failure);

}  // namespace zkimg
