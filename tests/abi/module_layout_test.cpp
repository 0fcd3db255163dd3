// The binary contract without the headers' word for it: operations called by
// their slot number in the table, records read at raw byte offsets. A header
// whose virtual functions were reordered, or a record laid out differently on
// one target, compiles on both sides and fails here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "loaded_module.h"
#include "zk/module.h"
#include "zk/unknown.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"

namespace {

// On 32-bit Windows the operations are thiscall: the object goes in ECX.
#if defined(_WIN32) && defined(__i386__)
#define ZK_MEMBER_CALL __attribute__((thiscall))
#else
#define ZK_MEMBER_CALL
#endif

// Calls operation number `slot` of `object`'s table as a host written in
// another language would: the table is the first pointer of the object.
// g++ applies thiscall to a plain function pointer as asked, and says under
// -Wpedantic that it is not a class method; that is the point here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
template <typename Result, typename... Args>
Result CallSlot(void* object, std::size_t slot, Args... args) {
    using Operation = Result(ZK_MEMBER_CALL*)(void*, Args...);
    void* const* table = nullptr;
    std::memcpy(&table, object, sizeof table);
    return reinterpret_cast<Operation>(table[slot])(object, args...);
}
#pragma GCC diagnostic pop

// The table of every object: the root operations, then the filter's, the
// stream's or the image's.
enum RootSlot : std::size_t {
    kQueryInterface = 0,
    kAddRef = 1,
    kRelease = 2,
    kDestroy = 3,
    kIsTypeOf = 4,
    kGetValue = 5,
    kSetValue = 6,
};
enum FilterSlot : std::size_t {
    kGetFlags = 7,
    kGetFileMask = 8,
    kGetDescription = 9,
    kGetAuxItem = 10,
    kLoad = 11,
    kSave = 12,
    kReadInfo = 13,
    kInvokeAux = 14,
};
enum StreamSlot : std::size_t { kRead = 7, kWrite = 8, kSeek = 9, kTell = 10, kGetSize = 11 };
enum ImageSlot : std::size_t { kCreate = 7, kGetRow = 8, kFlipVertical = 9, kGetRowAs = 10 };

constexpr bool kFourBytePointers = sizeof(void*) == 4;

// ClassInfo: two 16-byte identifiers, then the description and the factory.
constexpr std::size_t kDescriptionOffset = 32;
constexpr std::size_t kFactoryOffset = kFourBytePointers ? 36 : 40;
constexpr std::size_t kClassInfoBytes = kFourBytePointers ? 40 : 48;

// zk_Image: the table pointer, the root's count and property pointer, then
// the members modules read directly.
struct ImageOffsets {
    std::size_t pixels, palette, format, width, height, stride;
};
constexpr ImageOffsets kImage =
    kFourBytePointers ? ImageOffsets{12, 16, 20, 24, 28, 32} : ImageOffsets{24, 32, 40, 44, 48, 52};

// The identifiers as bytes in memory, little-endian words first.
constexpr std::uint8_t kFltTgaBytes[16] = {0xE0, 0x84, 0x56, 0x4E, 0xCC, 0x4E, 0xF2, 0x46,
                                           0xA1, 0x20, 0x8C, 0x40, 0x10, 0x77, 0x0D, 0xCA};
constexpr std::uint8_t kFlt2dKindBytes[16] = {0xC1, 0xAF, 0x19, 0xF5, 0xDD, 0xD2, 0x69, 0x4D,
                                              0x8B, 0xA7, 0x77, 0x0F, 0x7E, 0x2B, 0xB0, 0x47};

template <typename T>
T ReadAt(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

std::u16string Text16(const void* text) {
    return text ? std::u16string(static_cast<const char16_t*>(text)) : u"<null>";
}

using RawFactory = HRESULT (*)(const void* classId, void** object);
using RawEntryPoint = std::int32_t (*)(std::uint32_t message, std::int32_t index, void* info);

class ModuleLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = std::make_unique<test::LoadedModule>(ZK_MODULE_PATH_BUILT);
        ASSERT_NE(module_->EntryAddress(), nullptr) << module_->Error();
    }
    static void TearDownTestSuite() { module_.reset(); }

    static RawEntryPoint Entry() {
        return reinterpret_cast<RawEntryPoint>(module_->EntryAddress());
    }

    // The class record as raw bytes, in a buffer larger than any record.
    static void FillClassInfo(std::uint8_t (&record)[64]) {
        std::memset(record, 0xA5, sizeof record);
        ASSERT_EQ(Entry()(EP_CLASSINFO, 0, record), 1);
    }
    static void* NewFilter() {
        std::uint8_t record[64];
        FillClassInfo(record);
        void* object = nullptr;
        EXPECT_EQ(ReadAt<RawFactory>(record, kFactoryOffset)(kFltTgaBytes, &object), S_OK);
        return object;
    }

    static inline std::unique_ptr<test::LoadedModule> module_;
};

TEST_F(ModuleLayout, ClassInfoFieldsSitAtTheirByteOffsetsAndNothingPastTheRecordIsWritten) {
    std::uint8_t record[64];
    FillClassInfo(record);
    EXPECT_EQ(std::memcmp(record, kFltTgaBytes, 16), 0);
    EXPECT_EQ(std::memcmp(record + 16, kFlt2dKindBytes, 16), 0);
    const auto* description = ReadAt<const char*>(record, kDescriptionOffset);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, "tga import filter");
    EXPECT_NE(ReadAt<RawFactory>(record, kFactoryOffset), nullptr);
    for (std::size_t i = kClassInfoBytes; i < sizeof record; ++i)
        EXPECT_EQ(record[i], 0xA5) << "byte " << i << " lies past the record";
    EXPECT_EQ(sizeof(ClassInfo), kClassInfoBytes);
}

TEST_F(ModuleLayout, FilterOperationsAnswerAtTheirSlotNumbers) {
    void* filter = NewFilter();
    ASSERT_NE(filter, nullptr);

    void* same = nullptr;
    EXPECT_EQ(CallSlot<HRESULT>(filter, kQueryInterface, static_cast<const void*>(kFlt2dKindBytes),
                                &same),
              S_OK);
    EXPECT_EQ(same, filter);
    EXPECT_EQ(CallSlot<std::uint32_t>(filter, kAddRef), 3u);
    EXPECT_EQ(CallSlot<std::uint32_t>(filter, kRelease), 2u);
    EXPECT_EQ(CallSlot<std::uint32_t>(filter, kRelease), 1u);
    EXPECT_TRUE(CallSlot<bool>(filter, kIsTypeOf, static_cast<const void*>(kFltTgaBytes)));
    const std::uint8_t unknownId[16] = {0x01};
    EXPECT_FALSE(CallSlot<bool>(filter, kIsTypeOf, static_cast<const void*>(unknownId)));

    zk_value stored;
    stored.Init(7);
    EXPECT_EQ(CallSlot<HRESULT>(filter, kSetValue, std::uint32_t{55}, &stored), S_OK);
    zk_value read;
    EXPECT_EQ(CallSlot<HRESULT>(filter, kGetValue, std::uint32_t{55}, &read), S_OK);
    EXPECT_EQ(read.GetUInt32(), 7u);

    EXPECT_EQ(CallSlot<std::int32_t>(filter, kGetFlags), 3);
    EXPECT_EQ(Text16(CallSlot<const void*>(filter, kGetFileMask, std::int32_t{0})), u"*.tga");
    EXPECT_EQ(Text16(CallSlot<const void*>(filter, kGetDescription)), u"TARGA image");
    EXPECT_EQ(CallSlot<void*>(filter, kGetAuxItem, std::int32_t{0}), nullptr);
    EXPECT_EQ(CallSlot<HRESULT>(filter, kInvokeAux, std::int32_t{0}), E_NOTIMPL);

    // Save, Load and ReadInfo by number, over the core's own objects.
    zk::Image* source = zk::Image::New();
    ASSERT_EQ(source->Create(Gray8, 3, 2), S_OK);
    for (std::int32_t row = 0; row < 2; ++row)
        for (std::int32_t x = 0; x < 3; ++x) source->GetRow(row)[x] = std::uint8_t(10 * row + x);
    zk::MemoryStream* file = zk::MemoryStream::New();
    EXPECT_EQ(
        CallSlot<HRESULT>(filter, kSave, static_cast<void*>(static_cast<zk_Stream*>(file)),
                          static_cast<void*>(static_cast<zk_Image*>(source)), std::int32_t{0}),
        S_OK);
    EXPECT_GT(file->GetSize(), 18);

    zk_Image* loaded = nullptr;
    EXPECT_EQ(CallSlot<HRESULT>(filter, kLoad, static_cast<void*>(static_cast<zk_Stream*>(file)),
                                &loaded, std::int32_t{0}),
              S_OK);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, 3);
    EXPECT_EQ(loaded->height, 2);

    zk::MemoryStream* properties = zk::MemoryStream::New();
    EXPECT_EQ(
        CallSlot<HRESULT>(filter, kReadInfo, static_cast<void*>(static_cast<zk_Stream*>(file)),
                          static_cast<void*>(static_cast<jxUnknown*>(properties)), std::int32_t{0}),
        S_OK);
    zk_value width;
    EXPECT_EQ(properties->GetValue(1001, width), S_OK);
    EXPECT_EQ(width.GetUInt32(), 3u);

    properties->Release();
    loaded->Release();
    file->Release();
    source->Release();
    EXPECT_EQ(CallSlot<std::uint32_t>(filter, kRelease), 0u);
    EXPECT_EQ(Entry()(EP_CANUNLOAD, 0, nullptr), 1);
}

TEST_F(ModuleLayout, DestroyAtItsSlotEndsTheFilter) {
    void* filter = NewFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(Entry()(EP_CANUNLOAD, 0, nullptr), 0);
    CallSlot<void>(filter, kDestroy);
    EXPECT_EQ(Entry()(EP_CANUNLOAD, 0, nullptr), 1);
}

// The module calls the host's streams and images by the same numbers.
TEST(HostObjectLayout, StreamOperationsAnswerAtTheirSlotNumbers) {
    void* stream = static_cast<zk_Stream*>(zk::MemoryStream::New());
    const std::uint8_t bytes[3] = {1, 2, 3};
    std::uint32_t count = 0;
    EXPECT_EQ(CallSlot<HRESULT>(stream, kWrite, static_cast<const void*>(bytes), std::uint32_t{3},
                                &count),
              S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(CallSlot<std::int32_t>(stream, kTell), 3);
    EXPECT_EQ(CallSlot<std::int32_t>(stream, kGetSize), 3);
    std::uint32_t position = 99;
    EXPECT_EQ(
        CallSlot<HRESULT>(stream, kSeek, std::int32_t{1}, std::int32_t{ZK_SEEK_SET}, &position),
        S_OK);
    EXPECT_EQ(position, 1u);
    std::uint8_t back[4] = {};
    EXPECT_EQ(CallSlot<HRESULT>(stream, kRead, static_cast<void*>(back), std::uint32_t{4}, &count),
              S_FALSE);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[1], 3);
    EXPECT_EQ(CallSlot<std::uint32_t>(stream, kRelease), 0u);
}

TEST(HostObjectLayout, ImageOperationsAnswerAtTheirSlotNumbersAndItsMembersSitAtTheirOffsets) {
    void* image = static_cast<zk_Image*>(zk::Image::New());
    ASSERT_EQ(
        CallSlot<HRESULT>(image, kCreate, std::int32_t{Bgr24}, std::int32_t{5}, std::int32_t{3}),
        S_OK);
    auto* pixels = ReadAt<std::uint8_t*>(image, kImage.pixels);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(ReadAt<void*>(image, kImage.palette), nullptr);
    EXPECT_EQ(ReadAt<std::int32_t>(image, kImage.format), Bgr24);
    EXPECT_EQ(ReadAt<std::int32_t>(image, kImage.width), 5);
    EXPECT_EQ(ReadAt<std::int32_t>(image, kImage.height), 3);
    EXPECT_EQ(ReadAt<std::int32_t>(image, kImage.stride), 15);
    EXPECT_EQ(CallSlot<std::uint8_t*>(image, kGetRow, std::int32_t{2}), pixels + 30);

    pixels[0] = 0x11;  // row 0 moves to the bottom
    EXPECT_EQ(CallSlot<HRESULT>(image, kFlipVertical), S_OK);
    EXPECT_EQ(pixels[30], 0x11);
    std::uint8_t grey[5] = {};
    EXPECT_EQ(CallSlot<HRESULT>(image, kGetRowAs, std::int32_t{2}, std::int32_t{Gray8},
                                static_cast<void*>(grey), std::uint32_t{5}),
              S_OK);

    ASSERT_EQ(
        CallSlot<HRESULT>(image, kCreate, std::int32_t{Indexed8}, std::int32_t{2}, std::int32_t{2}),
        S_OK);
    EXPECT_NE(ReadAt<void*>(image, kImage.palette), nullptr);
    EXPECT_EQ(ReadAt<std::int32_t>(image, kImage.format), Indexed8);
    EXPECT_EQ(ReadAt<std::int32_t>(image, kImage.stride), 2);
    EXPECT_EQ(CallSlot<std::uint32_t>(image, kRelease), 0u);
}

}  // namespace
