#include "codecs/codec_files.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "output/output_rows.h"
#include "platform/files.h"

namespace zkimg {
namespace {

// Gives `file` a buffer of kFileBufferBytes from `storage`, which must
// outlive the file; without the memory the file keeps the C library's.
void UseLargeBuffer(std::FILE* file, std::vector<char>& storage) {
    try {
        storage.resize(kFileBufferBytes);
    } catch (const std::bad_alloc&) {
        return;  // the C library's own buffer serves, only with more calls
    }
    std::setvbuf(file, storage.data(), _IOFBF, storage.size());
}

}  // namespace

Ref<zk::FileStream> OpenFileStream(const std::string& path, zk::FileStream::Mode mode,
                                   const char* what, Failure& failure, ExpectedFile expected) {
    std::string error;
    Ref<zk::FileStream> stream(zk::FileStream::Open(path, mode, error));
    const HRESULT code = mode == zk::FileStream::Mode::Read ? ZK_E_FILEREAD : E_FAIL;
    if (!stream) {
        failure = {what, code, {error.empty() ? "cannot open " + path : error}};
        return nullptr;
    }
    zk::FileIdentity opened;
    if (expected != nullptr && !(stream->GetIdentity(opened) && opened == *expected)) {
        // A folder on the path replaced after the walk (by a link, say) would
        // lead out of the tree: nothing is read from what it leads to.
        failure = {what,
                   code,
                   {"it is not the file found when its folder was walked (the folder changed "
                    "since); nothing was read"}};
        return nullptr;
    }
    return stream;
}

bool FileWritingCodec::Write(zk_Image& image, std::intptr_t handle, Failure& failure) {
    std::FILE* file = sys::FileOverHandle(handle);
    if (file == nullptr) {
        failure = {"cannot write", E_FAIL, {std::strerror(errno)}};
        return false;
    }
    std::vector<char> fileBuffer;
    UseLargeBuffer(file, fileBuffer);
    bool written = WriteChecked(image, file, failure);
    if (std::fclose(file) != 0 && written) {
        failure = {"cannot write", E_FAIL, {std::strerror(errno)}};
        written = false;
    }
    return written;
}

bool FileWritingCodec::WriteToMemory(zk_Image& image, std::vector<std::uint8_t>& bytes,
                                     Failure& failure) {
    sys::CapturedFile memory;
    if (memory.File() == nullptr) {
        failure = {"cannot write", E_OUTOFMEMORY, {}};
        return false;
    }
    const bool written = WriteChecked(image, memory.File(), failure);
    if (written && !memory.Finish(bytes)) {
        failure = {"cannot write", E_OUTOFMEMORY, {}};
        return false;
    }
    return written;
}

bool FileWritingCodec::WriteChecked(zk_Image& image, std::FILE* file, Failure& failure) {
    return CheckWritable(image, failure) && WriteTo(image, file, failure);
}

}  // namespace zkimg
