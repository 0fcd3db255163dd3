// A stream a module writes a file through, whose full blocks a thread of its
// own hands to the system: the module goes on encoding rows while the
// system copies the last block into the file, where a plain file stream
// would stop it for each copy.
#pragma once

#include <cstdint>
#include <string>

#include "basics/object_ref.h"
#include "zk/stream.h"

namespace zkimg {

class WriteBehindStream;

// A write-only stream over `handle` (from sys::WriterHandle), which it takes
// over and closes with itself. Its bytes are the file's once Close says
// true. Null when no memory can be had (the handle closed).
Ref<WriteBehindStream> WriteBehind(std::intptr_t handle);

class WriteBehindStream final : public zk_Stream {
public:
    // Fails: the stream is for writing.
    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) override;
    // Takes the bytes into the current block; a full block goes to the
    // writing thread. A write the system refused earlier fails this one,
    // and the first such failure tells the error sink why ("write error:
    // No space left on device"), as the core's file stream does.
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
    // Within 0..GetSize(), as any stream; the bytes after it are written there.
    HRESULT Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) override;
    std::int32_t Tell() override;
    std::int32_t GetSize() override;
    void Destroy() override;

    // Writes what is left, waits for every block and closes the file; false
    // when the bytes did not reach it whole, the error sink told why. Later
    // calls of the stream fail.
    bool Close();

    struct State;  // the blocks and the writing thread

private:
    friend Ref<WriteBehindStream> WriteBehind(std::intptr_t handle);
    explicit WriteBehindStream(State* state) : state_(state) {}
    ~WriteBehindStream();
    State* state_;
};

}  // namespace zkimg
