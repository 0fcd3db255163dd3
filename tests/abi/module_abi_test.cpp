// Drives the built tga.zkm the way a host does: the platform's loader, zk_entrypoint, the
// factory from ClassInfo, and the operation table. Nothing of the module's
// sources is linked into this test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loaded_module.h"
#include "support/new_filter.h"
#include "zk/filter.h"
#include "zk/module.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"
#include "zkcore_testing/allocator.h"

namespace {

// The identifiers as a host knows them, written out here on purpose.
constexpr zk_GUID kFltTga = {
    0x4E5684E0, 0x4ECC, 0x46F2, {0xA1, 0x20, 0x8C, 0x40, 0x10, 0x77, 0x0D, 0xCA}};
// The kind the filter class belongs to. A made filter answers to it in QueryInterface and
// IsTypeOf, while the factory refuses it, so it serves below both as a right and as a wrong
// identifier.
constexpr zk_GUID kFlt2dKind = {
    0xF519AFC1, 0xD2DD, 0x4D69, {0x8B, 0xA7, 0x77, 0x0F, 0x7E, 0x2B, 0xB0, 0x47}};
// An identifier the filter does not answer to, used where a refusal is expected.
constexpr zk_GUID kImage = {
    0x0BA4E618, 0x2701, 0x4E89, {0xAA, 0x56, 0x0E, 0xAC, 0x8A, 0xDF, 0x41, 0xAD}};

// Turns a null answer into the text "<null>", so that a comparison fails with a readable message;
// building a std::u16string from a null pointer would be undefined.
std::u16string Text16(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

// The tests share one opened module, and its answer to EP_CANUNLOAD depends on the filters still
// alive in it. Each test therefore has to release what it makes: one leaked filter would turn
// later answers from 1 to 0 and fail tests that did nothing wrong.
class ModuleAbi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = std::make_unique<test::LoadedModule>(ZK_MODULE_PATH_BUILT);
        entry_ = reinterpret_cast<zk_EntryPoint>(module_->EntryAddress());
        ASSERT_NE(entry_, nullptr) << module_->Error();
    }
    static void TearDownTestSuite() {
        module_.reset();
        // The address leads into the module just let go, so it is cleared rather than left
        // dangling.
        entry_ = nullptr;
    }

    static ClassInfo FetchClassInfo() {
        // Zeroed first, so that a call that fills nothing in returns a null factory and not a
        // random address. The check is an EXPECT because an ASSERT needs a function returning
        // void.
        ClassInfo info{};
        EXPECT_EQ(entry_(EP_CLASSINFO, 0, &info), 1);
        return info;
    }
    // The caller owns the one reference the filter starts with.
    static zk_Flt2d* NewFilter() { return test::NewFilter(entry_, kFltTga); }

    // Held by pointer so that the module opens and closes with the suite, not with the program's
    // static objects.
    static inline std::unique_ptr<test::LoadedModule> module_;
    static inline zk_EntryPoint entry_ = nullptr;
};

TEST_F(ModuleAbi, InfoAnswersTwoWhateverTheArguments) {
    // The record pointer is null in both calls, so the module must answer without touching it.
    EXPECT_EQ(entry_(EP_INFO, 0, nullptr), 2);
    EXPECT_EQ(entry_(EP_INFO, 5, nullptr), 2);
}

TEST_F(ModuleAbi, UnknownMessagesAnswerZeroAndTouchNothing) {
    for (std::uint32_t message : {0x0u, 0xFFu, 0x103u, 0xFFFFFFFFu}) {
        ClassInfo info;
        // The pattern makes a write visible: a module that cleared the record before looking at
        // the message would turn the 0xAB bytes into zeros.
        std::memset(&info, 0xAB, sizeof info);
        ClassInfo before = info;
        EXPECT_EQ(entry_(message, 0, &info), 0) << std::hex << message;
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << std::hex << message;
    }
}

TEST_F(ModuleAbi, ClassInfoAtIndexZeroDescribesTheFilter) {
    ClassInfo info;
    // This record starts as 0xAB bytes and the second one below as zeros, so the two can compare
    // equal only if the module writes every byte; a skipped field would show.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(entry_(EP_CLASSINFO, 0, &info), 1);
    EXPECT_TRUE(IsEqualGUID(info.classId, kFltTga));
    EXPECT_TRUE(IsEqualGUID(info.kindId, kFlt2dKind));
    EXPECT_STREQ(info.description, "tga import filter");
    EXPECT_NE(info.factory, nullptr);
    // The record is filled anew, identically, on every call.
    ClassInfo again{};
    ASSERT_EQ(entry_(EP_CLASSINFO, 0, &again), 1);
    EXPECT_EQ(std::memcmp(&info, &again, sizeof info), 0);
}

TEST_F(ModuleAbi, ClassInfoAtOtherIndexesLeavesThePreparedRecordUnchanged) {
    // Index 1 is already past the end, and a negative index has to be refused as well.
    for (std::int32_t index : {1, 2, -1}) {
        ClassInfo info;
        std::memset(&info, 0x5C, sizeof info);
        ClassInfo before = info;
        EXPECT_EQ(entry_(EP_CLASSINFO, index, &info), 0);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << index;
    }
}

TEST_F(ModuleAbi, CanUnloadFollowsTheLifeOfAnObject) {
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 1);
    zk_Flt2d* filter = NewFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 0);
    // The count goes from 1 to 2 and back to 1. The filter still lives, so unloading must still be
    // refused: its operation table and code lie in the module.
    filter->AddRef();
    EXPECT_EQ(filter->Release(), 1u);
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 0);
    EXPECT_EQ(filter->Release(), 0u);  // the last reference ends the object
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 1);
}

TEST_F(ModuleAbi, FactoryRefusesForeignIdentifiersAndLeavesTheSlotAlone) {
    zk_Factory factory = FetchClassInfo().factory;
    // The factory takes the class identifier alone. Even the kinds a finished filter answers to,
    // kFlt2dKind and IID_jxUnknown, are refused here.
    for (const zk_GUID& id : {kFlt2dKind, kImage, IID_jxUnknown}) {
        // A marker that is compared but not dereferenced. Being non-null, it tells a slot left
        // alone from one set to null.
        void* preset = reinterpret_cast<void*>(0x1234);
        void* object = preset;
        EXPECT_EQ(factory(id, &object), E_NOINTERFACE);
        EXPECT_EQ(object, preset);
    }
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 1);
}

TEST_F(ModuleAbi, FactoryWithAFailingAllocatorGivesSuccessAndNull) {
    zk_Factory factory = FetchClassInfo().factory;
    void* object = reinterpret_cast<void*>(0x1234);
    zk::FailNthAllocation(1);
    HRESULT result = factory(kFltTga, &object);
    // Switched off before the checks, so that an allocation made by the test framework is not the
    // one that fails.
    zk::FailNthAllocation(0);
    // A host has to test the pointer as well as the result, since running out of memory is not
    // reported as an error code.
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 1);
}

TEST_F(ModuleAbi, QueryInterfaceHandsOutTheFilterForItsClassAndAsksTheBaseOtherwise) {
    zk_Flt2d* filter = NewFilter();
    ASSERT_NE(filter, nullptr);

    void* object = nullptr;
    EXPECT_EQ(filter->QueryInterface(kFltTga, &object), S_OK);
    EXPECT_EQ(object, filter);
    EXPECT_EQ(filter->Release(), 1u);  // QueryInterface added exactly one

    // Cleared so that the pointer from the first query cannot pass for the answer to the second.
    object = nullptr;
    EXPECT_EQ(filter->QueryInterface(kFlt2dKind, &object), S_OK);  // the base's answer
    EXPECT_EQ(object, filter);
    EXPECT_EQ(filter->Release(), 1u);

    // Unlike the factory, a refusing QueryInterface overwrites the slot with null.
    object = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(filter->QueryInterface(kImage, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // Reaching 0 here also shows that the refused query added no reference.
    EXPECT_EQ(filter->Release(), 0u);
}

TEST_F(ModuleAbi, IsTypeOfAnswersForTheClassAndTheBaseKinds) {
    zk_Flt2d* filter = NewFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->IsTypeOf(kFltTga));
    EXPECT_TRUE(filter->IsTypeOf(kFlt2dKind));
    EXPECT_TRUE(filter->IsTypeOf(IID_jxUnknown));
    EXPECT_FALSE(filter->IsTypeOf(kImage));
    filter->Release();
}

TEST_F(ModuleAbi, FixedAnswersOfTheFilter) {
    zk_Flt2d* filter = NewFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetFlags(), 3);
    EXPECT_EQ(Text16(filter->GetFileMask(0)), u"*.tga");
    EXPECT_EQ(Text16(filter->GetFileMask(1)), u"*.tgap");
    // A host can list the masks by counting up from 0 until null comes back, here after two.
    EXPECT_EQ(filter->GetFileMask(2), nullptr);
    EXPECT_EQ(filter->GetFileMask(-1), nullptr);
    EXPECT_EQ(Text16(filter->GetDescription()), u"TARGA image");
    EXPECT_EQ(filter->GetAuxItem(0), nullptr);
    EXPECT_EQ(filter->GetAuxItem(7), nullptr);
    EXPECT_EQ(filter->InvokeAux(0), E_NOTIMPL);
    EXPECT_EQ(filter->InvokeAux(-3), E_NOTIMPL);
    filter->Release();
}

TEST_F(ModuleAbi, PropertiesOfTheBasePartAreKeptPerObject) {
    zk_Flt2d* filter = NewFilter();
    ASSERT_NE(filter, nullptr);
    zk_value value;
    value.Init(42);
    EXPECT_EQ(filter->SetValue(77, value), S_OK);
    // Read into a fresh value, so that the 42 can only have come out of the filter.
    zk_value read;
    EXPECT_EQ(filter->GetValue(77, read), S_OK);
    EXPECT_EQ(read.GetUInt32(), 42u);
    filter->Release();
}

// Makes 8 x 2000 = 16000 filters in parallel. If the module's count of living objects lost a
// single update, the last EP_CANUNLOAD could not be relied on to answer 1.
TEST_F(ModuleAbi, FiltersMadeAndEndedOnEightThreadsLeaveTheModuleUnloadable) {
    zk_Factory factory = FetchClassInfo().factory;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                void* object = nullptr;
                if (factory(kFltTga, &object) != S_OK || object == nullptr) {
                    ++failures;
                    continue;
                }
                auto* filter = static_cast<zk_Flt2d*>(object);
                // The count runs 1, 2, 1, 0, so the second Release ends the filter on the thread
                // that made it.
                filter->AddRef();
                filter->Release();
                filter->Release();
            }
        });
    }
    // All threads must be done before the module is asked, or a filter still alive would rightly
    // make it answer 0.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 1);
}

TEST_F(ModuleAbi, SaveLoadAndReadInfoWorkThroughTheTable) {
    zk_Flt2d* filter = NewFilter();
    ASSERT_NE(filter, nullptr);
    zk::Image* source = zk::Image::New();
    ASSERT_EQ(source->Create(Bgr24, 5, 3), S_OK);
    for (std::int32_t row = 0; row < 3; ++row) {
        for (std::int32_t i = 0; i < 15; ++i) {
            // A row is 5 pixels of 3 bytes, and i / 3 is the column, so row 2, column 4 holds 84
            // in all three channels. No two pixels are equal, which makes swapped rows or shifted
            // columns show.
            source->GetRow(row)[i] = static_cast<std::uint8_t>(row * 40 + i / 3);
        }
    }
    zk::MemoryStream* file = zk::MemoryStream::New();
    ASSERT_EQ(filter->Save(file, source, 0), S_OK);

    // A second object reads what the first wrote, into an image it creates.
    zk_Flt2d* reader = NewFilter();
    ASSERT_NE(reader, nullptr);
    zk_Image* loaded = nullptr;
    // The stream is not rewound by the test between Save, Load and ReadInfo, so each has to cope
    // with the position the one before left.
    ASSERT_EQ(reader->Load(file, &loaded, 0), S_OK);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->format, Bgr24);
    ASSERT_EQ(loaded->width, 5);
    ASSERT_EQ(loaded->height, 3);
    for (std::int32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(std::memcmp(loaded->GetRow(row), source->GetRow(row), 15), 0) << row;
    }

    zk::MemoryStream* properties = zk::MemoryStream::New();  // any object holds properties
    ASSERT_EQ(reader->ReadInfo(file, properties, 0), S_OK);
    zk_value width;
    zk_value height;
    EXPECT_EQ(properties->GetValue(PROP_WIDTH, width), S_OK);
    EXPECT_EQ(properties->GetValue(PROP_HEIGHT, height), S_OK);
    EXPECT_EQ(width.GetUInt32(), 5u);
    EXPECT_EQ(height.GetUInt32(), 3u);

    properties->Release();
    loaded->Release();
    file->Release();
    source->Release();
    reader->Release();
    filter->Release();
    // Both filters count against unloading, so the question comes after the last Release.
    EXPECT_EQ(entry_(EP_CANUNLOAD, 0, nullptr), 1);
}

// A host may open and close the module many times in one process, with a
// filter made and ended each time, and the process must still end cleanly
// (ctest runs each test in a process of its own, so the suite also opens and
// closes it in many processes). The module's system load entry and the
// runtime linked into it must leave nothing behind that outlives it.
TEST(ModuleReload, OpenedUsedAndClosedAgainAndAgain) {
    for (int round = 0; round < 200; ++round) {
        // A local of the loop body, so its destructor closes the module at the end of each round.
        // The fixture is not used because a module it held open would stay loaded, and closing
        // this one would then unload nothing.
        const test::LoadedModule module(ZK_MODULE_PATH_BUILT);
        const auto entry = reinterpret_cast<zk_EntryPoint>(module.EntryAddress());
        ASSERT_NE(entry, nullptr) << "round " << round << ": " << module.Error();
        ASSERT_EQ(entry(EP_INFO, 0, nullptr), 2) << "round " << round;
        ClassInfo info{};
        ASSERT_EQ(entry(EP_CLASSINFO, 0, &info), 1) << "round " << round;
        void* object = nullptr;
        ASSERT_EQ(info.factory(kFltTga, &object), S_OK) << "round " << round;
        ASSERT_NE(object, nullptr);
        // The filter must end before the round does: the module is closed only when it answers
        // that it can unload.
        EXPECT_EQ(static_cast<zk_Flt2d*>(object)->Release(), 0u);
        ASSERT_EQ(entry(EP_CANUNLOAD, 0, nullptr), 1) << "round " << round;
    }
}

}  // namespace
