// What the user reads when a filter refuses by result code alone: the words
// kept for a filter the host knows, generic words for any other.
#include "codecs/filter_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "report/errors.h"
#include "support/fake_filter.h"
#include "support/scratch_folder.h"
#include "zkcore/image.h"

namespace {

constexpr zk_GUID kUnknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr zk_GUID kTgaClass = {
    0x4E5684E0, 0x4ECC, 0x46F2, {0xA1, 0x20, 0x8C, 0x40, 0x10, 0x77, 0x0D, 0xCA}};

// The same E_FAIL is worded differently for the two classes, so the class id alone picks between
// the filter's own explanation and the generic one.
TEST(FilterRefusal, LoadRefusalIsExplainedByTheFiltersClassOrGenerically) {
    const struct {
        zk_GUID classId;
        HRESULT code;
        std::string expected;
    } cases[] = {
        {kUnknownClass, E_FAIL,
         "cannot load: the filter does not support this file's layout (E_FAIL 0x80004005)"},
        {kUnknownClass, E_NOTIMPL,
         "cannot load: the filter does not decode this kind of image (E_NOTIMPL 0x80004001)"},
        {kTgaClass, E_FAIL,
         "cannot load: the file's pixel depth, image descriptor or image type is not supported "
         "(E_FAIL 0x80004005)"},
        // A code no explanation covers keeps the code's own message.
        {kUnknownClass, E_OUTOFMEMORY, "cannot load: not enough memory (E_OUTOFMEMORY 0x8007000E)"},
    };
    test::ScratchFolder folder;
    // The file has to exist, so that the failure described is the filter's result code and not a
    // failed open. Its three bytes don't matter to the expected texts.
    test::WriteFileBytes(folder / "in.x", {1, 2, 3});
    for (const auto& c : cases) {
        // Declared before the codec and therefore destroyed after it, so the codec can still
        // release its reference to this stack object.
        test::FakeFilter filter(c.code);
        zkimg::Failure failure;
        filter.AddRef();  // the codec's reference; the fake outlives it
        const auto codec = zkimg::NewFilterCodec(c.classId, zkimg::Ref<zk_Flt2d>(&filter));
        EXPECT_FALSE(codec->ReadFile(folder / "in.x", failure));
        EXPECT_EQ(zkimg::DescribeFailure(failure), c.expected);
    }
}

TEST(FilterRefusal, SaveRefusalOfAnOversizedImageNamesTheKnownFiltersLimit) {
    zkimg::Ref<zk_Image> wide(zk::Image::New());
    // Only the width breaks the 32767 limit, which is enough for the refusal to be explained by
    // size. A height of 10 keeps the Gray8 image at about 400,000 pixels.
    ASSERT_EQ(wide->Create(Gray8, 40000, 10), S_OK);
    const struct {
        zk_GUID classId;
        std::string expected;
    } cases[] = {
        {kTgaClass,
         "cannot save: the image is 40000 x 10 pixels; a TGA file holds at most 32767 x 32767 "
         "(E_FAIL 0x80004005)"},
        {kUnknownClass, "cannot save: the filter cannot write this image (E_FAIL 0x80004005)"},
    };
    test::ScratchFolder folder;
    for (const auto& c : cases) {
        // Both cases refuse with E_FAIL, which says nothing about size. The TGA text must
        // therefore come from the class id and the image's own dimensions, while the unknown class
        // gets generic words for the same image.
        test::FakeFilter filter(E_FAIL);
        zkimg::Failure failure;
        // Pairs with the release by the codec's Ref, as in the load test.
        filter.AddRef();
        const auto codec = zkimg::NewFilterCodec(c.classId, zkimg::Ref<zk_Flt2d>(&filter));
        EXPECT_FALSE(codec->WriteFile(*wide, folder / "out.x", failure));
        EXPECT_EQ(zkimg::DescribeFailure(failure), c.expected);
    }
}

}  // namespace
