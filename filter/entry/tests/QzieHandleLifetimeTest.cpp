// A released entry-layer object's handle is refused by every function for
// good, and reaches none of the objects made after it.
#include <gtest/gtest.h>
#include <qzie/qzie.h>
#include <qzrestore/QzEnhancementObjects.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kContainer = std::string(QZIE_EXAMPLES_FILTER_DIR) + "/container.txt";
constexpr int kHgh = 32;
constexpr int kWid = 48;
// New objects made after the release; the allocator gives a freed block
// back at once, so the first of them is where the old object stood.
constexpr std::size_t kNewObjects = 4;

// Pixel i is 40 + (i*37) % 170, so values run from 40 to 209. For example, i = 1 gives 77 and i =
// 5 gives 40 + 15 = 55.
std::vector<unsigned char> scene() {
    std::vector<unsigned char> image(static_cast<std::size_t>(kHgh) * kWid);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(40 + (i * 37) % 170);
    }
    return image;
}

// Sets to 1 the middle half in each direction: rows 8 to 23 and columns 12 to 35 of the 32 by 48
// image. The rest stays 0.
std::vector<unsigned char> middleMask() {
    std::vector<unsigned char> mask(static_cast<std::size_t>(kHgh) * kWid, 0);
    for (int y = kHgh / 4; y < 3 * kHgh / 4; ++y) {
        for (int x = kWid / 4; x < 3 * kWid / 4; ++x) {
            mask[static_cast<std::size_t>(y) * kWid + x] = 1;
        }
    }
    return mask;
}

// What an object holds, as its entry count and the image its first entry
// makes (which its mask shapes).
struct Held {
    // Stays -1 when the count cannot be read, so an object that refuses the call never compares
    // equal to one that answers.
    int count = -1;
    std::vector<unsigned char> image;
    bool operator==(const Held&) const = default;
};

// When the count call fails, this returns -1 and an all-zero image without enhancing. Otherwise it
// runs entry 0 in index mode over the scene, so a change to an object's set or mask shows in the
// count or the image.
Held held(IEObject* object) {
    Held h;
    const std::vector<unsigned char> in = scene();
    h.image.assign(in.size(), 0);
    int32_t count = -1;
    if (QZ_IEObjectGetParameterCount(object, &count) == 0) {
        h.count = count;
        EXPECT_EQ(QZIE_IEObjectEnhance(object, in.data(), h.image.data(), QZIE_DATA_GRAY8, kHgh,
                                       kWid, 0, 0, 0, QZIE_MODE_INDEX),
                  0);
    }
    return h;
}

TEST(QzieHandleLifetime, AReleasedHandleIsRefusedForGoodAndReachesNoNewerObject) {
    IEObject* stale = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&stale), 0);
    // Destroy gets a copy, so stale keeps the released address for the comparison and the calls
    // below.
    IEObject* variable = stale;
    ASSERT_EQ(QZIE_IEObjectDestroy(&variable), 0);
    const std::vector<unsigned char> mask = middleMask();
    std::vector<IEObject*> fresh;
    bool reused = false;
    // Makes new objects until one lands at the stale address or kNewObjects have been made. Each
    // new object reads the set and takes the mask, so held() has real state to compare.
    while (!reused && fresh.size() < kNewObjects) {
        IEObject* object = nullptr;
        ASSERT_EQ(QZIE_IEObjectCreate(&object), 0);
        fresh.push_back(object);
        int count = 0;
        ASSERT_EQ(QZIE_IEObjectReadParameterFile(object, kContainer.c_str(), &count), 0);
        ASSERT_EQ(QZIE_IEObjectCreateMask(object, mask.data(), kHgh, kWid), 0);
        reused = object == stale;
    }
    // A snapshot of every new object, taken before any call with the stale handle.
    std::vector<Held> before;
    for (IEObject* object : fresh) {
        before.push_back(held(object));
    }

    const std::vector<unsigned char> in = scene();
    std::vector<unsigned char> out(in.size(), 5);
    struct Operation {
        const char* name;
        std::function<short()> call;
    };
    const Operation operations[] = {
        {"ReadParameterFile",
         [&] {
             // Starts at -7, so the check shows that a refused read leaves the count unwritten.
             int count = -7;
             const short status = QZIE_IEObjectReadParameterFile(
                 stale, (std::string(QZIE_EXAMPLES_FILTER_DIR) + "/std.txt").c_str(), &count);
             EXPECT_EQ(count, -7);
             return status;
         }},
        {"CreateMask", [&] { return QZIE_IEObjectCreateMask(stale, mask.data(), kHgh, kWid); }},
        {"DestroyMask", [&] { return QZIE_IEObjectDestroyMask(stale); }},
        {"Enhance by index",
         [&] {
             return QZIE_IEObjectEnhance(stale, in.data(), out.data(), QZIE_DATA_GRAY8, kHgh, kWid,
                                         0, 0, 0, QZIE_MODE_INDEX);
         }},
        {"Enhance by speed",
         [&] {
             return QZIE_IEObjectEnhance(stale, in.data(), out.data(), QZIE_DATA_GRAY8, kHgh, kWid,
                                         0, 0, 50, QZIE_MODE_SPEED);
         }},
        {"Destroy",
         [&] {
             // A copy again, so stale stays set for the loop. A second destroy of the same handle
             // must also give 34.
             IEObject* held = stale;
             return QZIE_IEObjectDestroy(&held);
         }},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        // Each call must give 34 and leave out full of 5s. Every new object, including one at the
        // stale address, must still give its snapshot.
        EXPECT_EQ(operation.call(), 34);
        EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 5));
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_TRUE(held(fresh[i]) == before[i]) << "object " << i;
        }
    }
    // Cleanup; the statuses are not checked here.
    for (IEObject*& object : fresh) {
        QZIE_IEObjectDestroy(&object);
    }
}

}  // namespace
