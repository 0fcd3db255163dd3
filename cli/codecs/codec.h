// One image format's reader and writer, behind one interface: zkimg's own
// PNG (read and written, png_codec.h) and PAM (written only, pam_codec.h),
// and each module's filter class (filter_codec.h). formats/registry.h picks
// the one a file takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basics/failure.h"
#include "basics/object_ref.h"
#include "zk/image.h"
#include "zk/stream.h"
#include "zkcore/file_stream.h"

namespace zkimg {

// Images are read and written through buffers of this size, so that a
// conversion makes a system call per MiB rather than per row; reading only
// the size keeps the C library's small buffer, which the few bytes read fill.
inline constexpr std::uint32_t kFileBufferBytes = std::uint32_t{1} << 20;

// The file a read must find at its path, when one was found before (by a
// folder walk): null for whatever the path names when it is opened.
using ExpectedFile = const zk::FileIdentity*;

struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The bytes the pixels of an image of `size` and `format` take, as the
// progress and summary lines count them: 0 for a side below 1 or an unknown
// format.
std::uint64_t PixelBytes(const ImageSize& size, std::int32_t format);

// The zlib level (0 to 9) of PNG output when none is asked for: zlib's own.
inline constexpr int kDefaultPngLevel = 6;

class ThreadBudget;
class MemoryBudget;

// What a codec is told: the PNG level for its writer, and the run's budgets.
struct CodecSettings {
    int pngLevel = kDefaultPngLevel;  // the system's PNG encoder on Windows keeps its own
    // The run's budgets, which the PNG reader and encoder share with the
    // files of a batch; null outside a conversion run (no bound on memory,
    // no thread besides the caller's).
    ThreadBudget* threads = nullptr;
    MemoryBudget* memory = nullptr;
};

// A codec serves one thread: a module's filter object serves one call at a
// time. Every call that fails sets `failure`.
class Codec {
public:
    virtual ~Codec() = default;

    // Whether the bytes of `input`, from its start, are this codec's format.
    virtual bool Recognises(zk_Stream& input) = 0;
    // Width and height without decoding the pixels.
    virtual bool ReadSize(zk_Stream& input, ImageSize& size, Failure& failure) = 0;
    // A new host image; null when the file cannot be read.
    virtual Ref<zk_Image> Read(zk_Stream& input, Failure& failure) = 0;
    // Whether ReadInto can load into an image the caller made.
    virtual bool ReadsIntoHostImages() const { return false; }
    // Loads into `image`, a host image the caller made and keeps: the same
    // pixels and failures as Read. Codecs that make their own images refuse
    // (E_NOTIMPL).
    virtual bool ReadInto(zk_Stream& input, zk_Image& image, Failure& failure);
    // Writes the whole file into `handle`, an open empty file (a descriptor
    // on POSIX systems, a HANDLE on Windows), which it takes over and closes
    // whatever happens; atomic replacement is the caller's.
    virtual bool Write(zk_Image& image, std::intptr_t handle, Failure& failure) = 0;
    // The whole file the codec makes of `image`, in memory.
    virtual bool WriteToMemory(zk_Image& image, std::vector<std::uint8_t>& bytes,
                               Failure& failure) = 0;

    // The same reads on the file at `path`, on the core's file stream, which
    // reads only regular files. With `expected`, a file that is not that one
    // (its path leads elsewhere now) is closed unread and refused.
    Ref<zk_Image> ReadFile(const std::string& path, Failure& failure,
                           ExpectedFile expected = nullptr);
    bool ReadFileSize(const std::string& path, ImageSize& size, Failure& failure,
                      ExpectedFile expected = nullptr);
    // Write on `path` itself, created or truncated: no temporary file.
    bool WriteFile(zk_Image& image, const std::string& path, Failure& failure);
};

}  // namespace zkimg
