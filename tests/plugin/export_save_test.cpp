// Save: the bytes of written files, the order of rows, the refusals, and what
// the stream holds after each failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/tga_writer.h"
#include "filter/flt_tga.h"
#include "module/factory.h"
#include "support/export_fake_image.h"
#include "support/recording_image.h"
#include "support/scripted_stream.h"
#include "support/tga_builder.h"
#include "zkcore/image.h"
#include "zkcore/result.h"
#include "zkcore_testing/allocator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using test::Cat;

// The header the writers make: run-length true colour, nothing else set.
Bytes Header(std::uint16_t width, std::uint16_t height, std::uint8_t depth,
             std::uint8_t descriptor) {
    return test::TgaBuilder()
        .ImageType(10)
        .Size(width, height)
        .PixelDepth(depth)
        .Descriptor(descriptor)
        .Header();
}

// Descriptor 8 announces eight alpha bits per pixel and 0 announces none. Both leave the origin
// bits clear, which means that the bottom row comes first.
Bytes Header24(std::uint16_t width, std::uint16_t height) { return Header(width, height, 24, 0); }
Bytes Header32(std::uint16_t width, std::uint16_t height) { return Header(width, height, 32, 8); }

Bytes Footer() {
    Bytes footer(8, 0);  // no extension area, no developer directory
    for (const char c : std::string_view("TRUEVISION-XFILE.")) {
        footer.push_back(static_cast<std::uint8_t>(c));
    }
    // The string_view stops before the literal's own NUL, so it is added by hand. The footer is
    // then 8 + 17 + 1 = 26 bytes.
    footer.push_back(0);
    return footer;
}

// A host image that goes back with Release.
struct Releaser {
    void operator()(zk::Image* image) const { image->Release(); }
};
using ImageRef = std::unique_ptr<zk::Image, Releaser>;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions work only in functions that
// return void.
ImageRef MakeImage(std::int32_t format, std::int32_t width, std::int32_t height) {
    ImageRef image(zk::Image::New());
    EXPECT_NE(image.get(), nullptr);
    EXPECT_EQ(image->Create(format, width, height), S_OK);
    return image;
}

// The length of the pixel is also the step between pixels, so it must match the image's format:
// with four bytes, x = 1 lands at offset 4.
void SetPixel(zk_Image& image, std::int32_t x, std::int32_t y, const Bytes& pixel) {
    std::memcpy(image.GetRow(y) + static_cast<std::size_t>(x) * pixel.size(), pixel.data(),
                pixel.size());
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* object = nullptr;
        ASSERT_EQ(tga::CreateFltTGA(CLSID_FltTGA, &object), S_OK);
        filter = static_cast<zk_FltTGA*>(object);
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override {
        // Disarms a failure that a test left pending when an assertion ended it early, so that it
        // cannot hit the next test.
        zk::FailNthAllocation(0);
        // gtest runs TearDown even when SetUp failed, and then there may be no filter.
        if (filter != nullptr) filter->Release();
    }
    HRESULT Save(zk_Image* image) { return filter->Save(&stream, image, 0); }

    // Held as a zk_Flt2d, the way a host holds it.
    zk_Flt2d* filter = nullptr;
    test::ScriptedStream stream;
};

TEST_F(SaveTest, Bgra32TwoByOneIsThe49ByteFile) {
    ImageRef image = MakeImage(Bgra32, 2, 1);
    SetPixel(*image.get(), 0, 0, {0x10, 0x20, 0x30, 0x40});
    SetPixel(*image.get(), 1, 0, {0x10, 0x20, 0x30, 0x40});

    EXPECT_EQ(Save(image.get()), S_OK);
    // The header is spelled out instead of built, so this test does not depend on TgaBuilder.
    // Sizes are little-endian: 02 00 is width 2. In 0x81 the top bit marks a run and the low seven
    // bits hold the count less one, so two pixels. In all 18 + 5 + 26 = 49 bytes.
    const Bytes expected = Cat({{0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x02, 0x00, 0x01, 0x00, 0x20, 0x08},
                                {0x81, 0x10, 0x20, 0x30, 0x40},
                                Footer()});
    ASSERT_EQ(expected.size(), 49u);
    EXPECT_EQ(stream.Bytes(), expected);
    // One Write for the header, one per row, one for the footer.
    EXPECT_EQ(stream.WriteSizes(), (std::vector<std::uint32_t>{18, 5, 26}));
}

TEST_F(SaveTest, RowsAreWrittenBottomRowFirst) {
    for (std::int32_t format : {Bgr24, Bgra32}) {
        SCOPED_TRACE(format);
        test::ScriptedStream out;
        ImageRef image = MakeImage(format, 1, 3);
        const std::size_t bytes = format == Bgr24 ? 3 : 4;
        for (std::int32_t row = 0; row < 3; ++row) {
            // Row 0 is filled with A0, row 1 with A1 and row 2 with A2, so the bytes in the file
            // tell which row they came from.
            SetPixel(*image.get(), 0, row, Bytes(bytes, static_cast<std::uint8_t>(0xA0 + row)));
        }
        EXPECT_EQ(filter->Save(&out, image.get(), 0), S_OK);

        const auto rowPacket = [&](std::uint8_t value) {
            // A lone pixel is a raw packet with count byte 0, followed by the pixel.
            return Cat({{0x00}, Bytes(bytes, value)});
        };
        const Bytes header = format == Bgr24 ? Header24(1, 3) : Header32(1, 3);
        EXPECT_EQ(out.Bytes(),
                  Cat({header, rowPacket(0xA2), rowPacket(0xA1), rowPacket(0xA0), Footer()}));
    }
}

TEST_F(SaveTest, Gray8IsWrittenAs24BitThroughGetRowAs) {
    ImageRef image = MakeImage(Gray8, 3, 2);
    const Bytes top = {0x05, 0x05, 0x09};
    const Bytes bottom = {0x00, 0xFF, 0x80};
    std::memcpy(image->GetRow(0), top.data(), 3);
    std::memcpy(image->GetRow(1), bottom.data(), 3);

    EXPECT_EQ(Save(image.get()), S_OK);
    // The bottom row comes first: three different greys make one raw packet, 0x02 for three
    // pixels. The top row splits into a run of two (0x81) and a raw packet of one (0x00), each
    // grey byte written three times.
    EXPECT_EQ(stream.Bytes(), Cat({Header24(3, 2),
                                   {0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80},
                                   {0x81, 0x05, 0x05, 0x05, 0x00, 0x09, 0x09, 0x09},
                                   Footer()}));
}

TEST_F(SaveTest, Indexed8IsWrittenAs24BitWithThePaletteColours) {
    ImageRef image = MakeImage(Indexed8, 3, 1);
    // Palette entries hold red, green and blue in bytes 1 to 3.
    const Bytes entry1 = {0x00, 0x10, 0x20, 0x30};
    const Bytes entry2 = {0x00, 0x40, 0x50, 0x60};
    // Entries are four bytes long, so entry 1 begins at byte 4 and entry 2 at byte 8.
    std::memcpy(image->palette + 4, entry1.data(), 4);
    std::memcpy(image->palette + 8, entry2.data(), 4);
    // One pixel of entry 1 and two of entry 2 give a raw packet and then a run, so both kinds
    // carry palette colours, turned to blue, green, red.
    const Bytes indices = {1, 2, 2};
    std::memcpy(image->GetRow(0), indices.data(), 3);

    EXPECT_EQ(Save(image.get()), S_OK);
    EXPECT_EQ(stream.Bytes(),
              Cat({Header24(3, 1), {0x00, 0x30, 0x20, 0x10, 0x81, 0x60, 0x50, 0x40}, Footer()}));
}

TEST_F(SaveTest, GetRowAsIsAskedForBgr24OfTheWholeRow) {
    test::ExportFakeImage image(Gray8, 5, 2);
    EXPECT_EQ(Save(&image), S_OK);
    // Row 1 is asked for before row 0, and 15 is the size of the converted row, 5 pixels of 3
    // bytes, not the 5 bytes of the grey row.
    EXPECT_EQ(image.GetRowAsCalls(),
              (std::vector<test::GetRowAsCall>{{1, Bgr24, 15}, {0, Bgr24, 15}}));
}

TEST_F(SaveTest, NothingToWriteIsNoImage) {
    ImageRef neverCreated(zk::Image::New());
    test::RecordingImage empty;
    // Creating with width 0 succeeds but leaves no pixels, a different state from an image on
    // which Create was never called.
    ASSERT_EQ(empty.Create(Bgra32, 0, 3), S_OK);
    ASSERT_EQ(empty.pixels, nullptr);

    // The casts give the three pointers one common type, which the braced list needs to be looped
    // over.
    for (zk_Image* image :
         {static_cast<zk_Image*>(nullptr), static_cast<zk_Image*>(neverCreated.get()),
          static_cast<zk_Image*>(&empty)}) {
        EXPECT_EQ(Save(image), ZK_E_NOIMAGE);
    }
    EXPECT_EQ(stream.WriteCalls(), 0);
    EXPECT_TRUE(empty.RowsAsked().empty());
}

// Each failure, and what the stream holds after it. The image has 3 rows of
// one Bgr24 pixel, so its file is written in 5 Writes.
struct WriteFailureCase {
    std::string name;
    // Counts from 1: Write 1 is the header, 2 to 4 are the rows from the bottom up, 5 is the
    // footer.
    int failingWrite;
    int rowsKept;  // rows in the stream after the header
    // Equal to failingWrite in each case, because nothing may be written after a refusal, not even
    // the footer.
    int writeCalls;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

class SaveWriteFailure : public SaveTest, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(SaveWriteFailure, StopsAndReportsTheRefusal) {
    const WriteFailureCase& c = GetParam();
    ImageRef image = MakeImage(Bgr24, 1, 3);
    // A refusal of its own kind, so that the result shows whose it is.
    constexpr HRESULT kDiskFull = static_cast<HRESULT>(0x80070070u);
    stream.FailWriteAt(c.failingWrite, kDiskFull);

    EXPECT_EQ(Save(image.get()), kDiskFull);
    EXPECT_EQ(stream.WriteCalls(), c.writeCalls);
    // The pixels are never set, so each row is expected as Create leaves it: a raw packet of one
    // zero pixel.
    const Bytes rowPacket = {0x00, 0x00, 0x00, 0x00};
    // A refused Write adds nothing to the stream, so a refused header leaves it empty, while any
    // later refusal leaves the header in place.
    Bytes expected = c.failingWrite == 1 ? Bytes{} : Header24(1, 3);
    for (int i = 0; i < c.rowsKept; ++i) expected = Cat({expected, rowPacket});
    EXPECT_EQ(stream.Bytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Writes, SaveWriteFailure,
                         ::testing::Values(WriteFailureCase{"HeaderRefused", 1, 0, 1},
                                           WriteFailureCase{"FirstRowRefused", 2, 0, 2},
                                           WriteFailureCase{"SecondRowRefused", 3, 1, 3},
                                           // A file without its footer is truncated.
                                           WriteFailureCase{"FooterRefused", 5, 3, 5}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SaveTest, SucceedsWithTheLastRowsWriteResult) {
    ImageRef image = MakeImage(Bgra32, 1, 2);
    // S_FALSE is a success code, so the writer has to go on after it. Stopping at anything but
    // S_OK would end after the header instead of making all four Writes: header, two rows, footer.
    stream.SetWriteResult(S_FALSE);
    EXPECT_EQ(Save(image.get()), S_FALSE);
    EXPECT_EQ(stream.WriteCalls(), 4);
}

TEST_F(SaveTest, AFailedConversionFailsTheSave) {
    test::ExportFakeImage image(Gray8, 2, 3);
    // Calls count from 1 and rows go from the bottom up, so call 1 converts row 2 and call 2,
    // which fails, is for row 1.
    image.FailGetRowAsAt(2, E_NOTIMPL);

    EXPECT_EQ(Save(&image), E_NOTIMPL);
    // The header and the bottom row (bytes 3) went out; no footer followed.
    EXPECT_EQ(stream.Bytes(), Cat({Header24(2, 3), {0x81, 3, 3, 3}}));
    EXPECT_EQ(image.GetRowAsCalls().size(), 2u);
}

TEST_F(SaveTest, ARowThatCannotBeHadFailsTheSave) {
    for (std::int32_t format : {Bgr24, Bgra32}) {
        SCOPED_TRACE(format);
        test::ScriptedStream out;
        test::ExportFakeImage image(format, 1, 3);
        // Row 1 is the middle one, so the bottom row has already gone out when the failure comes,
        // and row 0 must not be asked for.
        image.NullRowAt(1);

        EXPECT_EQ(filter->Save(&out, &image, 0), E_FAIL);
        EXPECT_EQ(out.WriteCalls(), 2);  // the header and the bottom row
        EXPECT_EQ(image.RowsAsked(), (std::vector<std::int32_t>{2, 1}));
    }
}

TEST_F(SaveTest, NoMemoryForTheBuffersWritesNothing) {
    // The 24-bit writer converts rows into a copy buffer; the 32-bit writer
    // encodes the image's own rows and needs only its output buffer.
    struct Case {
        std::int32_t format;
        std::int64_t buffers;
    };
    for (const Case c : {Case{Bgr24, 2}, Case{Bgra32, 1}}) {
        // Goes one step past the known buffers. For Bgr24, allocations 1 and 2 fail the save,
        // while the third never comes, so the armed failure stays unused and the save succeeds.
        for (std::int64_t failing = 1; failing <= c.buffers + 1; ++failing) {
            SCOPED_TRACE(std::to_string(c.format) + ", allocation " + std::to_string(failing));
            test::ScriptedStream out;
            // Made before the count is taken and the failure armed, so only what Save itself
            // allocates is counted or refused.
            ImageRef image = MakeImage(c.format, 4, 4);
            const std::int64_t live = zk::LiveAllocationCount();
            zk::FailNthAllocation(failing);

            const HRESULT saved = filter->Save(&out, image.get(), 0);
            // Disarmed at once, since in the succeeding round the failure is still pending and
            // could hit the next round's image.
            zk::FailNthAllocation(0);
            if (failing <= c.buffers) {
                EXPECT_EQ(saved, E_OUTOFMEMORY);
                EXPECT_EQ(out.WriteCalls(), 0);
            } else {
                EXPECT_EQ(saved, S_OK) << "no allocation beyond the buffers";
            }
            EXPECT_EQ(zk::LiveAllocationCount(), live);
        }
    }
}

TEST_F(SaveTest, BuffersGoBackAfterEveryPath) {
    ImageRef image = MakeImage(Bgr24, 3, 3);
    const std::int64_t live = zk::LiveAllocationCount();
    // 0 stands for no failure; 1, 3 and 5 refuse the header, the second row and the footer of a
    // three-row image.
    for (int failingWrite : {0, 1, 3, 5}) {
        test::ScriptedStream out;
        if (failingWrite != 0) out.FailWriteAt(failingWrite);
        // The result is ignored because only the return of the memory matters here.
        filter->Save(&out, image.get(), 0);
        EXPECT_EQ(zk::LiveAllocationCount(), live) << "write " << failingWrite;
    }
}

// A TGA header counts pixels and rows in signed 16 bits.
struct SizeCase {
    std::int32_t format;
    std::int32_t width;
    std::int32_t height;
    HRESULT result;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << zk::PixelFormatName(c.format) << " " << c.width << " x " << c.height;
}

class SaveSizeLimit : public SaveTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SaveSizeLimit, AllowsUpTo32767) {
    const SizeCase& c = GetParam();
    // The image itself can be made in every size listed, so a refusal comes from Save and not from
    // Create.
    ImageRef image = MakeImage(c.format, c.width, c.height);
    EXPECT_EQ(Save(image.get()), c.result);
    if (c.result == S_OK) {
        // Grey and palette images are written as 24-bit, so only Bgra32 expects depth 32.
        const std::uint8_t depth = c.format == Bgra32 ? 32 : 24;
        const Bytes header =
            Header(static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height), depth,
                   depth == 32 ? 8 : 0);
        // Stops the test before the next line would read past the end of a stream that is too
        // short.
        ASSERT_GE(stream.Bytes().size(), 18u);
        EXPECT_EQ(Bytes(stream.Bytes().begin(), stream.Bytes().begin() + 18), header);
        // One Write per row plus header and footer: a height of 32767 takes 32769.
        EXPECT_EQ(stream.WriteCalls(), c.height + 2);
    } else {
        EXPECT_EQ(stream.WriteCalls(), 0);
    }
}

// 32767 passes and 32768 fails in each direction. A height of 65537 would become 1 if cut to 16
// bits, so the limit has to be checked on the full value.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SaveSizeLimit,
    ::testing::Values(SizeCase{Bgra32, 32767, 1, S_OK}, SizeCase{Bgr24, 32767, 1, S_OK},
                      SizeCase{Gray8, 1, 32767, S_OK}, SizeCase{Bgra32, 32768, 1, E_FAIL},
                      SizeCase{Bgr24, 32768, 1, E_FAIL}, SizeCase{Indexed8, 40000, 1, E_FAIL},
                      SizeCase{Bgra32, 1, 32768, E_FAIL}, SizeCase{Bgr24, 1, 65537, E_FAIL}));

TEST_F(SaveTest, SizesBelowSigned16BitAreRefusedWithoutReadingRows) {
    // Cut to 16 bits, -65535 would be 1 and -32769 would be 32767, both acceptable sizes. They are
    // refused only if the check comes before the narrowing.
    for (auto [width, height] :
         {std::pair{-65535, 1}, std::pair{1, -65535}, std::pair{-32769, 1}}) {
        test::ExportFakeImage image(Bgra32, width, height);
        EXPECT_EQ(Save(&image), E_FAIL) << width << " x " << height;
        EXPECT_TRUE(image.RowsAsked().empty());
    }
    EXPECT_EQ(stream.WriteCalls(), 0);
}

// Images without rows or without pixels in a row, which only a foreign host
// can hand over: the header, rows of no packets, the footer.
TEST_F(SaveTest, ImagesWithoutRowsWriteHeaderAndFooter) {
    struct Case {
        std::int32_t format;
        std::int32_t width;
        std::int32_t height;
        HRESULT result;  // the writers differ in what they answer without rows
        Bytes file;
    };
    // A size of -1 appears in the header as its low 16 bits, 0xFFFF.
    const Case cases[] = {
        {Bgra32, 2, 0, S_OK, Cat({Header32(2, 0), Footer()})},
        {Bgr24, 2, 0, S_FALSE, Cat({Header24(2, 0), Footer()})},
        {Bgr24, 2, -1, S_FALSE, Cat({Header24(2, 0xFFFF), Footer()})},
        {Bgra32, -1, 2, S_FALSE, Cat({Header32(0xFFFF, 2), Footer()})},
        {Gray8, 0, 2, S_FALSE, Cat({Header24(0, 2), Footer()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + ": " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        test::ScriptedStream out;
        // With S_FALSE from each Write, the result shows where it came from: S_OK for the Bgra32
        // image without rows cannot be a Write's answer.
        out.SetWriteResult(S_FALSE);
        test::ExportFakeImage image(c.format, c.width, c.height);
        EXPECT_EQ(filter->Save(&out, &image, 0), c.result);
        EXPECT_EQ(out.Bytes(), c.file);
        // A negative height counts as no rows. Rows without pixels still get a Write each, of no
        // bytes, so Gray8 0 x 2 makes four Writes.
        const int rows = c.height > 0 ? c.height : 0;
        EXPECT_EQ(out.WriteCalls(), 2 + rows);
    }
}

}  // namespace
