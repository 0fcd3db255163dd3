// RecordingImageFactory: while alive, CreateInterface(CLSID_Image) gives
// RecordingImages (or null, on demand), so a Load without an image of the
// caller's can be watched.
//
//   test::RecordingImageFactory images;
//   zk_Image* slot = nullptr;
//   filter->Load(&stream, &slot, 0);
//   EXPECT_EQ(slot, images.LastMade());
//   slot->Release();
//
// Images made are the caller's: they delete themselves on their last
// Release. One factory at a time.
#pragma once

#include "recording_image.h"

namespace test {

class RecordingImageFactory {
public:
    RecordingImageFactory();
    ~RecordingImageFactory();
    RecordingImageFactory(const RecordingImageFactory&) = delete;
    RecordingImageFactory& operator=(const RecordingImageFactory&) = delete;

    // CreateInterface stores null (and answers E_OUTOFMEMORY) from now on.
    void MakeNothing() { makeNothing_ = true; }
    // Every image made from now on fails its Create with `result`.
    void FailCreateWith(HRESULT result) { createFailure_ = result; }
    RecordingImage* LastMade() const { return lastMade_; }
    int Made() const { return made_; }

private:
    static HRESULT Make(const zk_GUID& classId, void** object);
    bool makeNothing_ = false;
    HRESULT createFailure_ = S_OK;
    RecordingImage* lastMade_ = nullptr;
    int made_ = 0;
};

}  // namespace test
