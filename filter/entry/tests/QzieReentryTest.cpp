// The layer's enhancement with each of the engine's callbacks calling back
// into the layer: calls that would change or release the object being
// enhanced, or start a second enhancement over the layer's gray planes, are
// refused; the running enhancement gives the image a plain run gives, or
// (stopped, so that its error trace is called) 29 with the output as it was,
// or (failing in a tile, whose error trace comes on the tile worker's
// thread) 30 with the output as it was.
#include <gtest/gtest.h>
#include <qzie/qzie.h>
#include <qzrestore/qzrestore.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CallbackHooks.h"

namespace {

using vrk::qz::testing::Hook;

constexpr int kSide = 48;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
// The status for a call refused while an enhancement runs. The final check reads its text.
constexpr short kRefused = 36;
const std::string kContainer = std::string(QZIE_EXAMPLES_FILTER_DIR) + "/container.txt";
constexpr const char* kFastEnhIdentity = QZIE_EXAMPLES_FILTER_DIR "/fastenh_identity.txt";

// One call made from inside a callback, with the status it must give.
struct Inner {
    const char* name;
    std::function<short(IEObject*)> call;
    short answer;
};

// Pixel i is (i*seed + row*7) >> 2, cut to a byte. For example, with seed 11, i = 50 (row 1) gives
// (550 + 7) >> 2 = 139.
std::vector<unsigned char> image(std::size_t bytes, unsigned seed) {
    std::vector<unsigned char> pixels(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        pixels[i] = static_cast<unsigned char>((i * seed + (i / kSide) * 7u) >> 2);
    }
    return pixels;
}

// The buffers and the table are statics, built on the first call and shared by every callback. The
// lambdas need no captures, and gray and colour stay writable for in-place enhancing. Only the
// first two entries are expected to succeed; the rest must be refused.
const std::vector<Inner>& innerCalls() {
    static const std::vector<unsigned char> mask(kPixels, 1);
    static std::vector<unsigned char> gray = image(kPixels, 5);
    static std::vector<unsigned char> colour = image(3 * kPixels, 3);
    static const std::vector<Inner> calls = {
        {"start the layer", [](IEObject*) { return QZIE_Init(); }, 0},
        {"create and destroy another object",
         [](IEObject*) {
             IEObject* made = nullptr;
             const short status = QZIE_IEObjectCreate(&made);
             // Destroys only if the create succeeded; otherwise the create's status is returned.
             return status != 0 ? status : QZIE_IEObjectDestroy(&made);
         },
         0},
        {"enhance a gray image",
         [](IEObject* h) {
             return QZIE_IEObjectEnhance(h, gray.data(), gray.data(), QZIE_DATA_GRAY8, kSide, kSide,
                                         0, 0, 0, QZIE_MODE_INDEX);
         },
         kRefused},
        {"enhance a colour image of another size",
         [](IEObject* h) {
             // Half height and colour: a size and kind unlike the running enhancement, and still
             // refused.
             return QZIE_IEObjectEnhance(h, colour.data(), colour.data(), QZIE_DATA_RGB24,
                                         kSide / 2, kSide, 0, 0, 0, QZIE_MODE_INDEX);
         },
         kRefused},
        {"create a mask",
         [](IEObject* h) { return QZIE_IEObjectCreateMask(h, mask.data(), kSide, kSide); },
         kRefused},
        {"destroy the mask", [](IEObject* h) { return QZIE_IEObjectDestroyMask(h); }, kRefused},
        {"read a parameter file",
         [](IEObject* h) {
             int count = 0;
             return QZIE_IEObjectReadParameterFile(h, kContainer.c_str(), &count);
         },
         kRefused},
        {"destroy the object",
         [](IEObject* h) {
             // A copy, so the caller's handle is not cleared if the destroy were to go through.
             IEObject* copy = h;
             return QZIE_IEObjectDestroy(&copy);
         },
         kRefused},
    };
    return calls;
}

// One outer run: the data kind, the entry index, whether input and output share a buffer, and
// whether the run uses the object whose set fails in a tile.
struct Outer {
    std::string name;
    int flags;
    int index;
    bool inPlace;
    bool failsInATile = false;
};

TEST(QzieReentry, CallsFromEveryCallbackAreRefusedAndTheRunStaysWhole) {
    IEObject* handle = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&handle), 0);
    int count = 0;
    ASSERT_EQ(QZIE_IEObjectReadParameterFile(handle, kContainer.c_str(), &count), 0);
    const std::vector<unsigned char> mask(kPixels, 1);
    ASSERT_EQ(QZIE_IEObjectCreateMask(handle, mask.data(), kSide, kSide), 0);
    IEObject* failing = nullptr;
    ASSERT_EQ(QZIE_IEObjectCreate(&failing), 0);
    const std::string failingFile =
        vrk::qz::testing::failingInATile(kFastEnhIdentity, "qzie_failing_in_a_tile.txt");
    int failingCount = 0;
    // The second object reads the failing set; its plain run must give 30, as checked below.
    ASSERT_EQ(QZIE_IEObjectReadParameterFile(failing, failingFile.c_str(), &failingCount), 0);

    // Every kind runs in the engine's own table; here the layer's three ways
    // in: gray, gray in place (through the layer's planes) and colour; and a
    // gray run of an object whose set fails in a tile.
    ASSERT_EQ(count, 3);
    const std::vector<Outer> outers = {{"gray", QZIE_DATA_GRAY8, 0, false},
                                       {"gray in place", QZIE_DATA_GRAY8, 1, true},
                                       {"colour", QZIE_DATA_RGB24, 2, false},
                                       {"failing in a tile", QZIE_DATA_GRAY8, 0, false, true}};
    std::vector<unsigned char> grayPlain;
    for (const Outer& outer : outers) {
        SCOPED_TRACE(outer.name);
        // Colour takes 3 bytes per pixel, 6912 in all; gray takes 2304.
        const std::size_t bytes = outer.flags == QZIE_DATA_RGB24 ? 3 * kPixels : kPixels;
        const std::vector<unsigned char> source = image(bytes, 11);
        const std::vector<unsigned char> pattern = image(bytes, 13);
        IEObject* running = outer.failsInATile ? failing : handle;
        // For an in-place run, out is reset to source first and used as both input and output, so
        // every run starts from the same pixels.
        const auto run = [&](std::vector<unsigned char>& out) {
            if (outer.inPlace) {
                out = source;
            }
            return QZIE_IEObjectEnhance(running, outer.inPlace ? out.data() : source.data(),
                                        out.data(), outer.flags, kSide, kSide, 0, 0, outer.index,
                                        QZIE_MODE_INDEX);
        };
        // A reference run with no hooks. Output starts as pattern, so any bytes left unwritten
        // stay visible.
        std::vector<unsigned char> plain = pattern;
        ASSERT_EQ(run(plain), outer.failsInATile ? 30 : 0);
        // Keeps the first outer's (gray) result for the check at the end.
        if (grayPlain.empty()) {
            grayPlain = plain;
        }
        // The failing run is tried only with the worker trace, the hook that comes on the tile
        // worker's thread. The other runs try progress, format and trace.
        const std::vector<Hook> callbacks =
            outer.failsInATile ? std::vector<Hook>{Hook::WorkerTrace}
                               : std::vector<Hook>{Hook::Progress, Hook::Format, Hook::Trace};
        for (const Hook hook : callbacks) {
            SCOPED_TRACE(vrk::qz::testing::hookName(hook));
            std::vector<short> answers;
            std::vector<unsigned char> out = pattern;
            short status = -1;
            {
                // hooks is destroyed at the end of this block, before the checks and the next run.
                // Its lambda makes every inner call on the running object and records the answers.
                const vrk::qz::testing::ReentryHooks hooks(hook, [&] {
                    for (const Inner& inner : innerCalls()) {
                        answers.push_back(inner.call(running));
                    }
                });
                status = run(out);
                ASSERT_TRUE(hooks.fired());
                // Only the worker trace may fire on a thread other than the caller's.
                EXPECT_EQ(hooks.firedOnAnotherThread(), hook == Hook::WorkerTrace);
            }
            if (hook == Hook::WorkerTrace) {
                EXPECT_EQ(status, 30);
                EXPECT_EQ(out, pattern);
            } else if (hook == Hook::Trace) {
                EXPECT_EQ(status, 29);
                // A stopped in-place run leaves its buffer holding the source it started from.
                EXPECT_EQ(out, outer.inPlace ? source : pattern);
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(out, plain);
            }
            // Each answer must match its entry: 0 for the first two, kRefused for all others.
            for (std::size_t i = 0; i < innerCalls().size(); ++i) {
                EXPECT_EQ(answers[i], innerCalls()[i].answer) << innerCalls()[i].name;
            }
        }
    }
    // The object and its mask are as they were: the gray run gives its
    // plain image again.
    const std::vector<unsigned char> gray = image(kPixels, 11);
    std::vector<unsigned char> again = image(kPixels, 13);
    // A last plain gray run on handle must repeat grayPlain, showing the refused calls changed
    // neither the set nor the mask.
    EXPECT_EQ(QZIE_IEObjectEnhance(handle, gray.data(), again.data(), QZIE_DATA_GRAY8, kSide, kSide,
                                   0, 0, 0, QZIE_MODE_INDEX),
              0);
    EXPECT_EQ(again, grayPlain);
    char text[QZIE_ERROR_STRING_SIZE];
    // The text for kRefused, with the last message appended, must name the running enhancement.
    EXPECT_NE(std::string(QZIE_ErrorString(kRefused, text, 1)).find("An enhancement is running"),
              std::string::npos);
    EXPECT_EQ(QZIE_IEObjectDestroy(&handle), 0);
    EXPECT_EQ(QZIE_IEObjectDestroy(&failing), 0);
}

}  // namespace
