// PAM output, byte for byte.
#include "codecs/pam_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basics/object_ref.h"
#include "report/errors.h"
#include "support/scratch_folder.h"
#include "zkcore/image.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One byte per character and no terminating null, so Concat can put the pixels straight after the
// newline that follows ENDHDR.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `pixels` is packed, in the host's byte order, and must hold height times rowBytes bytes. Copying
// through GetRow row by row leaves it to the image where each row lies in memory.
zkimg::Ref<zk_Image> MakeImage(std::int32_t format, std::int32_t width, std::int32_t height,
                               const Bytes& pixels) {
    zkimg::Ref<zk_Image> image(zk::Image::New());
    EXPECT_EQ(image->Create(format, width, height), S_OK);
    const auto rowBytes = static_cast<std::size_t>(width * BytesPerPixel(format));
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(image->GetRow(y), pixels.data() + rowBytes * static_cast<std::size_t>(y),
                    rowBytes);
    }
    return image;
}

// A failed write is recorded without stopping here; the byte comparison in the caller then runs on
// whatever was read back.
Bytes WrittenPam(zk_Image& image) {
    test::ScratchFolder folder;
    zkimg::Failure failure;
    EXPECT_TRUE(zkimg::NewPamCodec()->WriteFile(image, folder / "out.pam", failure))
        << zkimg::DescribeFailure(failure);
    return test::ReadFileBytes(folder / "out.pam");
}

TEST(PamWriter, GreyImageIsGrayscaleTopRowFirst) {
    const auto image = MakeImage(Gray8, 3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(
        WrittenPam(*image),
        Concat(Text("P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"),
               {1, 2, 3, 4, 5, 6}));
}

// The host stores blue first, so pixel 10, 20, 30 must come out as 30, 20, 10. Two rows of one
// pixel also show that no row padding reaches the file.
TEST(PamWriter, BgrImageIsRgbWithRedFirst) {
    const auto image = MakeImage(Bgr24, 1, 2, {10, 20, 30, 40, 50, 60});
    EXPECT_EQ(WrittenPam(*image),
              Concat(Text("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"),
                     {30, 20, 10, 60, 50, 40}));
}

// Only the three colours change places: 10, 20, 30, 40 becomes 30, 20, 10, 40, with alpha still
// last.
TEST(PamWriter, BgraImageIsRgbAlpha) {
    const auto image = MakeImage(Bgra32, 2, 1, {10, 20, 30, 40, 1, 2, 3, 4});
    EXPECT_EQ(
        WrittenPam(*image),
        Concat(Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"),
               {30, 20, 10, 40, 3, 2, 1, 4}));
}

TEST(PamWriter, IndexedImageIsRgbThroughThePalette) {
    const auto image = MakeImage(Indexed8, 2, 1, {7, 0});
    const std::uint8_t entry7[4] = {0xEE, 100, 150, 200};  // byte 0 unused; then red, green, blue
    // Entries are four bytes, so index 7 starts at byte 28. Index 0 is not set here: the expected
    // 0, 0, 0 relies on a new image's palette starting out black.
    std::memcpy(image->palette + 4 * 7, entry7, 4);
    EXPECT_EQ(WrittenPam(*image),
              Concat(Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"),
                     {100, 150, 200, 0, 0, 0}));
}

TEST(PamWriter, AnImageWithoutPixelsIsRefused) {
    // New without Create gives an image that has no pixels yet.
    const zkimg::Ref<zk_Image> empty(zk::Image::New());
    std::vector<std::uint8_t> bytes;
    zkimg::Failure failure;
    EXPECT_FALSE(zkimg::NewPamCodec()->WriteToMemory(*empty, bytes, failure));
    EXPECT_EQ(failure.what, "cannot write");
    ASSERT_EQ(failure.messages.size(), 1u);
    EXPECT_NE(failure.messages[0], "");
}

TEST(PamWriter, AFullDiskIsAFailure) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // On Linux every write to /dev/full fails with ENOSPC, whose text the last check looks for.
    const auto image = MakeImage(Gray8, 64, 64, Bytes(64 * 64, 1));
    zkimg::Failure failure;
    // The bytes may sit in the buffer until the close; that failure counts too.
    EXPECT_FALSE(zkimg::NewPamCodec()->WriteFile(*image, "/dev/full", failure));
    ASSERT_EQ(failure.messages.size(), 1u);
    EXPECT_NE(failure.messages[0].find("No space left"), std::string::npos) << failure.messages[0];
}

}  // namespace
