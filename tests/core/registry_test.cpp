// CreateInterface: the built-in image class and factories registered by id.
#include "zkcore/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "core_test_helpers.h"
#include "support/allocator_hook.h"
#include "zkcore/image.h"

namespace {

// Checks how a class id becomes an object, first for the image class, which needs no registration,
// then for factories the tests add themselves. Registrations outlive the call that made them, so
// each test removes what it registered; one left behind would change what later tests get for the
// same id.
constexpr zk_GUID kTestClass = {0xA1B2C3D4, 0x1111, 0x2222, {9, 8, 7, 6, 5, 4, 3, 2}};

// Factories that hand back a marker instead of an object, so a test sees which one ran.
int firstMarker = 0;
int secondMarker = 0;
HRESULT FirstFactory(const zk_GUID&, void** object) {
    *object = &firstMarker;
    return S_OK;
}
HRESULT SecondFactory(const zk_GUID&, void** object) {
    *object = &secondMarker;
    return S_OK;
}
// Its code differs from the E_NOINTERFACE of an unknown class, so a test can tell that this
// factory ran and failed.
HRESULT FailingFactory(const zk_GUID&, void** object) {
    *object = nullptr;
    return E_OUTOFMEMORY;
}

// The pointer starts out non-null, so a null result shows that CreateInterface stored it.
void* Create(const zk_GUID& classId, HRESULT* result = nullptr) {
    void* object = &secondMarker;  // must be overwritten
    const HRESULT hr = CreateInterface(classId, &object);
    if (result != nullptr) *result = hr;
    return object;
}

TEST(CreateInterface, BuiltInImageIsAnEmptyHostImage) {
    HRESULT result = E_FAIL;
    auto* image = static_cast<zk_Image*>(Create(CLSID_Image, &result));
    ASSERT_EQ(result, S_OK);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->IsTypeOf(CLSID_Image));
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->format, 0);
    EXPECT_EQ(image->Create(Bgr24, 2, 2), S_OK);
    // A count of 0 shows that the caller held the only reference.
    EXPECT_EQ(image->Release(), 0u);
}

TEST(CreateInterface, UnknownClassGivesNull) {
    HRESULT result = S_OK;
    EXPECT_EQ(Create(kTestClass, &result), nullptr);
    EXPECT_EQ(result, E_NOINTERFACE);
    // The class exists here, so the refusal is due to the null out pointer alone.
    EXPECT_EQ(CreateInterface(CLSID_Image, nullptr), E_POINTER);
}

TEST(CreateInterface, NoMemoryForTheImageGivesNull) {
    test::AllocatorHook failNext;
    failNext.FailNth(1);
    HRESULT result = S_OK;
    EXPECT_EQ(Create(CLSID_Image, &result), nullptr);
    EXPECT_EQ(result, E_OUTOFMEMORY);
}

TEST(CreateInterface, NewestRegistrationWinsUntilRemoved) {
    ASSERT_EQ(zk::RegisterFactory(kTestClass, FirstFactory), S_OK);
    EXPECT_EQ(Create(kTestClass), &firstMarker);
    ASSERT_EQ(zk::RegisterFactory(kTestClass, SecondFactory), S_OK);
    EXPECT_EQ(Create(kTestClass), &secondMarker);

    // Removal goes by id and factory together. Taking out the older one leaves the second in
    // charge, and once that goes too, nothing is left to fall back on.
    zk::UnregisterFactory(kTestClass, FirstFactory);  // not the newest: the newest stays
    EXPECT_EQ(Create(kTestClass), &secondMarker);
    zk::UnregisterFactory(kTestClass, SecondFactory);
    EXPECT_EQ(Create(kTestClass), nullptr);
}

TEST(CreateInterface, AnotherFactoryCanStandInForTheImageAndStepBack) {
    ASSERT_EQ(zk::RegisterFactory(CLSID_Image, FailingFactory), S_OK);
    HRESULT result = S_OK;
    // The factory's failure is final: the built-in image is not tried in its place until the
    // factory is removed.
    EXPECT_EQ(Create(CLSID_Image, &result), nullptr);
    EXPECT_EQ(result, E_OUTOFMEMORY);
    zk::UnregisterFactory(CLSID_Image, FailingFactory);

    auto* image = static_cast<zk_Image*>(Create(CLSID_Image, &result));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(result, S_OK);
    image->Release();
}

TEST(CreateInterface, NullFactoryIsRefused) {
    EXPECT_EQ(zk::RegisterFactory(kTestClass, nullptr), E_POINTER);
    // The refused call left no entry, so the id is still unknown.
    EXPECT_EQ(Create(kTestClass), nullptr);
}

}  // namespace
