// jxUnknown: reference counting, identity answers and the property map; the
// identity answers of the filter, stream and image base classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core_test_helpers.h"
#include "support/allocator_hook.h"
#include "support/fake_filter.h"
#include "zk/filter.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"

namespace {

// A root object that counts its Destroy calls instead of freeing itself.
class CountedObject final : public jxUnknown {
public:
    // The tests keep these objects on the stack, so the last Release must not delete them.
    // Counting instead shows that Destroy came, and how often.
    void Destroy() override { ++destroyed; }
    ~CountedObject() = default;
    int destroyed = 0;
};

constexpr zk_GUID kForeignId = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A property value holding `number`.
zk_value NumberValue(std::uint32_t number) {
    zk_value value;
    value.Init(number);
    return value;
}

TEST(Unknown, CountStartsAtOneAndTheLastReleaseDestroysOnce) {
    CountedObject object;
    EXPECT_EQ(object.AddRef(), 2u);
    EXPECT_EQ(object.Release(), 1u);
    EXPECT_EQ(object.destroyed, 0);
    EXPECT_EQ(object.Release(), 0u);
    EXPECT_EQ(object.destroyed, 1);
}

// Each object answers its own id and the root id with itself and a new
// reference, and a foreign id with null.
TEST(Unknown, EachClassAnswersItsOwnIdAndTheRootIdOnly) {
    CountedObject root;
    test::FakeFilter filter;  // nothing but the identity zk_Flt2d gives
    zk::MemoryStream* stream = zk::MemoryStream::New();
    zk::Image* image = zk::Image::New();
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(image, nullptr);
    struct Case {
        const char* name;
        jxUnknown* object;
        const zk_GUID* ownId;
    };
    // Pairs each object with the id that only it should answer; the ids are held as pointers so
    // the loops below can tell them apart by address.
    const Case cases[] = {{"jxUnknown", &root, &IID_jxUnknown},
                          {"zk_Flt2d", &filter, &GUID_Flt2dKind},
                          {"zk_Stream", stream, &IID_zkStream},
                          {"zk_Image", image, &CLSID_Image}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the plain root object both entries are the same id, so it is simply asked twice.
        for (const zk_GUID* id : {c.ownId, &IID_jxUnknown}) {
            void* answer = nullptr;
            EXPECT_EQ(c.object->QueryInterface(*id, &answer), S_OK);
            EXPECT_EQ(answer, c.object);
            EXPECT_TRUE(c.object->IsTypeOf(*id));
            // The count goes from 1 to 2 in QueryInterface and back to 1 here. A result of 2 would
            // mean that IsTypeOf had taken a reference as well.
            EXPECT_EQ(c.object->Release(), 1u);  // the reference the answer took
        }
        for (const zk_GUID* id : {&kForeignId, &GUID_Flt2dKind, &IID_zkStream, &CLSID_Image}) {
            // Drops the object's own id from the refusals. The root object owns none of the four,
            // so it is asked for all of them.
            if (id == c.ownId) continue;
            // Starts non-null, so the null check below fails if a refusal leaves the out pointer
            // untouched.
            void* answer = c.object;
            EXPECT_EQ(c.object->QueryInterface(*id, &answer), E_NOINTERFACE);
            EXPECT_EQ(answer, nullptr);
            EXPECT_FALSE(c.object->IsTypeOf(*id));
        }
    }
    // Every pass above gave back what it took, so these two give up the references that New handed
    // out.
    stream->Release();
    image->Release();
}

TEST(Unknown, QueryInterfaceRefusesANullOutPointer) {
    CountedObject object;
    EXPECT_EQ(object.QueryInterface(IID_jxUnknown, nullptr), E_POINTER);
    EXPECT_EQ(object.Release(), 0u);  // no reference was taken
}

TEST(Properties, UnsetIsRefusedAndLeavesTheValueAlone) {
    CountedObject object;
    zk_value value = NumberValue(77);
    EXPECT_EQ(object.GetValue(PROP_WIDTH, value), E_INVALIDARG);
    EXPECT_EQ(value.GetUInt32(), 77u);
}

TEST(Properties, StoresReplacesAndKeepsEachIdApart) {
    CountedObject object;
    zk_value width = NumberValue(640);
    zk_value height = NumberValue(480);
    ASSERT_EQ(object.SetValue(PROP_WIDTH, width), S_OK);
    ASSERT_EQ(object.SetValue(PROP_HEIGHT, height), S_OK);
    width.Init(0xFFFFFFFFu);
    ASSERT_EQ(object.SetValue(PROP_WIDTH, width), S_OK);

    zk_value got;
    ASSERT_EQ(object.GetValue(PROP_WIDTH, got), S_OK);
    EXPECT_EQ(got.GetKind(), zk_value::Kind::UInt32);
    EXPECT_EQ(got.GetUInt32(), 0xFFFFFFFFu);
    // The value still holds 0xFFFFFFFF from the read above, so 480 can only come from the height.
    ASSERT_EQ(object.GetValue(PROP_HEIGHT, got), S_OK);
    EXPECT_EQ(got.GetUInt32(), 480u);
}

TEST(Properties, NoMemoryForTheMapIsReportedAndLaterSetsWork) {
    CountedObject object;
    zk_value value = NumberValue(5);
    {
        // The hook lives in its own block so that it is gone before the second SetValue, which
        // needs the memory.
        test::AllocatorHook failNext;
        failNext.FailNth(1);
        EXPECT_EQ(object.SetValue(PROP_WIDTH, value), E_OUTOFMEMORY);
    }
    // The refused GetValue leaves the 5 in place, so the same value can be stored next.
    EXPECT_EQ(object.GetValue(PROP_WIDTH, value), E_INVALIDARG);
    EXPECT_EQ(object.SetValue(PROP_WIDTH, value), S_OK);
}

TEST(Properties, TheMapEndsWithTheObject) {
    // Declared outside the inner block so that it still counts when the object is destroyed.
    test::AllocatorHook allocations;
    {
        CountedObject object;
        zk_value value = NumberValue(1);
        object.SetValue(PROP_WIDTH, value);
        // Proves that the property took memory at all; without this the zero below would say
        // nothing.
        EXPECT_GT(allocations.Leaked(), 0);
    }
    EXPECT_EQ(allocations.Leaked(), 0);
}

}  // namespace
