/*
 * Moves whole image files through standard input and output, reporting trouble in a Failure.
 * StandardInputLimit turns the image byte limit into the `limit` that ReadStandardInput enforces
 * while it gathers chunks until the input ends. WriteStandardOutput loops the other way until the
 * last byte is taken. Both retry a call that a signal interrupted.
 */
#include "standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system.h"

namespace zkimg {
namespace {

// Headers, colour maps, footers and compression overhead on top of the pixels.
constexpr std::uint64_t kStructureAllowance = std::uint64_t{1} << 20;
// Counts and positions of a stream are 32-bit signed.
constexpr std::uint64_t kLargestStream = 0x7FFFFFFF;
constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

bool IsStandardStream(const std::string& path) { return path == "-"; }

std::uint64_t StandardInputLimit(std::uint64_t imageByteLimit) {
    // Tested before the addition, so a huge limit cannot wrap round to a small sum.
    if (imageByteLimit >= kLargestStream) return kLargestStream;
    return std::min(kLargestStream, imageByteLimit + kStructureAllowance);
}

bool ReadStandardInput(std::uint64_t limit, std::vector<std::uint8_t>& bytes, Failure& failure) {
    if (sys::StandardInputIsTerminal()) {
        failure = {"cannot load",
                   ZK_E_FILEREAD,
                   {"standard input is a terminal; pipe or redirect a file into it"}};
        return false;
    }
    bytes.clear();
    // A file redirected in tells its size: one allocation instead of a
    // growing buffer that may briefly need twice the room.
    const std::int64_t fileSize = sys::StandardInputFileSize();
    // The size is only a hint: the loop below still reads to the end, and the reservation stays
    // within the limit and its one probe byte.
    if (fileSize > 0)
        bytes.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(fileSize), limit + 1)));
    for (;;) {
        // One byte past the limit tells a file of exactly the limit from a longer one.
        const std::uint64_t room = limit + 1 - bytes.size();
        // At this point bytes.size() is at most limit, so room is at least 1 and a read of 0 can
        // only mean the end of the input.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, room));
        const std::size_t had = bytes.size();
        bytes.resize(had + want);
        const long long got = sys::ReadStandardInput(bytes.data() + had, want);
        if (got < 0) {
            // Drops the space added for the failed read; otherwise a retry after EINTR would leave
            // a gap of zero bytes in the data.
            bytes.resize(had);
            if (errno == EINTR) continue;
            failure = {"cannot load",
                       ZK_E_FILEREAD,
                       {std::string("cannot read standard input: ") + std::strerror(errno)}};
            return false;
        }
        bytes.resize(had + static_cast<std::size_t>(got));
        if (got == 0) break;
        if (bytes.size() > limit) {
            const char* why = limit < kLargestStream ? "raise --max-image-bytes for more"
                                                     : "the most a stream holds";
            failure = {"cannot load",
                       ZK_E_FILEREAD,
                       {"standard input holds more than " + std::to_string(limit) +
                        " bytes, the most read from it (" + why + ")"}};
            return false;
        }
    }
    if (bytes.empty()) {
        // Reached when the first successful read already finds the end, as with an empty file.
        failure = {"cannot load", ZK_E_FILEREAD, {"standard input is empty"}};
        return false;
    }
    return true;
}

bool WriteStandardOutput(const std::vector<std::uint8_t>& bytes, Failure& failure) {
    std::size_t written = 0;
    // One call may take only part of the bytes, so each turn goes on from `written`. An empty
    // vector succeeds without a call.
    while (written < bytes.size()) {
        const long long put =
            sys::WriteStandardOutput(bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            failure = {"cannot write",
                       E_FAIL,
                       {std::string("cannot write standard output: ") + std::strerror(errno)}};
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace zkimg
