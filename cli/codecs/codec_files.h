// The files the codecs read and write: the core's file streams, and the C
// library's files for the codecs that write through one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "zkcore/file_stream.h"

namespace zkimg {

// A file by name on the core's file stream; null with `failure` set to
// `what` and the stream's reason, under ZK_E_FILEREAD for reading. With
// `expected`, a file that is not that one is closed unread and refused.
Ref<zk::FileStream> OpenFileStream(const std::string& path, zk::FileStream::Mode mode,
                                   const char* what, Failure& failure,
                                   ExpectedFile expected = nullptr);

// A codec that writes its files through a C library file: over the handle
// it is given, through a large buffer, or to memory (standard output's bytes).
class FileWritingCodec : public Codec {
public:
    // A close that fails fails a write that had gone well, with the
    // system's reason.
    bool Write(zk_Image& image, std::intptr_t handle, Failure& failure) override;
    bool WriteToMemory(zk_Image& image, std::vector<std::uint8_t>& bytes,
                       Failure& failure) override;

protected:
    // Writes `image`, which CheckWritable has accepted, to `file`.
    virtual bool WriteTo(zk_Image& image, std::FILE* file, Failure& failure) = 0;

private:
    bool WriteChecked(zk_Image& image, std::FILE* file, Failure& failure);
};

}  // namespace zkimg
