// A destroyed enhancement object's handle is refused by every operation for
// good: objects made after it, which the allocator may place where it stood,
// are never reached through it.
#include <gtest/gtest.h>
#include <qzrestore/qzrestore.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "IEObject.h"
#include "ObjectTestSupport.h"
#include "ParameterKinds.h"

namespace {

using vrk::qz::testing::kFilterDir;

// The mask image is 16 × 16 = 256 bytes, and the test image and output buffer share that size.
constexpr int16_t kSide = 16;
// New objects made after the destroy; the allocator gives a freed block
// back at once, so the first of them is where the old object stood.
constexpr int kNewObjects = 16;

// Everything an operation could change in an object, as bytes.
std::string snapshot(const IEObject* handle) {
    // With no live object behind the handle the snapshot is "gone", so a fresh object destroyed
    // through the stale handle shows up as changed.
    const IEObject* object = vrk::qz::liveObject(handle);
    if (object == nullptr) {
        return "gone";
    }
    std::string bytes;
    auto add = [&bytes](const void* data, size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    };
    // Each entry adds its fps, its id and its set block, whose size comes from the kind derived
    // from that id.
    for (const IEObjectEntry& entry : object->entries) {
        add(&entry.fps, sizeof entry.fps);
        add(&entry.id, sizeof entry.id);
        add(entry.block, vrk::qz::parameterSetSize(vrk::qz::parameterKind(entry.id)));
    }
    // Only whether a mask exists is recorded, not its contents.
    const bool masked = object->mask != nullptr;
    add(&masked, sizeof masked);
    add(&object->resolution, sizeof object->resolution);
    add(&object->speedTableValid, sizeof object->speedTableValid);
    add(object->speedTable.data(), sizeof object->speedTable);
    return bytes;
}

class HandleLifetimeTest : public vrk::qz::testing::ObjectTest {
  protected:
    // Fresh objects are destroyed before the base teardown, including the one that may sit at the
    // stale address.
    void TearDown() override {
        for (IEObject*& object : m_fresh) {
            QZ_IEObjectDestroy(&object);
        }
        ObjectTest::TearDown();
    }

    // An object with entries, a resolution and a mask, which any operation
    // that reached it would change.
    IEObject* filledObject() {
        IEObject* object = nullptr;
        EXPECT_EQ(QZ_IEObjectCreate(&object), 0);
        int32_t n = 0;
        EXPECT_EQ(QZ_IEObjectReadParameterFile(object, (kFilterDir + "/container.txt").c_str(), &n),
                  0);
        // A resolution of 0.5 and a mask differ from what SetImageResolution(2.0) and DestroyMask
        // would leave, so either call reaching this object changes its snapshot.
        EXPECT_EQ(QZ_IEObjectSetImageResolution(object, 0.5), 0);
        EXPECT_EQ(QZ_IEObjectCreateMask(object, m_mask.data(), kSide, kSide), 0);
        return object;
    }

    const std::vector<uint8_t> m_mask = std::vector<uint8_t>(kSide * kSide, 1);
    std::vector<IEObject*> m_fresh;
};

TEST_F(HandleLifetimeTest, ADestroyedHandleIsRefusedForGoodAndReachesNoNewerObject) {
    IEObject* stale = nullptr;
    ASSERT_EQ(QZ_IEObjectCreate(&stale), 0);
    // Destroying through a copy leaves stale holding the old address whatever Destroy does to the
    // variable it is given.
    IEObject* variable = stale;
    ASSERT_EQ(QZ_IEObjectDestroy(&variable), 0);
    bool reused = false;
    // Objects are made until one lands at the stale address or sixteen exist; reuse is not
    // asserted, so the checks still run if the allocator never hands the block back.
    while (!reused && m_fresh.size() < kNewObjects) {
        m_fresh.push_back(filledObject());
        reused = m_fresh.back() == stale;
    }
    // Each fresh object's state is recorded before any operation, to be compared after each one.
    std::vector<std::string> before;
    for (IEObject* object : m_fresh) {
        before.push_back(snapshot(object));
    }

    QZ_WPar w{};
    ASSERT_EQ(QZ_ReadParametersW((kFilterDir + "/w.txt").c_str(), &w), 0);
    // The output is filled with 5, so any write by Enhance through the stale handle shows.
    const std::vector<uint8_t> image(m_mask.size(), 77);
    std::vector<uint8_t> out(m_mask.size(), 5);
    const std::string written = path("written.txt");
    struct Operation {
        const char* name;
        std::function<int32_t(IEObject*)> call;
    };
    // Operations with output arguments preset them to -7 or null and check they stay so, catching
    // a refused call that still writes its results.
    const Operation operations[] = {
        {"GetParameterCount",
         [](IEObject* h) {
             int32_t n = -7;
             const int32_t status = QZ_IEObjectGetParameterCount(h, &n);
             EXPECT_EQ(n, -7);
             return status;
         }},
        {"GetParameter",
         [](IEObject* h) {
             int32_t id = -7;
             void* set = nullptr;
             const int32_t status = QZ_IEObjectGetParameter(h, 0, &id, &set);
             EXPECT_EQ(id, -7);
             EXPECT_EQ(set, nullptr);
             return status;
         }},
        {"SpeedToIndex",
         [](IEObject* h) {
             int32_t index = -7;
             const int32_t status = QZ_IEObjectSpeedToIndex(h, 50, &index);
             EXPECT_EQ(index, -7);
             return status;
         }},
        {"AddParameter", [&](IEObject* h) { return QZ_IEObjectAddParameter(h, 3, &w); }},
        {"SetParameter", [&](IEObject* h) { return QZ_IEObjectSetParameter(h, 0, 3, &w); }},
        {"SetImageResolution", [](IEObject* h) { return QZ_IEObjectSetImageResolution(h, 2.0); }},
        {"CreateMask",
         [&](IEObject* h) { return QZ_IEObjectCreateMask(h, m_mask.data(), kSide, kSide); }},
        {"DestroyMask", [](IEObject* h) { return QZ_IEObjectDestroyMask(h); }},
        {"SortParameters",
         [&](IEObject* h) {
             float rate = -7.0f;
             const int32_t status = QZ_IEObjectSortParameters(h, image.data(), 0, kSide, kSide, 0,
                                                              0, 0.0f, 1, -1, &rate);
             EXPECT_EQ(rate, -7.0f);
             return status;
         }},
        {"Enhance",
         [&](IEObject* h) {
             const int32_t status =
                 QZ_IEObjectEnhance(h, image.data(), out.data(), 0, kSide, kSide, 0, 0, 0, 0);
             EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 5));
             return status;
         }},
        {"ReadParameterFile",
         [](IEObject* h) {
             int32_t n = -7;
             const int32_t status =
                 QZ_IEObjectReadParameterFile(h, (kFilterDir + "/std.txt").c_str(), &n);
             EXPECT_EQ(n, -7);
             return status;
         }},
        {"WriteParameterFileENC",
         [&](IEObject* h) { return QZ_IEObjectWriteParameterFileENC(h, written.c_str(), 0); }},
        {"WriteParameterFile",
         [&](IEObject* h) { return QZ_IEObjectWriteParameterFile(h, written.c_str()); }},
        {"Destroy",
         [](IEObject* h) {
             // A copy is passed so that Destroy's write to its argument cannot touch the stale
             // variable used by later operations.
             IEObject* held = h;
             return QZ_IEObjectDestroy(&held);
         }},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        // Every operation, Destroy included, must return 34 for the stale handle.
        EXPECT_EQ(operation.call(stale), 34);
        // After each operation no parameter file exists and every fresh object, including one at
        // the stale address, is as it was before.
        EXPECT_FALSE(std::filesystem::exists(written));
        for (size_t i = 0; i < m_fresh.size(); ++i) {
            EXPECT_EQ(snapshot(m_fresh[i]), before[i]) << "object " << i;
        }
    }
}

}  // namespace
