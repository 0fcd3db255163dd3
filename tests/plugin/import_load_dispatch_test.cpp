// Load: the opening sequence, the image it fills or makes, and the choice of
// decoder by pixel depth, image descriptor and image type.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "import_fixtures.h"
#include "support/recording_image_factory.h"
#include "zkcore/image.h"

namespace {

using import_test::Bytes;
using test::RecordingImage;
using test::TgaBuilder;

// Feeds tga::Load small 2 x 2 files that vary in pixel depth, descriptor and image type, and
// checks the result, the format given to Create, the row order and how much was read. DispatchFile
// builds the bytes from the same case that holds the expected outcome, and each case runs once
// with the caller's image and once with a null slot that Load has to fill. The LoadImage tests
// cover what the table cannot: no image to be had, a failing header, an image without storage, a
// state used twice, and the host's own image.
struct DispatchCase {
    std::uint8_t depth;
    std::uint8_t descriptor;
    std::uint8_t imageType;
    HRESULT expected;
    std::int32_t decodedFormat;  // the format the decoder creates; 0: no decoder runs
};

// GoogleTest finds this overload through the namespace of the type. The int conversions matter
// because a std::uint8_t would be printed as a character, and std::dec keeps type 10 from
// appearing as "a".
void PrintTo(const DispatchCase& c, std::ostream* out) {
    *out << "depth " << int{c.depth} << ", descriptor 0x" << std::hex << int{c.descriptor}
         << ", type " << std::dec << int{c.imageType};
}

// Every depth other than 24 and 32 counts as one byte, 16 included. A 16-bit file therefore holds
// fewer bytes than its size calls for, which does no harm, as those cases are refused before image
// data is read.
int BytesPerPixelOf(std::uint8_t depth) { return depth == 24 ? 3 : depth == 32 ? 4 : 1; }

// 2 x 2 pixels that differ, stored as the image type says, after a colour
// map of two 24-bit entries (read by the colour-mapped decoder, skipped by
// the others).
Bytes FilePixels(std::uint8_t depth) {
    // The bytes count up from 1. At depth 24 the first file row is 1 to 6 and the second 7 to 12,
    // so swapped rows are noticed.
    Bytes pixels;
    for (int i = 0; i < 4 * BytesPerPixelOf(depth); ++i)
        pixels.push_back(static_cast<std::uint8_t>(i + 1));
    return pixels;
}

Bytes DispatchFile(const DispatchCase& c) {
    TgaBuilder file;
    file.ImageType(c.imageType).PixelDepth(c.depth).Descriptor(c.descriptor).Size(2, 2);
    file.ColorMap(24, 2, {10, 20, 30, 40, 50, 60});
    // Only these three types are stored as packets. All others, unknown ones such as 0 and 255
    // included, get plain pixels.
    const bool runLength = c.imageType == 9 || c.imageType == 10 || c.imageType == 11;
    if (runLength) {
        file.RleRows(FilePixels(c.depth), BytesPerPixelOf(c.depth), 2);
    } else {
        file.Pixels(FilePixels(c.depth));
    }
    return file.WithFooter().Build();
}

enum class ImageGiven { ByCaller, MadeByLoad };

void PrintTo(ImageGiven given, std::ostream* out) {
    *out << (given == ImageGiven::ByCaller ? "caller's image" : "image made by Load");
}

class LoadDispatch : public testing::TestWithParam<std::tuple<DispatchCase, ImageGiven>> {};

TEST_P(LoadDispatch, ResultDecoderAndRowOrder) {
    const auto& [c, given] = GetParam();
    // It has to exist before Load runs: while it does, the images that Load asks for are recording
    // images. Without it the host's own image would be made.
    test::RecordingImageFactory images;
    RecordingImage callers;
    zk_Image* slot = given == ImageGiven::ByCaller ? &callers : nullptr;
    test::ScriptedStream stream(DispatchFile(c));
    tga::ReadingState state;

    EXPECT_EQ(tga::Load(state, &stream, &slot), c.expected);

    RecordingImage* image = &callers;
    if (given == ImageGiven::MadeByLoad) {
        // Made and handed back before anything is validated, whatever the result.
        ASSERT_EQ(images.Made(), 1);
        // The ASSERT above has to come first, as LastMade is only meaningful once an image was
        // made.
        image = images.LastMade();
        ASSERT_EQ(slot, static_cast<zk_Image*>(image));
    } else {
        EXPECT_EQ(images.Made(), 0);
        EXPECT_EQ(slot, &callers);
    }
    EXPECT_EQ(state.image, slot);

    if (c.decodedFormat == 0) {
        EXPECT_EQ(image->CreateCalls(), 0) << "refused before any image data is read";
        EXPECT_EQ(stream.ReadCalls(), 2) << "footer and header only";
    } else {
        // This also holds for the cases that end in ZK_E_FILEREAD: there the decoder creates the
        // image first and only then fails, as with depth 24 and type 1.
        EXPECT_EQ(image->Creates(), (std::vector<test::CreateCall>{{c.decodedFormat, 2, 2}}));
    }
    // Descriptor 0x28 has this bit and is flipped once on success; 0x10 does not and is left
    // alone. A failed load is not flipped.
    const bool topOrigin = (c.descriptor & 0x20) != 0;
    EXPECT_EQ(image->FlipVerticalCalls(), c.expected == S_OK && topOrigin ? 1 : 0);
    if (c.expected == S_OK) {
        const Bytes pixels = FilePixels(c.depth);
        const Bytes firstFileRow(pixels.begin(), pixels.begin() + 2 * BytesPerPixelOf(c.depth));
        // File rows go into the image from the bottom up, so the first one ends in row 1. With the
        // top-origin bit the flip brings it to row 0.
        EXPECT_EQ(image->Row(topOrigin ? 0 : 1), firstFileRow);
    }
    // The mask 0xCF removes 0x30: 0x38 becomes 0x08 and 0xC8 stays as it is. The state's header is
    // changed this way in refused cases too.
    EXPECT_EQ(state.header.imageDescriptor, c.descriptor & 0xCF)
        << "right-to-left and top-origin bits cleared";
    EXPECT_TRUE(image->GuardsIntact());
    // The test owns the image that Load made and has to release it. The caller's image lives on
    // the stack and must not be released.
    if (given == ImageGiven::MadeByLoad) slot->Release();
}

constexpr HRESULT kOk = S_OK;
constexpr HRESULT kRead = ZK_E_FILEREAD;

// Columns are depth, descriptor, type, result and created format. The bits 0x30 do not influence
// acceptance: at depth 8, 0x38 passes like 0x08, while at depth 24, 0x28 is refused like 0x08. At
// depth 16 a bad descriptor gives E_FAIL and an acceptable one E_NOTIMPL, whatever the type. A row
// with ZK_E_FILEREAD still names a format, because the decoder was already running.
const DispatchCase kCases[] = {
    // 8-bit: 0, 1 or 8 attribute bits, no interleaving; colour-mapped or grey.
    {8, 0x00, 1, kOk, Indexed8},
    {8, 0x01, 9, kOk, Indexed8},
    {8, 0x08, 3, kOk, Gray8},
    {8, 0x28, 11, kOk, Gray8},
    {8, 0x10, 1, kOk, Indexed8},
    {8, 0x38, 9, kOk, Indexed8},
    {8, 0x00, 2, E_FAIL, 0},
    {8, 0x00, 10, E_FAIL, 0},
    {8, 0x00, 0, E_FAIL, 0},
    {8, 0x08, 255, E_FAIL, 0},
    {8, 0x40, 1, E_FAIL, 0},
    {8, 0x02, 3, E_FAIL, 0},
    {8, 0x80, 1, E_FAIL, 0},
    {8, 0x0F, 3, E_FAIL, 0},
    {8, 0x09, 11, E_FAIL, 0},
    // 16-bit: not decoded.
    {16, 0x00, 2, E_NOTIMPL, 0},
    {16, 0x01, 10, E_NOTIMPL, 0},
    {16, 0x20, 2, E_NOTIMPL, 0},
    {16, 0x31, 2, E_NOTIMPL, 0},
    {16, 0x00, 1, E_NOTIMPL, 0},
    {16, 0x0F, 2, E_FAIL, 0},
    {16, 0x41, 2, E_FAIL, 0},
    {16, 0x08, 10, E_FAIL, 0},
    // 24-bit: no attribute bits, no interleaving; the type is the decoder's to judge.
    {24, 0x00, 2, kOk, Bgr24},
    {24, 0x10, 10, kOk, Bgr24},
    {24, 0x20, 2, kOk, Bgr24},
    {24, 0x30, 10, kOk, Bgr24},
    {24, 0x00, 1, kRead, Bgr24},
    {24, 0x00, 3, kRead, Bgr24},
    {24, 0x20, 9, kRead, Bgr24},
    {24, 0x00, 11, kRead, Bgr24},
    {24, 0x00, 0, kRead, Bgr24},
    {24, 0x08, 2, E_FAIL, 0},
    {24, 0x01, 10, E_FAIL, 0},
    {24, 0x40, 2, E_FAIL, 0},
    {24, 0xC0, 2, E_FAIL, 0},
    {24, 0x28, 2, E_FAIL, 0},
    // 32-bit: not validated.
    {32, 0x08, 2, kOk, Bgra32},
    {32, 0x00, 10, kOk, Bgra32},
    {32, 0xC8, 2, kOk, Bgra32},
    {32, 0x28, 10, kOk, Bgra32},
    {32, 0x0F, 2, kOk, Bgra32},
    {32, 0x08, 1, kRead, Bgra32},
    {32, 0x28, 0, kRead, Bgra32},
    // Every other depth.
    {0, 0x00, 2, E_FAIL, 0},
    {1, 0x00, 1, E_FAIL, 0},
    {7, 0x00, 3, E_FAIL, 0},
    {9, 0x00, 1, E_FAIL, 0},
    {15, 0x00, 2, E_FAIL, 0},
    {23, 0x00, 2, E_FAIL, 0},
    {25, 0x00, 10, E_FAIL, 0},
    {31, 0x08, 2, E_FAIL, 0},
    {33, 0x08, 2, E_FAIL, 0},
    {64, 0x00, 2, E_FAIL, 0},
    {255, 0x00, 2, E_FAIL, 0},
};

// Running the refused files with both kinds of image shows that Load hands back the image it made
// even when it fails.
INSTANTIATE_TEST_SUITE_P(Load, LoadDispatch,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(ImageGiven::ByCaller,
                                                          ImageGiven::MadeByLoad)));

TEST(LoadImage, NoImageFromTheHostIsOutOfMemoryWithNullHandedBack) {
    test::RecordingImageFactory images;
    images.MakeNothing();
    test::ScriptedStream stream(DispatchFile({24, 0, 2, kOk, Bgr24}));
    test::TgaFilter filter;
    zk_Image* slot = nullptr;
    EXPECT_EQ(filter->Load(&stream, &slot, 0), E_OUTOFMEMORY);
    EXPECT_EQ(slot, nullptr);
    // Both opening reads have happened by now, so the image is asked for only after the footer and
    // the header were read.
    EXPECT_EQ(stream.ReadCalls(), 2);
}

TEST(LoadImage, FailedOpeningLeavesTheStatesImageAndSlotAlone) {
    test::RecordingImageFactory images;
    tga::ReadingState state;
    RecordingImage first;
    zk_Image* firstSlot = &first;
    test::ScriptedStream good(DispatchFile({24, 0, 2, kOk, Bgr24}));
    ASSERT_EQ(tga::Load(state, &good, &firstSlot), S_OK);

    test::ScriptedStream failing(DispatchFile({24, 0, 2, kOk, Bgr24}));
    // The file has no extension, so Read 1 is the footer and Read 2 the header.
    failing.FailReadAt(2);  // the header
    zk_Image* slot = nullptr;
    EXPECT_EQ(tga::Load(state, &failing, &slot), ZK_E_FILEREAD);
    EXPECT_EQ(slot, nullptr);
    // The state still points at the image of the successful load, so that image has to outlive the
    // state's use of it.
    EXPECT_EQ(state.image, &first);
    EXPECT_EQ(images.Made(), 0);
}

TEST(LoadImage, DecodedImageWithoutPixelStorageIsAFailure) {
    // The recording image accepts a width of 0 and gives it no storage.
    RecordingImage image;
    const Bytes file =
        TgaBuilder().ImageType(2).PixelDepth(24).Size(0, 2).Trailer(Bytes(10, 0)).Build();
    EXPECT_EQ(import_test::LoadInto(file, image), E_FAIL);
    // One Create call shows that the decoder ran, so the failure comes from the check for pixel
    // storage after it.
    EXPECT_EQ(image.CreateCalls(), 1);
}

TEST(LoadImage, ALoadAfterReadInfoUsesOnlyItsOwnStream) {
    tga::ReadingState state;
    import_test::PropertySet properties;
    // This leaves a 32-bit 9 x 9 header in the state. If Load used any of it, the wrong decoder or
    // size would show in the Create call below.
    test::ScriptedStream info(
        TgaBuilder().ImageType(2).PixelDepth(32).Size(9, 9).Trailer(Bytes(30, 0)).Build());
    ASSERT_EQ(tga::ReadInfo(state, &info, properties), S_OK);

    test::ScriptedStream file(DispatchFile({24, 0x20, 10, kOk, Bgr24}));
    RecordingImage image;
    zk_Image* slot = &image;
    ASSERT_EQ(tga::Load(state, &file, &slot), S_OK);
    EXPECT_EQ(image.Creates(), (std::vector<test::CreateCall>{{Bgr24, 2, 2}}));
    EXPECT_EQ(state.stream, &file);
    EXPECT_EQ(info.ReadCalls(), 2) << "the first stream is not read again";
}

TEST(LoadImage, HostImageMadeByLoadHoldsThePicture) {
    // No test factory: CreateInterface gives the host's own image.
    const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    test::ScriptedStream stream(TgaBuilder()
                                    .ImageType(10)
                                    .PixelDepth(24)
                                    .Size(2, 2)
                                    .RleRows(pixels, 3, 2)
                                    .WithFooter()
                                    .Build());
    test::TgaFilter filter;
    zk_Image* slot = nullptr;
    ASSERT_EQ(filter->Load(&stream, &slot, 0), S_OK);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->format, Bgr24);
    // The file has no top-origin bit, so its second row, 7 to 12, is the top row of the image.
    EXPECT_EQ(Bytes(slot->GetRow(0), slot->GetRow(0) + 6), (Bytes{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(Bytes(slot->GetRow(1), slot->GetRow(1) + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    // Load hands its reference over to the caller, who has to release it.
    slot->Release();
}

}  // namespace
